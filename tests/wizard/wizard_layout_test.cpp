// How the wizard window looks: places, texts, fonts, colours, pictures.
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QStackedWidget>
#include <cstdlib>

#include "app/wizard/jpeg_image.hpp"
#include "tests/wizard/wizard_fixture.hpp"

namespace qor::testing {
namespace {


// The font is checked both by pixel size and by the family that QFontInfo reports as actually
// used, which can differ from the family that was asked for.
TEST_F(WizardTest, WindowIsWhiteWithItsTitleAndIcon) {
  EXPECT_EQ(form_.windowTitle(), "StellixUp 1.0.0 ");
  EXPECT_FALSE(form_.windowIcon().isNull());
  EXPECT_EQ(form_.palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_EQ(form_.font().pixelSize(), 11);
  EXPECT_EQ(QFontInfo(form_.font()).family(), "Liberation Sans");
}

TEST_F(WizardTest, FitsASmallScreenAndScrollsOnASmallerOne) {
  // Shown first, so that the layouts have run before any size is read.
  form_.show();
  // A 1024x600 screen at scale 1: the whole design shows.
  EXPECT_LE(form_.width(), 1024);
  EXPECT_LE(form_.height(), 600 - 48);
  // At full size the page widget fills the viewport exactly, so nothing scrolls.
  EXPECT_EQ(form_.Surface->widget()->size(), form_.Surface->viewport()->size());
  // Half of it (scale 2): the pages scroll, the buttons stay in view.
  form_.resize(512, 300 - 48);
  // A zero wait lets the pending resize and layout events run before the geometry is checked.
  QTest::qWait(0);
  EXPECT_TRUE(form_.Surface->verticalScrollBar()->isVisible());
  EXPECT_TRUE(form_.rect().contains(form_.BottomBar->geometry()));
  // The bar must reach at least Button1's right edge, so that button is never cut off.
  EXPECT_GE(form_.BottomBar->width(), form_.Button1->geometry().right());
  // Narrower than buttons and photograph together: the photograph gives way.
  form_.resize(340, 300);
  QTest::qWait(0);
  EXPECT_FALSE(form_.Image1->isVisible());
}

TEST_F(WizardTest, ButtonsLieOverTheBannerWithoutCoveringEachOther) {
  form_.show();
  // Each button must be a child of the bottom bar, lie inside its bounds and stay clear of Image1.
  for (QPushButton* button : {form_.Button4, form_.Button3, form_.CancelBtn, form_.RetryBtn,
                              form_.Button1}) {
    EXPECT_EQ(button->parentWidget(), form_.BottomBar);
    EXPECT_TRUE(form_.BottomBar->rect().contains(button->geometry()));
    EXPECT_FALSE(button->geometry().intersects(form_.Image1->geometry()))
        << button->text().toStdString();
  }
  // Shown together: forward and back, cancel alone, retry with back and close.
  EXPECT_FALSE(form_.Button4->geometry().intersects(form_.Button3->geometry()));
  EXPECT_FALSE(form_.RetryBtn->geometry().intersects(form_.Button1->geometry()));
  EXPECT_FALSE(form_.RetryBtn->geometry().intersects(form_.Button3->geometry()));
  // Image1 ends 9 pixels inside the bar: with a bar 500 wide, its right() is 491.
  EXPECT_EQ(form_.Image1->geometry().right(), form_.BottomBar->width() - 9);
}

// Reads the form straight after construction, before it is shown or any page changes.
TEST_F(WizardTest, StartsWithTheInitialStateOfEveryControl) {
  EXPECT_EQ(form_.Label2->text(), "Serial Recover Utility for Stellix M9");
  EXPECT_TRUE(form_.Label2->font().bold());
  EXPECT_EQ(form_.Label2->font().pixelSize(), 16);
  EXPECT_TRUE(form_.Button1->isHidden());
  EXPECT_TRUE(form_.CancelBtn->isHidden());
  EXPECT_TRUE(form_.RetryBtn->isHidden());
  EXPECT_EQ(form_.Button1->text(), "&Закрыть");
  EXPECT_EQ(form_.Button3->text(), "&Назад");
  EXPECT_TRUE(form_.RadioButton1->isChecked());
  EXPECT_FALSE(form_.RadioButton2->isChecked());
  EXPECT_TRUE(form_.Edit1->isReadOnly());
  EXPECT_FALSE(form_.PortList->isEditable());
  EXPECT_EQ(form_.PageControl1->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(form_.ProgressBar1->minimum(), 0);
  EXPECT_EQ(form_.ProgressBar1->maximum(), 100);
  EXPECT_EQ(form_.InfoLabel->text(), "ожидание подключения ресивера");
  EXPECT_EQ(form_.InfoLabel->palette().color(QPalette::WindowText), QColor(0, 81, 34));
  EXPECT_TRUE(form_.InfoLabel->font().bold());
  EXPECT_TRUE(form_.LogMemo->toPlainText().isEmpty());
  EXPECT_TRUE(form_.LogMemo->isReadOnly());
  EXPECT_FALSE(form_.PortTraceBox->isChecked());
}

TEST_F(WizardTest, LogCannotBeEdited) {
  form_.show();
  form_.Log("Порт: COM1");
  const QString before = form_.LogMemo->toPlainText();
  // The log is filled before the page switch, then typed into, erased from and undone in; the
  // read-only text must survive all three.
  form_.ShowProgressPage();
  form_.LogMemo->setFocus();
  QTest::keyClicks(form_.LogMemo, "typed");
  QTest::keyClick(form_.LogMemo, Qt::Key_Backspace);
  QTest::keyClick(form_.LogMemo, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(form_.LogMemo->toPlainText(), before);
}

TEST_F(WizardTest, TextsAreSpelledRight) {
  QStringList texts;
  for (QLabel* label : form_.findChildren<QLabel*>()) texts << label->text();
  const QString all = texts.join('\n');
  // None of these misspellings may appear in any label.
  for (const char* wrong : {"Выберте", "расположеным", "следуте", "Готово"}) {
    EXPECT_FALSE(all.contains(QString::fromUtf8(wrong))) << wrong;
  }
  // Some label's whole text must equal this word, not merely contain it.
  EXPECT_TRUE(texts.contains("процесс"));
  EXPECT_TRUE(all.contains("Нажмите кнопку \"Начать прошивку\" и следуйте дальнейшим инструкциям"));
  EXPECT_EQ(form_.OpenBtn->text(), "О&бзор...");
  EXPECT_EQ(form_.RadioButton1->text(), "Прошивка &Ядра");
  EXPECT_EQ(form_.RadioButton2->text(), "Прошивка &RootFS");
}

TEST_F(WizardTest, InstructionsAreGreenBoldAndCaptionsBlack) {
  for (QLabel* label :
       form_.TabSheet1->findChildren<QLabel*>() + form_.TabSheet2->findChildren<QLabel*>()) {
    // The hints and the file's figures have colours of their own.
    if (label == form_.NoPortsLabel || label == form_.FileInfoLabel) continue;
    // Bold Tahoma falls back to the Arial substitute, whose bold is really bold.
    EXPECT_EQ(QFontInfo(label->font()).family(), "Liberation Sans") << label->text().toStdString();
    EXPECT_TRUE(label->font().bold());
    // A word-wrapped label must be RGB(0, 128, 0) and every other label pure black.
    const QColor expected = label->wordWrap() ? QColor(0, 128, 0) : QColor(Qt::black);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), expected)
        << label->text().toStdString();
  }
  EXPECT_EQ(QFontInfo(form_.RadioButton2->font()).family(), "Liberation Sans");
  EXPECT_TRUE(form_.RadioButton2->font().bold());
}

TEST_F(WizardTest, EveryTextFitsItsPlace) {
  for (QLabel* label : form_.findChildren<QLabel*>()) {
    // Not the pictures, nor the file dialog's labels.
    if (label->text().isEmpty() || label->window() != &form_) continue;
    const QString text = label->text();
    // Wrapped labels must fit their height at their current width; single-line labels need their
    // preferred width.
    if (label->wordWrap()) {
      EXPECT_LE(label->heightForWidth(label->width()), label->height()) << text.toStdString();
    } else {
      EXPECT_LE(label->sizeHint().width(), label->width()) << text.toStdString();
    }
  }
  for (QRadioButton* radio : form_.findChildren<QRadioButton*>()) {
    EXPECT_LE(radio->sizeHint().width(), radio->width()) << radio->text().toStdString();
  }
  // Push buttons: the text with room for the frame (the style's hint adds a
  // minimum width of its own).
  for (QPushButton* button : form_.findChildren<QPushButton*>()) {
    // Skips buttons that belong to other windows.
    if (button->window() != &form_) continue;
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 16, button->width())
        << button->text().toStdString();
  }
}

TEST_F(WizardTest, BannersAreDecodedFromTheProgram) {
  // Image1 holds a 196x68 picture; Image2 is a strip 4 pixels wide, scaled to fill its place.
  EXPECT_EQ(form_.Image1->pixmap().size(), QSize(196, 68));
  EXPECT_EQ(form_.Image2->pixmap().size(), QSize(4, 68));
  EXPECT_TRUE(form_.Image2->hasScaledContents());
  // The strip: a light line over a blue gradient that darkens upwards.
  const QImage strip = form_.Image2->pixmap().toImage();
  // Rows 2 and 66 lie just inside the ends of the gradient; row 0, checked last, is the light line
  // and must be lighter than row 2.
  const QColor top = strip.pixelColor(1, 2), bottom = strip.pixelColor(1, 66);
  EXPECT_GT(top.blue(), top.red());
  EXPECT_GT(bottom.lightness(), top.lightness());
  EXPECT_GT(strip.pixelColor(1, 0).lightness(), top.lightness());
}

TEST(Jpeg, NotAJpegGivesANullImage) {
  EXPECT_TRUE(app::DecodeJpeg(QByteArray()).isNull());
  EXPECT_TRUE(app::DecodeJpeg(QByteArray("not a picture at all")).isNull());
  // The explicit length 12 takes the literal's 11 characters plus its terminating zero byte.
  EXPECT_TRUE(app::DecodeJpeg(QByteArray("\xFF\xD8\xFF\xE0 broken", 12)).isNull());
}

}  // namespace
}  // namespace qor::testing
