// Pictures of every page and of each error state, for the documents and for
// looking at: run by scripts/screenshots.sh, which sets the folder, the
// language and the scale. Skipped otherwise.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/recovery/recovery_texts.hpp"
#include "app/wizard/wizard_language.hpp"
#include "tests/device/pty_pair.hpp"
#include "tests/wizard/wizard_fixture.hpp"

namespace qor::testing {
namespace {

// Saves every message box as it shows, then answers it (questions: No).
class BoxCamera : public QObject {
 public:
  // The filter is installed on the whole application so that it sees every message box, wherever
  // it is created.
  explicit BoxCamera(QString dir) : dir_(std::move(dir)) { qApp->installEventFilter(this); }
  ~BoxCamera() override { qApp->removeEventFilter(this); }
  // The file name for the next box; it is cleared once used. When empty, "box<N>" is used, where N
  // is the number saved so far.
  QString next_name;
  int saved = 0;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(object);
    if (box == nullptr || event->type() != QEvent::Show) return false;
    const QString name = next_name.isEmpty() ? QString("box%1").arg(saved) : next_name;
    next_name.clear();
    // The grab and the answer are queued so that they run after the Show event is handled and the
    // box is on screen.
    QMetaObject::invokeMethod(
        box,
        [this, box, name] {
          box->grab().save(dir_ + "/" + name + ".png");
          ++saved;
          // Questions are answered No, and any other box is accepted.
          QAbstractButton* no = box->button(QMessageBox::No);
          if (no != nullptr) {
            no->click();
          } else {
            box->accept();
          }
        },
        Qt::QueuedConnection);
    // Returning false lets the Show event carry on normally.
    return false;
  }

