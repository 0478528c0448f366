// Page navigation, the port list and the image type of the wizard window.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "comm/platform/exception_display.hpp"
#include "tests/wizard/wizard_fixture.hpp"

namespace qor::testing {
namespace {

// One expected screen after an action: the page index, Button4's text, and whether Button4
// (clicked by "next") and Button3 (clicked by "back") are enabled.
struct PageState {
  const char* action;
  int page;
  const char* button4;
  bool button4_enabled;
  bool button3_enabled;
};

TEST_F(WizardTest, PagesAndButtonsFollowTheLifecycle) {
  // The image starts with kKernelStart, so it fits the kernel type the form starts with, and
  // accepting it enables the start button.
  const QString image = ImageFile("kernel.img", std::string(kKernelStart) + "payload");
  // Steps name their action by key, and at() throws std::out_of_range for a name that is not here,
  // so a misspelt step fails instead of doing nothing.
  const std::map<std::string, std::function<void()>> actions = {
      {"start", [] {}},
      {"next", [&] { QTest::mouseClick(form_.Button4, Qt::LeftButton); }},
      {"back", [&] { QTest::mouseClick(form_.Button3, Qt::LeftButton); }},
      {"accept file",
       [&] {
         // can_close is passed by reference and not checked here; the test judges only the buttons
         // and pages that follow.
         bool can_close = true;
         form_.OpenDialog1CanClose(image, can_close);
       }},
  };
  // The rows run in order and state carries from one to the next; for example, the file accepted
  // in row five is still set after "back" and "next".
  const PageState steps[] = {
      {"start", 0, "&Далее", true, false},
      {"next", 1, "&Начать прошивку", false, true},  // no file yet
      {"back", 0, "&Далее", true, false},            // going back always enables "Далее"
      {"next", 1, "&Начать прошивку", false, true},
      {"accept file", 1, "&Начать прошивку", true, true},
      {"back", 0, "&Далее", true, false},
      {"next", 1, "&Начать прошивку", true, true},  // the file is still there
  };
  for (const PageState& s : steps) {
    actions.at(s.action)();
    // This is placed after the action, so a failed expectation below reports which step it came
    // from.
    SCOPED_TRACE(s.action);
    EXPECT_EQ(form_.PageIndex, s.page);
    // PageIndex and the stacked widget's own index must agree at every step.
    EXPECT_EQ(form_.PageControl1->currentIndex(), s.page);
    EXPECT_EQ(form_.Button4->text(), QString(s.button4));
    EXPECT_EQ(form_.Button4->isEnabled(), s.button4_enabled);
    EXPECT_EQ(form_.Button3->isEnabled(), s.button3_enabled);
  }
}

TEST_F(WizardTest, EnterPressesTheDefaultButton) {
  form_.show();
  QTest::keyClick(&form_, Qt::Key_Return);
  EXPECT_EQ(form_.PageIndex, 1);
  // The first Return moved from page 0 to 1. With no file the default button is disabled, so this
  // one leaves the page unchanged.
  QTest::keyClick(&form_, Qt::Key_Return);  // no file: the start button is disabled
  EXPECT_EQ(form_.PageIndex, 1);
}

TEST_F(WizardTest, GoToPageStaysWithinThePages) {
  // GoToPage clamps its argument: -5 becomes 0 and +9 becomes 3, the highest index it allows.
  form_.GoToPage(-5);
  EXPECT_EQ(form_.PageIndex, 0);
  form_.GoToPage(+9);
  EXPECT_EQ(form_.PageIndex, 3);
  EXPECT_EQ(form_.Button4->text(), "&Далее");
  EXPECT_TRUE(form_.Button3->isEnabled());
}

// Returns the combo box's texts in list order, so the comparison below also checks the sorting.
QStringList Entries(const QComboBox* list) {
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
  return entries;
}

TEST_F(WizardTest, PortListIsSortedByNumberAndTheShownPortIsTheOneThatOpens) {
  // The order is numeric: COM10 follows COM2, whereas a plain text sort would put it right after
  // COM1.
  EXPECT_EQ(Entries(form_.PortList),
            QStringList({"COM1 — задан переменной окружения (/dev/null)",
                         "COM2 — задан переменной окружения (/dev/null)",
                         "COM10 — задан переменной окружения (/dev/null)"}));
  EXPECT_EQ(form_.PortList->currentIndex(), 0);
  // The first entry is selected and SockPort takes its number.
  EXPECT_EQ(form_.SockPort.ComNumber(), 1);
}

// A machine with only a USB adapter: its first port is not COM1, and that
// first port is the one "Далее" opens.
TEST(WizardPorts, FirstEntryIsThePortThatOpensWhateverItsNumber) {
  // COM23 is given before COM17, yet COM17 is listed first and selected.
  app::TForm1 form(MadeUpPorts({"COM23=/dev/null", "COM17=/dev/zero"}));
  EXPECT_EQ(form.PortList->currentText(), "COM17 — задан переменной окружения (/dev/zero)");
  EXPECT_EQ(form.SockPort.ComNumber(), 17);
  EXPECT_TRUE(form.Button4->isEnabled());
}

TEST(WizardPorts, NoPortsKeepsNextDisabledWithAHint) {
  app::TForm1 form(MadeUpPorts({}));
  form.show();
  EXPECT_EQ(form.PortList->count(), 0);
  // A QComboBox with no items reports index -1.
  EXPECT_EQ(form.PortList->currentIndex(), -1);
  EXPECT_FALSE(form.Button4->isEnabled());
  EXPECT_TRUE(form.NoPortsLabel->isVisible());
  // With no port, Return does not leave the first page.
  QTest::keyClick(&form, Qt::Key_Return);
  EXPECT_EQ(form.PageIndex, 0);
}

// The machine's tty folders as sysfs and /dev show them, with a USB adapter
// that comes and goes.
class MadeUpMachine {
 public:
  // mkdtemp fills in the XXXXXX in place, and root_ is built from that buffer while it still
  // exists.
  MadeUpMachine() {
    char dir[] = "/tmp/wizard-ports-XXXXXX";
    root_ = ::mkdtemp(dir);
    std::filesystem::create_directories(root_ / "sys");
    std::filesystem::create_directories(root_ / "dev");
  }
  ~MadeUpMachine() { std::filesystem::remove_all(root_); }
  // This mimics sysfs: sys/<name>/device is a symlink into usb1/<name>, whose parent holds the
  // product name, and dev/<name> stands for the device node. Each call rewrites the one shared
  // product file.
  void PlugIn(const std::string& name, const std::string& product) {
    const auto usb = root_ / "sys" / "usb1";
    std::filesystem::create_directories(usb / name);
    std::ofstream(usb / "product") << product << "\n";
    std::filesystem::create_directories(root_ / "sys" / name);
    std::filesystem::create_symlink(usb / name, root_ / "sys" / name / "device");
    // put writes one byte, so the node exists as a non-empty file.
    std::ofstream(root_ / "dev" / name).put('\0');
  }
  // This removes the sys entry and the node, but the usb1 folder and its product file stay.
  void Unplug(const std::string& name) {
    std::filesystem::remove_all(root_ / "sys" / name);
    std::filesystem::remove(root_ / "dev" / name);
  }
  TPortSources Sources() const {
    // The by-id folder and the udev folder below are named but not created here.
    TPortSources s{root_ / "sys", root_ / "dev", root_ / "dev" / "serial" / "by-id", {}};
    s.UdevData = root_ / "udev";
    return s;
  }
  std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }

