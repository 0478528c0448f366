// The wizard with the recovery behind it: "Готово", the view, the message
// loop and the exception message box.
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "app/wizard/exception_box.hpp"
#include "comm/platform/exception_display.hpp"
#include "comm/platform/message_queue.hpp"
#include "comm/platform/message_timer.hpp"
#include "tests/device/pty_pair.hpp"
#include "tests/wizard/wizard_fixture.hpp"

namespace qor::testing {
namespace {

// Points the COM1 variable at a path for the lifetime of the object and unsets it at the end.
// Copying is deleted so that no second object can unset it early.
class Com1 {
 public:
  explicit Com1(const std::string& path) { ::setenv("COM1", path.c_str(), 1); }
  ~Com1() { ::unsetenv("COM1"); }
  Com1(const Com1&) = delete;
  Com1& operator=(const Com1&) = delete;
};

TEST_F(WizardTest, DoneLogsThePortModeAndFileAndWakesTheReceiver) {
  // The pty gives the port a real terminal to open, and the test reads the wizard's output from
  // the other end.
  PtyPair line;
  const Com1 com1(line.Path());
  const QString image = ImageFile("kernel.img", std::string(kKernelStart) + "kernel");
  form_.show();
  QTest::mouseClick(form_.Button4, Qt::LeftButton);
  bool can_close = true;
  form_.OpenDialog1CanClose(image, can_close);
  QTest::mouseClick(form_.Button4, Qt::LeftButton);  // "Готово"

  EXPECT_EQ(form_.PageIndex, 2);
  EXPECT_EQ(form_.PageControl1->currentWidget(), form_.TabSheet3);
  EXPECT_EQ(LogLines(form_), QStringList({"Порт: COM1 — задан переменной окружения (/dev/null)",
                                          "Режим прошивки: KERNEL", "Загружаемый файл: " + image,
                                          "Ожидаем подключение..."}));
  // Each line carries the time it was written.
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d  Порт").match(form_.LogText()).hasMatch());
  EXPECT_TRUE(form_.Button4->isHidden());
  EXPECT_TRUE(form_.Button3->isHidden());
  EXPECT_FALSE(form_.CancelBtn->isHidden());  // the port is open: the way out
  EXPECT_TRUE(form_.SockPort.Open());
  // The wake-up poll runs from Qt's loop: LF CR until the receiver answers.
  std::string sent;
  // Bytes read from the far end are collected until at least four have arrived or qWaitFor gives
  // up.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    sent += line.Read(4, 1);
    return sent.size() >= 4;
  }));
  // The first four bytes are two LF CR pairs.
  EXPECT_EQ(sent.substr(0, 4), "\n\r\n\r");
  EXPECT_TRUE(boxes_.shown.empty());
  // Off the line before its other end goes.
  form_.Recovery.Timer1().SetEnabled(false);
  form_.SockPort.SetOpen(false);
}

TEST_F(WizardTest, PortThatCannotBeOpenedIsReported) {
  const Com1 com1("/nonexistent/serial-device");
  form_.GoToPage(1);
  QTest::mouseClick(form_.Button4, Qt::LeftButton);
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].caption, "Error");
  EXPECT_TRUE(boxes_.shown[0].text.startsWith("Ошибка открытия порта.\n\nПорт COM1 не найден"))
      << boxes_.shown[0].text.toStdString();
  EXPECT_FALSE(form_.SockPort.Open());
  // No dead end: back to the port page, or the same again.
  EXPECT_TRUE(form_.Button4->isHidden());
  EXPECT_FALSE(form_.Button3->isHidden());
  EXPECT_TRUE(form_.Button3->isEnabled());
  EXPECT_FALSE(form_.RetryBtn->isHidden());
  EXPECT_FALSE(form_.Button1->isHidden());
  EXPECT_TRUE(form_.CancelBtn->isHidden());
  EXPECT_EQ(form_.InfoLabel->text(), "Порт не открылся");
  // The log says why and where it was kept.
  const QStringList lines = LogLines(form_);
  // Five lines: port, mode and file, then the error and the saved-log line; no waiting line
  // appears because the port never opened.
  ASSERT_EQ(lines.size(), 5);
  EXPECT_TRUE(lines[3].startsWith("Ошибка открытия порта. ")) << lines[3].toStdString();
  ASSERT_TRUE(lines[4].startsWith("Журнал сохранён: ")) << lines[4].toStdString();
  // mid(17) drops "Журнал сохранён: ", which is 17 characters long (6 + 1 + 8 + 1 + 1), leaving
  // the path of the saved file.
  QFile saved(lines[4].mid(17));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(saved.readAll()).contains("Ошибка открытия порта. "));
  QTest::mouseClick(form_.RetryBtn, Qt::LeftButton);  // the same again, the same answer
  // Retry fails the same way and shows a second box.
  EXPECT_EQ(boxes_.shown.size(), 2u);
  QTest::mouseClick(form_.Button3, Qt::LeftButton);
  EXPECT_EQ(form_.PageIndex, 0);
  EXPECT_FALSE(form_.Button4->isHidden());
  EXPECT_TRUE(form_.Button4->isEnabled());
  EXPECT_TRUE(form_.RetryBtn->isHidden());
}

