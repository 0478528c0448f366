// The window in English, and the choices of the command line.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

#include "app/recovery/recovery_texts.hpp"
#include "app/wizard/wizard_language.hpp"
#include "tests/wizard/wizard_fixture.hpp"

namespace qor::testing {
namespace {

bool HasCyrillic(const QString& text) {
  return text.contains(QRegularExpression("[\\x{0400}-\\x{04FF}]"));
}

QString YesButtonText() {
  QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No);
  return box.button(QMessageBox::Yes)->text();
}

TEST(WizardLanguage, AskedLanguageWinsAndRussianIsTheDefault) {
  EXPECT_EQ(app::ChooseLanguage("en"), "en");
  EXPECT_EQ(app::ChooseLanguage("ru"), "ru");
  // The tests run without a locale (C): Russian.
  EXPECT_EQ(app::ChooseLanguage(""), "ru");
}

TEST(WizardLanguage, EnglishLeavesNoRussianTextInTheWindow) {
  ASSERT_TRUE(app::InstallLanguage("en"));
  {
    app::TForm1 form(MadeUpPorts({"COM3=/dev/null"}));
    QStringList texts;
    for (QLabel* label : form.findChildren<QLabel*>()) texts << label->text();
    for (QAbstractButton* button : form.findChildren<QAbstractButton*>()) texts << button->text();
    texts << form.PortList->currentText();
    for (const QString& text : texts) EXPECT_FALSE(HasCyrillic(text)) << text.toStdString();
    EXPECT_EQ(form.Button4->text(), "&Next");
    EXPECT_EQ(form.PortList->currentText(), "COM3 — set by the environment (/dev/null)");
    // The recovery sequence speaks the window's language too.
    EXPECT_EQ(app::TrText("Recovery", "Ожидаем подключение..."), "Waiting for the receiver...");
    EXPECT_EQ(YesButtonText(), "&Yes");
  }
  // Russian: the window as written, and Qt's own buttons in Russian.
  ASSERT_TRUE(app::InstallLanguage("ru"));
  EXPECT_TRUE(HasCyrillic(YesButtonText())) << YesButtonText().toStdString();
  EXPECT_EQ(app::TrText("Recovery", "Ожидаем подключение..."), "Ожидаем подключение...");
  app::SetTextTranslator(nullptr);
}

TEST_F(WizardTest, CommandLineChoicesArePreselected) {
  const QString rootfs = ImageFile("root.cra", std::string(kRootFsStart) + "rootfs");
  form_.Preselect("COM10", "rootfs", rootfs);
  EXPECT_EQ(form_.PageIndex, 0);  // the user still presses the buttons
  EXPECT_TRUE(form_.PortList->currentText().startsWith("COM10 "));
  EXPECT_EQ(form_.SockPort.ComNumber(), 10);
  EXPECT_TRUE(form_.RadioButton2->isChecked());
  EXPECT_EQ(form_.Recovery.GetMenuAnswer(), "3\r\n");
  EXPECT_EQ(form_.Edit1->text(), rootfs);
  QTest::mouseClick(form_.Button4, Qt::LeftButton);
  EXPECT_TRUE(form_.Button4->isEnabled());
  // A file that is not of the type given is refused as in the dialog.
  boxes_.shown.clear();
  form_.Preselect("", "kernel", rootfs);
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, "Файл \"" + rootfs + "\" не является файлом KERNEL");
}

}  // namespace
}  // namespace qor::testing
