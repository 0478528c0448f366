#pragma once
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/recovery/recovery_sequence.hpp"
#include "app/recovery/recovery_view.hpp"
#include "app/wizard/open_image_dialog.hpp"
#include "comm/comport/com_port.hpp"
#include "comm/device/port_table.hpp"
#include "protocols/component/protocol_component.hpp"
#include "status/protocol_status.hpp"

class QCheckBox;
class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStackedWidget;

namespace qor::app {

inline constexpr const char* kApplicationTitle = "StellixUp " STELLIXUP_VERSION;

// The window's texts in its language (lupdate collects the literal calls).
QString Tr(const char* context, const char* text);

// The wizard's main window: port, image type and file, "switch the receiver
// on", and the progress of the recovery, which RecoverySequence drives.
class TForm1 : public QWidget, public IRecoveryView {
 public:
  // The port list comes from the port table over these sources.
  explicit TForm1(TPortSources port_sources = TPortSources::System(), QWidget* parent = nullptr);
  ~TForm1() override;

  // ---- Handlers and operations
  void FormCreate();
  void FillPortList();
  void LoadSerialPorts(QStringList& strings);
  // Raises std::invalid_argument when the entry holds no port number.
  void PortListChange();
  void GoToPage(int step);
  void Button4Click();
  void Button3Click();
  void Button1Click();
  void RadioButton2Click();
  void OpenBtnClick();
  void OpenDialog1CanClose(const QString& file_name, bool& can_close);
  bool CheckImageFile(const QString& file_name);
  std::int32_t GetImageFileSize(const QString& file_name);
  // "Отмена": asks, then stops the recovery.
  void CancelClick();
  // "Повторить": the same recovery again from the start.
  void RetryClick();
  // The choices of the command line: port, image type, image file.
  void Preselect(const QString& port, const QString& type, const QString& image);

  // ---- The log
  // The log as shown, one line per entry.
  QString LogText() const;
  void CopyLog();
  // Asks for a file and writes the log into it.
  void SaveLogAs();
  // Writes the log into the user's data folder; the file's path, empty when
  // it could not be written.
  QString SaveLogToDataFolder();

  // ---- IRecoveryView
  void Log(const std::string& line) override;
  void SetInfo(const std::string& text) override;
  void SetProgressMax(int max) override;
  void SetProgressPosition(int position) override;
  void ShowProgressPage() override;
  void HideNavigationButtons() override;
  void ShowCloseButton() override;
  void ShowError(const std::string& text) override;
  void ShowInformation(const std::string& text) override;
  std::string ImageFileName() override;
  void ShowPhase(TRecoveryPhase phase) override;
  void ShowWaiting(int seconds) override;
  void ShowStopped(bool failed) override;
  bool ConfirmFlash(const std::string& question) override;

  // ---- State
  int PageIndex = 0;
  bool KernelSelected = true;

  // ---- Controls
  QScrollArea* Surface = nullptr;  // the pages and the heading; scrolls on small screens
  QWidget* BottomBar = nullptr;    // the buttons over the banner
  QLabel* Label2 = nullptr;  // the heading over the pages
  QStackedWidget* PageControl1 = nullptr;  // the four pages, one shown at a time
  QWidget* TabSheet1 = nullptr;  // page 1: the port
  QWidget* TabSheet2 = nullptr;  // page 2: the image type and file
  QWidget* TabSheet3 = nullptr;  // page 3: "switch the receiver on", the wait
  QWidget* TabSheet4 = nullptr;  // page 4: the recovery's progress and log
  QComboBox* PortList = nullptr;
  QPushButton* RefreshBtn = nullptr;
  QLabel* NoPortsLabel = nullptr;
  QLineEdit* Edit1 = nullptr;  // the chosen image file (read-only)
  QPushButton* OpenBtn = nullptr;
  QLabel* FileInfoLabel = nullptr;
  QRadioButton* RadioButton1 = nullptr;  // image type: kernel
  QRadioButton* RadioButton2 = nullptr;  // image type: RootFS
  QCheckBox* PortTraceBox = nullptr;
  QProgressBar* WaitingBar = nullptr;
  QLabel* WaitingLabel = nullptr;
  QLabel* NoAnswerLabel = nullptr;
  QProgressBar* ProgressBar1 = nullptr;  // upload, then flash progress
  QLabel* InfoLabel = nullptr;
  QLabel* PhaseLabels[4] = {};
  QLabel* FlashWarningLabel = nullptr;
  QPlainTextEdit* LogMemo = nullptr;
  QPushButton* CopyLogBtn = nullptr;
  QPushButton* SaveLogBtn = nullptr;
  QPushButton* Button4 = nullptr;  // "Далее" / "Начать прошивку"
  QPushButton* Button1 = nullptr;  // "Закрыть", once the recovery has ended
  QPushButton* Button3 = nullptr;  // "Назад"
  QPushButton* CancelBtn = nullptr;
  QPushButton* RetryBtn = nullptr;
  QLabel* Image1 = nullptr;  // the banner's photo
  QLabel* Image2 = nullptr;  // the banner's strip behind the buttons
  TOpenImageDialog OpenDialog1;  // picks the image file, checks its signature

  // ---- Components, freed in the reverse order: the sequence goes first and
  // the port outlives the protocol that sends through it.
  TQorComPort SockPort;
  TQorProtocolStatus XferStatus;
  TQorProtocol XferProtocol;
  RecoverySequence Recovery;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  void CreatePortPage();
  void CreateFilePage();
  void CreateSwitchOnPage();
  void CreateProgressPage();
  void CreateBottomBar();
  void ConnectHandlers();
  void WatchPorts();
  QString ModeWord() const;
  // Starts the recovery with the choices made: the log's three lines, the port
  // trace if asked for, and the port opened.
  void StartRecovery();
  // Asks whether to stop the running recovery; true for yes.
  bool ConfirmStop(bool closing);
  void UpdatePortPageState();
  void ShowAcceptedFile(const QString& file_name);
  void ResetProgressPage();
  // Where the port's trace and dispatch log go while they are switched on.
  void PreparePortTrace();
  void ReportPortTraceFiles();
  void FitToScreen();

  TPortSources port_sources_;
  QFileSystemWatcher* port_watcher_ = nullptr;
  QTimer port_refresh_;    // one refresh a second at most while devices come and go
  bool close_after_cancel_ = false;
  QString trace_file_, dispatch_log_file_;
};

}  // namespace qor::app