TEST_F(WizardTest, ViewShowsWhatTheSequenceReports) {
  form_.HideNavigationButtons();
  form_.ShowProgressPage();
  EXPECT_EQ(form_.PageControl1->currentWidget(), form_.TabSheet4);
  form_.SetInfo("Запись во Flash: 65536 из 150000");
  EXPECT_EQ(form_.InfoLabel->text(), "Запись во Flash: 65536 из 150000");
  form_.SetProgressMax(3);
  // A position of 4 against a maximum of 3 leaves the bar at 3, not out of range.
  form_.SetProgressPosition(4);  // more flash blocks than expected: a full bar
  EXPECT_EQ(form_.ProgressBar1->value(), 3);
  form_.SetProgressPosition(1);
  EXPECT_EQ(form_.ProgressBar1->value(), 1);
  form_.ShowCloseButton();
  EXPECT_FALSE(form_.Button1->isHidden());
  form_.ShowInformation("Прошивка ресивера завершена успешно");
  EXPECT_EQ(boxes_.shown, (std::vector<ShownMessage>{{"Information", QMessageBox::Information,
                                                      "Прошивка ресивера завершена успешно"}}));
  // A screenshot is taken only when that variable is set.
  if (const char* dir = std::getenv("QOR_SCREENSHOT_DIR")) {
    form_.Log("Прошивка ресивера завершена");
    form_.grab().save(QString(dir) + "/wizard_done.png");
  }
}

TEST_F(WizardTest, CloseButtonClosesTheWindow) {
  form_.show();
  form_.ShowCloseButton();
  QTest::mouseClick(form_.Button1, Qt::LeftButton);
  EXPECT_FALSE(form_.isVisible());
}

struct ExceptionCase {
  const char* what;
  const char* shown;
};

TEST(ExceptionMessageBox, ShowsInTheMainThreadWithTheTitle) {
  MessageBoxes boxes;
  // The display in place is removed and kept, then restored below so later tests get it back.
  const auto previous = platform::SetExceptionDisplay(nullptr);
  app::InstallExceptionMessageBox();
  // Text ending in '.' or '!' is shown as it is; any other text, including text ending in '?',
  // gains a period.
  const ExceptionCase cases[] = {{"Port is gone", "Port is gone."},
                                 {"Done.", "Done."},
                                 {"Really?", "Really?."},  // '?' sorts after '.'
                                 {"Stop!", "Stop!"}};
  for (const ExceptionCase& c : cases) platform::ShowException(std::runtime_error(c.what));
  // A box raised from this worker thread must still reach the main thread, which qWaitFor below
  // runs.
  std::thread worker([] { platform::ShowException(std::runtime_error("From a worker")); });
  worker.join();
  EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.shown.size() == std::size(cases) + 1; }));
  platform::SetExceptionDisplay(previous);
  // The main thread's four boxes come first, in order, and the worker's box comes last.
  ASSERT_EQ(boxes.shown.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(boxes.shown[i],
              (ShownMessage{"StellixUp 1.0.0", QMessageBox::Critical, cases[i].shown}));
  }
  EXPECT_EQ(boxes.shown.back().text, "From a worker.");
}

TEST(MessagePump, QtLoopRunsTheLibraryQueue) {
  std::atomic<int> posted{0};
  const platform::WindowHandle window =
      platform::CreateMessageWindow([&](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
        // Only messages with this number are counted; the three posts below use it.
        if (msg == 0x0400) ++posted;
        return std::intptr_t{0};
      });
  std::thread worker([window] {
    for (int i = 0; i < 3; ++i) platform::PostMessage(window, 0x0400, 0, 0);
  });
  worker.join();
  int ticks = 0;
  platform::MessageTimer timer([&] { ++ticks; }, 5);
  timer.SetEnabled(true);
  // Both the posted messages and the timer ticks are delivered by Qt's loop, which qWaitFor runs.
  EXPECT_TRUE(QTest::qWaitFor([&] { return posted == 3 && ticks >= 3; }));
  timer.SetEnabled(false);
  platform::DestroyMessageWindow(window);
}

}  // namespace
}  // namespace qor::testing