 private:
  QString dir_;
};

class Com1 {
 public:
  explicit Com1(const std::string& path) { ::setenv("COM1", path.c_str(), 1); }
  ~Com1() { ::unsetenv("COM1"); }
};

TEST(WizardScreens, EveryPageAndErrorState) {
  const char* root = std::getenv("QOR_SCREENSHOT_DIR");
  // Without a target folder the test skips rather than failing.
  if (root == nullptr) GTEST_SKIP() << "QOR_SCREENSHOT_DIR not set";
  const char* language = std::getenv("QOR_SCREENSHOT_LANG");
  const bool english = language != nullptr && std::string(language) == "en";
  ASSERT_TRUE(app::InstallLanguage(english ? "en" : "ru"));
  const QString dir = root;
  BoxCamera camera(dir);
  const auto shot = [&](QWidget& w, const char* name) {
    // The short wait lets queued events run, including repaints and box grabs, before the window
    // is captured.
    QTest::qWait(50);
    EXPECT_TRUE(w.grab().save(dir + "/" + name + ".png"));
  };
  PtyPair line;
  const Com1 com1(line.Path());
  const std::string image_dir = ::testing::TempDir() + "/screens-" + std::to_string(::getpid());
  std::filesystem::create_directories(image_dir);
  const std::string image = image_dir + "/kernel.img";
  std::ofstream(image, std::ios::binary) << std::string(kKernelStart) << std::string(150000, 'k');

  {
    // The port-less form lives only in this block and is destroyed before the main form is built.
    app::TForm1 none(MadeUpPorts({}));
    none.show();
    shot(none, "port_page_no_ports");
  }
  app::TForm1 form(MadeUpPorts({"COM1=/dev/ttyS0", "COM23=/dev/ttyUSB0"}));
  form.show();
  shot(form, "port_page");
  QTest::mouseClick(form.Button4, Qt::LeftButton);
  shot(form, "file_page_empty");
  bool can_close = true;
  form.OpenDialog1CanClose(QString::fromStdString(image), can_close);
  shot(form, "file_page");
  // The first port opens: the pty above.
  QTest::mouseClick(form.Button4, Qt::LeftButton);
  // The clock is stopped so the counts passed to ShowWaiting below stay on screen.
  form.Recovery.WaitClock().SetEnabled(false);  // the seconds as the picture wants them
  form.ShowWaiting(12);
  shot(form, "switch_on_page");
  form.ShowWaiting(64);
  shot(form, "switch_on_page_no_answer");

  camera.next_name = "box_cancel_waiting";
  // The camera answers No, so the recovery goes on and the following pages can be set by hand.
  QTest::mouseClick(form.CancelBtn, Qt::LeftButton);  // asked, answered No

  form.Recovery.Timer1().SetEnabled(false);
  form.ShowProgressPage();
  form.ShowPhase(app::TRecoveryPhase::Upload);
  form.SetProgressPosition(46);
  form.SetInfo(english ? "Uploading: 69120 of 150000 (46 %, 9.6 KB/s, 0:08 left)"
                       : "Передача файла: 69120 из 150000 (46 %, 9.6 КБ/с, осталось 0:08)");
  form.Log(app::TrText("Recovery", "Связь с ресивером установлена"));
  form.Log(app::TrText("Recovery", "Вход в загрузчик выполнен"));
  form.Log(app::TrText("Recovery", "Загрузка файла в ресивер"));
  shot(form, "progress_upload");

  // The upload's end as the engine reports it: the sequence goes on to the flash.
  form.Recovery.XferProtocolProtocolFinish(form.XferProtocol, 0);
  // Timer2 is stopped so the flash step does not run on by itself while the page is staged.
  form.Recovery.Timer2().SetEnabled(false);
  form.Log(app::TrText("Recovery", "Подготовка ресивера к прошивке"));
  form.Log(app::TrText("Recovery", "Перенос файла во Flash"));
  form.ShowPhase(app::TRecoveryPhase::Flash);
  form.SetProgressMax(3);
  form.SetProgressPosition(2);
  form.SetInfo(english ? "Writing flash: 131072 of 150000" : "Запись во Flash: 131072 из 150000");
  shot(form, "progress_flash");
  camera.next_name = "box_noisy_line";
  // The camera answers No, so ConfirmFlash returns false.
  EXPECT_FALSE(form.ConfirmFlash(app::TrText(
      "Recovery",
      "Линия передачи зашумлена: при загрузке повторено %lld пакетов. Образ в ресивере "
      "может быть повреждён. Всё равно записать его во Flash?")));
  camera.next_name = "box_close_during_flash";
  // The close is refused because the camera answers the question No.
  form.close();  // asked, answered No: the window stays

  // A failed upload: the port closes, the message, the way back and retry.
  camera.next_name = "box_upload_failed";
  form.Recovery.XferProtocolProtocolFinish(form.XferProtocol, -6005);
  shot(form, "progress_upload_failed");

  // The line lost while waiting.
  QTest::mouseClick(form.RetryBtn, Qt::LeftButton);
  form.Recovery.Timer1().SetEnabled(false);
  camera.next_name = "box_line_lost";
  // The camera saves the box this call raises under the name set just above.
  form.Recovery.DeviceLost(-161);

  // The port that does not open.
  ::setenv("COM1", "/nonexistent/ttyUSB9", 1);
  camera.next_name = "box_port_not_found";
  // COM1 now names a missing path, so the retry shows the failure to open the port.
  QTest::mouseClick(form.RetryBtn, Qt::LeftButton);
  shot(form, "progress_port_failed");

  // Done.
  form.ShowProgressPage();
  form.ShowPhase(app::TRecoveryPhase::Done);
  form.SetProgressPosition(form.ProgressBar1->maximum());
  form.SetInfo(app::TrText("Recovery", "Прошивка ресивера успешно завершена"));
  form.ShowCloseButton();
  camera.next_name = "box_done";
  form.ShowInformation(app::TrText("Recovery", "Прошивка ресивера завершена успешно"));
  shot(form, "progress_done");
  // Seven names were set above: cancel_waiting, noisy_line, close_during_flash, upload_failed,
  // line_lost, port_not_found and done.
  EXPECT_EQ(camera.saved, 7);
  std::filesystem::remove_all(image_dir);
  // No text translator is left behind for the tests that run after this one.
  app::SetTextTranslator(nullptr);
}

}  // namespace
}  // namespace qor::testing
