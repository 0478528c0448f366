#pragma once
#include <string>

namespace qor::app {

// Where a recovery stands, as the window's list of phases shows it.
enum class TRecoveryPhase {
  Idle,         // not started, or stopped and ready for another try
  Waking,       // the port is open, line ends go out until the receiver answers
  BootMenu,     // walking the boot loader's menus
  Upload,       // the Kermit upload
  Preparation,  // between the upload and the flash command
  Flash,        // the boot loader writes the image into flash
  Done,         // "Update complete"
};

// What the recovery sequence needs of the screen: the wizard window implements
// it with its widgets, the console program with standard output, tests with a
// recorder. Texts are UTF-8.
class IRecoveryView {
 public:
  virtual ~IRecoveryView() = default;
  // Appends one line to the log pane (LogMemo).
  virtual void Log(const std::string& line) = 0;
  // The status line (InfoLabel).
  virtual void SetInfo(const std::string& text) = 0;
  // The progress bar (ProgressBar1); its range starts as 0..100.
  virtual void SetProgressMax(int max) = 0;
  virtual void SetProgressPosition(int position) = 0;
  // Makes the progress page (TabSheet4) the active page.
  virtual void ShowProgressPage() = 0;
  // Hides "Назад" (Button3) and "Далее"/"Готово" (Button4).
  virtual void HideNavigationButtons() = 0;
  // Shows "Закрыть" (Button1).
  virtual void ShowCloseButton() = 0;
  // Modal message boxes with one OK button: caption "Error" with an error
  // icon, caption "Information" with an information icon.
  virtual void ShowError(const std::string& text) = 0;
  virtual void ShowInformation(const std::string& text) = 0;
  // The image file name box (Edit1).
  virtual std::string ImageFileName() = 0;

  // The phase the recovery has reached.
  virtual void ShowPhase(TRecoveryPhase phase) = 0;
  // Whole seconds waited so far for the receiver's first answer.
  virtual void ShowWaiting(int seconds) = 0;
  // The recovery stopped before its end, failed or cancelled: the port is
  // closed and another try starts afresh. After a failure the screen keeps
  // the log where the user can find it.
  virtual void ShowStopped(bool failed) = 0;
  // Asks whether to write an image into flash although the upload needed many
  // retransmissions; true to go on.
  virtual bool ConfirmFlash(const std::string& question) = 0;
};

}  // namespace qor::app