 private:
  std::filesystem::path root_;
};

TEST(WizardPorts, ListFollowsAdaptersPluggedInAndOut) {
  MadeUpMachine machine;
  app::TForm1 form(machine.Sources());
  form.show();
  EXPECT_EQ(form.PortList->count(), 0);
  machine.PlugIn("ttyUSB0", "FT232R USB UART");
  // Told by the folder watcher, without a click.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.PortList->count() == 1; }, 5000));
  const QString entry = form.PortList->itemText(0);
  EXPECT_TRUE(entry.startsWith("COM")) << entry.toStdString();
  EXPECT_TRUE(entry.endsWith(" — USB-адаптер последовательного порта, FT232R USB UART (" +
                             QString::fromStdString(machine.Dev("ttyUSB0")) + ")"))
      << entry.toStdString();
  EXPECT_TRUE(form.Button4->isEnabled());
  // The number is parsed back from the entry text: mid(3) drops "COM" and section(' ', 0, 0) keeps
  // what comes before the first space, so "COM5 — …" gives 5.
  EXPECT_EQ(form.SockPort.ComNumber(), form.PortList->currentText().mid(3).section(' ', 0, 0).toInt());
  machine.Unplug("ttyUSB0");
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.PortList->count() == 0; }, 5000));
  EXPECT_FALSE(form.Button4->isEnabled());
  // The refresh button reads the list again at once.
  machine.PlugIn("ttyUSB1", "CP2102 USB to UART Bridge Controller");
  QTest::mouseClick(form.RefreshBtn, Qt::LeftButton);
  // Counted at once, with no wait: the click rereads the list synchronously.
  EXPECT_EQ(form.PortList->count(), 1);
}

TEST_F(WizardTest, ChoosingAPortSetsItsNumber) {
  form_.PortList->setFocus();
  // In the fixture's list, Down moves from COM1 to the second entry, COM2.
  QTest::keyClick(form_.PortList, Qt::Key_Down);  // the user picks COM2
  EXPECT_EQ(form_.SockPort.ComNumber(), 2);
}

struct BadEntry {
  const char* entry;
  const char* message;
};

