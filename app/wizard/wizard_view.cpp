// The wizard window as the screen of the recovery sequence.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QStandardPaths>
#include <algorithm>

#include "app/wizard/wizard_form.hpp"

namespace qor::app {

namespace {

void ShowMessage(QWidget* parent, QMessageBox::Icon icon, const char* caption,
                 const std::string& text) {
  // Modal: the call returns only after the user presses Ok.
  QMessageBox box(icon, caption, QString::fromStdString(text), QMessageBox::Ok, parent);
  box.exec();
}

bool WriteText(const QString& path, const QString& text) {
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves an earlier file at that path as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  file.write(text.toUtf8());
  return file.commit();
}

// The folder for saved logs and port traces: the application's data folder
// (~/.local/share/StellixUp/StellixUp/logs: organisation, then application).
QString DataFolder() {
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/logs";
  // A failure to create the folder is not checked here; it shows up as WriteText returning false.
  QDir().mkpath(folder);
  return folder;
}

// Down to the second: two saves in the same second get the same name, and the later one replaces
// the first.
QString Stamp() { return QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss"); }

}  // namespace

// ---------------------------------------------------------------- the log

void TForm1::Log(const std::string& line) {
  // Each line with the time it was written, for the support case it may become.
  const QString time = QTime::currentTime().toString("HH:mm:ss");
  // A message with several lines becomes several entries, each with the same time.
  for (const QString& part : QString::fromStdString(line).split('\n')) {
    LogMemo->appendPlainText(time + "  " + part);
  }
}

QString TForm1::LogText() const { return LogMemo->toPlainText(); }

void TForm1::CopyLog() { QApplication::clipboard()->setText(LogText() + "\n"); }

void TForm1::SaveLogAs() {
  const QString suggested = QDir::home().filePath("stellixup-" + Stamp() + ".log");
  const QString path = QFileDialog::getSaveFileName(
      this, Tr("Wizard", "Сохранить журнал"), suggested, Tr("Wizard", "Журнал (*.log *.txt)"),
      nullptr, QFileDialog::DontUseNativeDialog);
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  if (!WriteText(path, LogText() + "\n")) {
    ShowMessage(this, QMessageBox::Critical, "Error",
                Tr("Wizard", "Журнал не записан в файл %1.").arg(path).toStdString());
  }
}

QString TForm1::SaveLogToDataFolder() {
  const QString path = DataFolder() + "/stellixup-" + Stamp() + ".log";
  // An empty result tells ShowStopped to log that saving failed.
  return WriteText(path, LogText() + "\n") ? path : QString();
}

void TForm1::PreparePortTrace() {
  // Cleared first, so a run without the trace has nothing for ReportPortTraceFiles to report.
  trace_file_.clear();
  dispatch_log_file_.clear();
  const bool on = PortTraceBox->isChecked();
  if (on) {
    const QString base = DataFolder() + "/stellixup-" + Stamp();
    trace_file_ = base + "-trace.txt";
    dispatch_log_file_ = base + "-dispatch.txt";
    SockPort.SetTraceSize(4000000);  // the largest: a whole upload
    SockPort.SetTraceName(trace_file_.toStdString());
    SockPort.SetLogSize(16000000);
    SockPort.SetLogName(dispatch_log_file_.toStdString());
  }
  // Written when the port closes.
  SockPort.SetTracing(on ? tlOn : tlOff);
  SockPort.SetLogging(on ? tlOn : tlOff);
}

void TForm1::ReportPortTraceFiles() {
  // Reported once: the clear below makes a second call log nothing until PreparePortTrace sets new
  // names.
  if (trace_file_.isEmpty()) return;
  Log(Tr("Wizard", "Обмен с портом записан: %1, %2")
          .arg(trace_file_, dispatch_log_file_)
          .toStdString());
  trace_file_.clear();
}

// ---------------------------------------------------------------- the recovery's screen

void TForm1::SetInfo(const std::string& text) { InfoLabel->setText(QString::fromStdString(text)); }

void TForm1::SetProgressMax(int max) { ProgressBar1->setMaximum(max); }

void TForm1::SetProgressPosition(int position) {
  // Out of range it would be ignored; the bar stops at its ends instead.
  ProgressBar1->setValue(std::clamp(position, ProgressBar1->minimum(), ProgressBar1->maximum()));
}

void TForm1::ShowProgressPage() {
  // PageIndex is kept in step with the stack, so showEvent and the port refresh timer leave the
  // port list alone during the recovery.
  PageIndex = 3;
  PageControl1->setCurrentWidget(TabSheet4);
}

void TForm1::HideNavigationButtons() {
  Button3->hide();
  Button4->hide();
  RetryBtn->hide();
  Button1->hide();
}

void TForm1::ShowCloseButton() {
  CancelBtn->hide();
  Button1->show();
}

void TForm1::ShowError(const std::string& text) {
  ShowMessage(this, QMessageBox::Critical, "Error", text);
}

void TForm1::ShowInformation(const std::string& text) {
  ShowMessage(this, QMessageBox::Information, "Information", text);
}

std::string TForm1::ImageFileName() { return Edit1->text().toStdString(); }

void TForm1::ResetProgressPage() {
  InfoLabel->setText(Tr("Wizard", "ожидание подключения ресивера"));
  // Resets the range as well, since SetProgressMax may have changed the maximum during the last
  // run.
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  NoAnswerLabel->hide();
  WaitingLabel->clear();
  ShowPhase(TRecoveryPhase::Idle);
}

void TForm1::ShowPhase(TRecoveryPhase phase) {
  // The list's four entries: connect, boot-loader menu, upload, flash.
  int current = -1;
  switch (phase) {
    case TRecoveryPhase::Waking:
      current = 0;
      break;
    case TRecoveryPhase::BootMenu:
      current = 1;
      break;
    case TRecoveryPhase::Upload:
      current = 2;
      break;
    case TRecoveryPhase::Preparation:
    case TRecoveryPhase::Flash:
      current = 3;
      break;
    case TRecoveryPhase::Done:
      // 4 is past every label, so all four get ✓, are enabled, and none is bold.
      current = 4;
      break;
    case TRecoveryPhase::Idle:
      break;
  }
  for (int i = 0; i < 4; ++i) {
    QLabel* label = PhaseLabels[i];
    QFont font = label->font();
    font.setBold(i == current);
    label->setFont(font);
    const QString name = label->property("phase").toString();
    // With current = 2, the labels read "✓ Подключение", "✓ Меню загрузчика", "▶ Передача файла"
    // and an unmarked "Запись во Flash".
    label->setText(i < current ? "✓ " + name : i == current ? "▶ " + name : name);
    label->setEnabled(i <= current);
  }
  // Only Preparation and Flash map to 3, so the warning shows only while the flash is being
  // written.
  FlashWarningLabel->setVisible(current == 3);
  if (phase == TRecoveryPhase::Waking) {
    CancelBtn->show();
    CancelBtn->setEnabled(true);
  }
  if (phase == TRecoveryPhase::Done) {
    CancelBtn->hide();
    Button3->show();  // another image, for one: the port page again
    Button3->setEnabled(true);
  }
}

void TForm1::ShowWaiting(int seconds) {
  WaitingLabel->setText(Tr("Wizard", "Ожидание ответа ресивера: %1 с").arg(seconds));
  NoAnswerLabel->setVisible(seconds >= RecoverySequence::kNoAnswerHintSeconds);
}

void TForm1::ShowStopped(bool failed) {
  CancelBtn->hide();
  // Runs before the log is saved, so the saved file includes the note about the trace files.
  ReportPortTraceFiles();
  if (failed) {
    const QString path = SaveLogToDataFolder();
    Log(path.isEmpty() ? Tr("Wizard", "Журнал не удалось сохранить в папку программы.")
                             .toStdString()
                       : Tr("Wizard", "Журнал сохранён: %1").arg(path).toStdString());
  }
  ShowProgressPage();
  ShowPhase(TRecoveryPhase::Idle);
  Button3->show();
  Button3->setEnabled(true);
  RetryBtn->show();
  Button1->show();
  if (close_after_cancel_) {
    close_after_cancel_ = false;
    // Queued, so close runs from the event loop after this handler and its caller have returned.
    // The flag is cleared first, so a later stop does not close the window.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

bool TForm1::ConfirmFlash(const std::string& question) {
  QMessageBox box(QMessageBox::Warning, kApplicationTitle, QString::fromStdString(question),
                  QMessageBox::Yes | QMessageBox::No, this);
  // No is the default, so pressing Enter does not start writing the flash.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace qor::app