TEST_F(WizardTest, EntryWithoutANumberRaisesTheConversionError) {
  // A known number is set so the test can check that a failed parse leaves it unchanged.
  form_.SockPort.SetComNumber(2);
  for (const BadEntry& bad : {BadEntry{"COMX", "'X' is not a valid integer value"},
                              BadEntry{"COM", "'' is not a valid integer value"},
                              BadEntry{"COM-3 — x", "'-3' is not a valid integer value"}}) {
    // This keeps addItem and setCurrentIndex from triggering the handler through signals, so only
    // the direct call below can throw.
    const QSignalBlocker quiet(form_.PortList);
    form_.PortList->addItem(bad.entry);
    form_.PortList->setCurrentIndex(form_.PortList->count() - 1);
    try {
      form_.PortListChange();
      // Reached only if PortListChange returned normally for an entry that holds no valid number.
      ADD_FAILURE() << bad.entry;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), bad.message);
    }
    EXPECT_EQ(form_.SockPort.ComNumber(), 2);
  }
}

struct TypeCase {
  // radio is a pointer to member, picking which of form_'s buttons the case clicks.
  std::string_view image_start;  // an image of the type chosen before the click
  QRadioButton* app::TForm1::*radio;
  const char* menu_answer;
  const char* filter;
  QStringList name_filters;
};

TEST_F(WizardTest, ImageTypeSetsMenuAnswerAndFilterAndClearsAFileOfTheOtherType) {
  // Before any click the answer ends in LF CR; the RadioButton1 case below expects CR LF.
  EXPECT_EQ(form_.Recovery.GetMenuAnswer(), "2\n\r");  // until the user changes the type
  EXPECT_EQ(form_.OpenDialog1.Filter(), "Stellix Kernel|*.*");
  form_.GoToPage(1);
  // The cases run in order. A kernel image is cleared by the switch to RootFS, and then a RootFS
  // image is cleared by the switch back to kernel.
  const TypeCase cases[] = {
      {kKernelStart, &app::TForm1::RadioButton2, "3\r\n", "Stellix RootFS|root.cra|Все файлы|*.*",
       {"Stellix RootFS (root.cra)", "Все файлы (*)"}},
      {kRootFsStart, &app::TForm1::RadioButton1, "2\r\n", "Stellix Kernel|*.*",
       {"Stellix Kernel (*)"}},
  };
  for (const TypeCase& c : cases) {
    bool can_close = true;
    // The file is checked against the type chosen before the click, so it is accepted and Button4
    // is enabled.
    form_.OpenDialog1CanClose(ImageFile("image.img", c.image_start), can_close);
    ASSERT_TRUE(form_.Button4->isEnabled());
    QTest::mouseClick(form_.*c.radio, Qt::LeftButton);
    EXPECT_EQ(form_.Recovery.GetMenuAnswer(), c.menu_answer);
    EXPECT_EQ(form_.OpenDialog1.Filter(), c.filter);
    EXPECT_EQ(form_.OpenDialog1.NameFilters(), c.name_filters);
    EXPECT_TRUE(form_.Edit1->text().isEmpty());
    EXPECT_FALSE(form_.Button4->isEnabled());
  }
  // A click on the type already chosen changes nothing.
  const QString image = ImageFile("kernel.img", kKernelStart);
  bool can_close = true;
  form_.OpenDialog1CanClose(image, can_close);
  // After the second case RadioButton1 is already chosen, so the file and the enabled button stay.
  QTest::mouseClick(form_.RadioButton1, Qt::LeftButton);
  EXPECT_EQ(form_.Edit1->text(), image);
  EXPECT_TRUE(form_.Button4->isEnabled());
}

// A file in the box that fits the newly chosen type stays, with its figures;
// one that does not is cleared.
TEST_F(WizardTest, TypeChangeKeepsAFileThatFitsTheNewType) {
  form_.GoToPage(1);
  const QString rootfs = ImageFile("root.cra", std::string(kRootFsStart) + "rootfs");
  // RootFS is chosen first, so the RootFS image is accepted.
  QTest::mouseClick(form_.RadioButton2, Qt::LeftButton);
  bool can_close = true;
  form_.OpenDialog1CanClose(rootfs, can_close);
  ASSERT_TRUE(can_close);
  // The user goes to the kernel type: the file no longer fits and goes.
  QTest::mouseClick(form_.RadioButton1, Qt::LeftButton);
  EXPECT_TRUE(form_.Edit1->text().isEmpty());
  // Left in the box while the kernel type is set, it stays when RootFS is chosen.
  form_.Edit1->setText(rootfs);
  QTest::mouseClick(form_.RadioButton2, Qt::LeftButton);
  EXPECT_EQ(form_.Edit1->text(), rootfs);
  // The label names RootFS, which shows that the file was checked again when the type changed.
  EXPECT_TRUE(form_.FileInfoLabel->text().contains("RootFS"));
  EXPECT_TRUE(form_.Button4->isEnabled());
}

}  // namespace
}  // namespace qor::testing
