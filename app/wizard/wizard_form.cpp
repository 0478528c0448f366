/*
 * Implements the wizard window: four pages lead from choosing the port, through choosing the
 * image, to the progress page, while the Recovery member drives the receiver. ConnectHandlers
 * wires every signal through RunGuarded, so an exception in any handler goes to the shared
 * exception handling instead of leaving a Qt slot. Button4 steps forward and starts the recovery
 * on reaching page 2. Button3 steps back, and after a stopped recovery it returns straight to the
 * port page. Closing and Escape go through ConfirmStop while a recovery runs, and a close that
 * must wait for a cancel is remembered in close_after_cancel_. The type radio buttons set the
 * dialog filter and the boot menu answer.
 */
#include "app/wizard/wizard_form.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <algorithm>
#include <functional>
#include <stdexcept>

#include "app/image/image_file.hpp"
#include "app/recovery/image_messages.hpp"
#include "comm/platform/exception_display.hpp"

namespace qor::app {

namespace {

// Pages 0 to 3; GoToPage clamps the page index into this range.
constexpr int kPageCount = 4;

// Qt must not see an exception leave a slot: show it as any other.
void RunGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    // Any exception type is handed on here, not only std ones; the rest of the handler after the
    // throw is skipped.
    platform::HandleCurrentException();
  }
}

// Wraps a handler for connect(); the lambda owns its own copy of the function.
std::function<void()> Guarded(std::function<void()> handler) {
  return [handler = std::move(handler)] { RunGuarded(handler); };
}

}  // namespace

// Qt returns text unchanged when no installed translator has an entry for it.
QString Tr(const char* context, const char* text) {
  return QCoreApplication::translate(context, text);
}

TForm1::TForm1(TPortSources port_sources, QWidget* parent)
    : QWidget(parent),
      Recovery(*this, SockPort, XferProtocol, &XferStatus),
      port_sources_(std::move(port_sources)) {
  // The status window is configured hidden first. Handlers are connected before FormCreate fills
  // the port list, so the index change caused by filling reaches PortListChange.
  XferStatus.SetCaption("Protocol Status");
  XferStatus.SetPosition(poScreenCenter);
  XferStatus.SetCtl3D(false);
  XferStatus.SetVisible(false);
  CreateControls();
  ConnectHandlers();
  FitToScreen();
  FormCreate();
  WatchPorts();
}

TForm1::~TForm1() {
  // The port closes before the window's widgets go: no event reaches them.
  if (Recovery.Running()) Recovery.Cancel();
}

void TForm1::ConnectHandlers() {
  // A cleared list reports index -1, which has no text to parse, so it is ignored.
  connect(PortList, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) RunGuarded([this] { PortListChange(); });
  });
  connect(RefreshBtn, &QPushButton::clicked, this, Guarded([this] { FillPortList(); }));
  connect(Button4, &QPushButton::clicked, this, Guarded([this] { Button4Click(); }));
  connect(Button3, &QPushButton::clicked, this, Guarded([this] { Button3Click(); }));
  connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
  connect(CancelBtn, &QPushButton::clicked, this, Guarded([this] { CancelClick(); }));
  connect(RetryBtn, &QPushButton::clicked, this, Guarded([this] { RetryClick(); }));
  connect(OpenBtn, &QPushButton::clicked, this, Guarded([this] { OpenBtnClick(); }));
  connect(CopyLogBtn, &QPushButton::clicked, this, Guarded([this] { CopyLog(); }));
  connect(SaveLogBtn, &QPushButton::clicked, this, Guarded([this] { SaveLogAs(); }));
  // Only a button that becomes checked counts, as a click on the checked one
  // changes nothing.
  for (QRadioButton* radio : {RadioButton1, RadioButton2}) {
    connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
      if (checked) RunGuarded([this] { RadioButton2Click(); });
    });
  }
  // The dialog calls this before it closes; OpenDialog1CanClose keeps it open for a file that does
  // not fit.
  OpenDialog1.OnCanClose = [this](const QString& file, bool& can_close) {
    OpenDialog1CanClose(file, can_close);
  };
}

void TForm1::FormCreate() { FillPortList(); }

// ---------------------------------------------------------------- pages

void TForm1::GoToPage(int step) {
  // Example: on page 3 a step of +1 stays at 3, and a step of -3 gives 0.
  PageIndex = std::clamp(PageIndex + step, 0, kPageCount - 1);
  PageControl1->setCurrentIndex(PageIndex);
  Button3->setEnabled(PageIndex != 0);
  // Page 1 (the image) leads straight into the recovery, so its forward button is named for that.
  Button4->setText(PageIndex == 1 ? Tr("Wizard", "&Начать прошивку") : Tr("Wizard", "&Далее"));
  if (PageIndex == 0) FillPortList();  // adapters may have come or gone meanwhile
}

void TForm1::Button4Click() {
  GoToPage(+1);
  // Without a file the way on from page 1 stays blocked until ShowAcceptedFile enables it.
  if (PageIndex == 1 && Edit1->text().isEmpty()) Button4->setEnabled(false);
  if (PageIndex == 2) StartRecovery();
}

void TForm1::StartRecovery() {
  ResetProgressPage();
  // The settings go to the log before the port opens, so a failure's log always names the port,
  // mode and file.
  Log(Tr("Wizard", "Порт: ").toStdString() + PortList->currentText().toStdString());
  Log(Tr("Wizard", "Режим прошивки: ").toStdString() + ModeWord().toStdString());
  Log(Tr("Wizard", "Загружаемый файл: ").toStdString() + Edit1->text().toStdString());
  PreparePortTrace();
  Recovery.OpenReceiverPort();
}

void TForm1::Button3Click() {
  // After a recovery has stopped, "Назад" leads to the port page.
  GoToPage(PageIndex >= 2 ? -PageIndex : -1);
  if (PageIndex == 0) {
    RetryBtn->hide();
    Button1->hide();
    Button4->show();
    Button3->show();
    // On page 0 there is nothing further back.
    Button3->setEnabled(false);
    UpdatePortPageState();
  }
}

void TForm1::Button1Click() { close(); }

void TForm1::CancelClick() {
  // A second cancel while the receiver is still being told is ignored.
  if (!Recovery.Running() || Recovery.Cancelling()) return;
  if (ConfirmStop(false)) Recovery.Cancel();
}

void TForm1::RetryClick() {
  RetryBtn->hide();
  Button1->hide();
  Button3->hide();
  Log(Tr("Wizard", "Повторная попытка").toStdString());
  // The page is set directly rather than stepped, so GoToPage's clamping and refilling of the port
  // list do not run.
  PageIndex = 2;
  PageControl1->setCurrentWidget(TabSheet3);
  StartRecovery();
}

bool TForm1::ConfirmStop(bool closing) {
  const TRecoveryPhase phase = Recovery.Phase();
  QString text;
  // Preparation gets the flash warning too, as it is the step that leads into the flash command.
  if (phase == TRecoveryPhase::Flash || phase == TRecoveryPhase::Preparation) {
    text = Tr("Wizard",
              "Идёт запись во Flash. Если прервать её или выключить ресивер, он может перестать "
              "загружаться. Программа перестанет следить за записью; ресивер не выключайте до её "
              "конца.");
  } else if (phase == TRecoveryPhase::Upload) {
    text = Tr("Wizard",
              "Идёт загрузка файла в ресивер. Ресиверу будет отправлена команда прервать приём; "
              "образ не будет записан.");
  } else {
    text = Tr("Wizard", "Прошивка ещё не началась: ресивер не изменится.");
  }
  text += "\n\n" + (closing ? Tr("Wizard", "Прервать прошивку и закрыть программу?")
                            : Tr("Wizard", "Прервать прошивку?"));
  QMessageBox box(QMessageBox::Warning, kApplicationTitle, text,
                  QMessageBox::Yes | QMessageBox::No, this);
  // No is the default, so Enter keeps the recovery running.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void TForm1::closeEvent(QCloseEvent* event) {
  // With no recovery running the window closes without asking.
  if (!Recovery.Running()) {
    event->accept();
    return;
  }
  if (Recovery.Cancelling() || !ConfirmStop(true)) {
    // During a cancel already under way, the close is remembered for when the cancel ends; a
    // refused confirmation leaves the flag as it was.
    close_after_cancel_ = close_after_cancel_ || Recovery.Cancelling();
    event->ignore();
    return;
  }
  Recovery.Cancel();
  // Cancel closes the port at once outside the upload but waits for the receiver during it;
  // Running tells which case happened.
  if (Recovery.Running()) {
    // The receiver is being told; the window closes when that is done.
    close_after_cancel_ = true;
    event->ignore();
    return;
  }
  event->accept();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The default button: "Далее", the start button, then "Повторить" or "Закрыть".
      for (QPushButton* button : {Button4, RetryBtn, Button1}) {
        // Hidden or disabled buttons are skipped, so Enter acts on the first usable one in this
        // order.
        if (button->isVisible() && button->isEnabled()) {
          button->click();
          return;
        }
      }
      break;
    case Qt::Key_Escape:
      // Escape asks to cancel a running recovery and otherwise closes the window.
      if (Recovery.Running()) {
        CancelClick();
      } else {
        close();
      }
      return;
    default:
      break;
  }
  // Other keys, and an Enter with no usable button, go to the base class.
  QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- ports

void TForm1::PortListChange() {
  // "COM12 — ..." gives 12: the digits after "COM", up to the first blank.
  const QString text = PortList->currentText();
  // Example: "COM12 — USB" gives mid(3) "12 — USB" and first section "12"; a text shorter than 4
  // characters gives an empty string, which fails to parse.
  const QString digits = text.size() >= 4 ? text.mid(3).section(' ', 0, 0) : QString();
  bool ok = false;
  const ushort number = digits.toUShort(&ok, 10);
  if (!ok) {
    // RunGuarded catches this and shows it; the port number stays unchanged.
    throw std::invalid_argument("'" + digits.toStdString() + "' is not a valid integer value");
  }
  SockPort.SetComNumber(number);
}

// ---------------------------------------------------------------- image

void TForm1::RadioButton2Click() {
  const bool kernel = RadioButton1->isChecked();
  // Only a real change of type re-checks the file; Preselect calls this with the type unchanged
  // just to set the answer.
  if (kernel != KernelSelected) {
    // A file of the new type stays; any other is cleared.
    const QString file = Edit1->text();
    const bool fits =
        !file.isEmpty() &&
        CheckImage(QFile::encodeName(file).toStdString(), kernel) == TImageCheck::Matches;
    if (fits) {
      KernelSelected = kernel;
      ShowAcceptedFile(file);
    } else {
      Edit1->clear();
      FileInfoLabel->clear();
      // Chosen from the command line the type changes on the port page, whose
      // "Далее" stays as it is.
      if (PageIndex == 1) Button4->setEnabled(false);
    }
  }
  // The filter and menu answer are set on every call, even when the type did not change: the
  // kernel answers "2" and rootfs "3".
  KernelSelected = kernel;
  OpenDialog1.SetFilter(kernel ? Tr("Wizard", "Stellix Kernel|*.*")
                               : Tr("Wizard", "Stellix RootFS|root.cra|Все файлы|*.*"));
  Recovery.SetMenuAnswer(kernel ? "2\r\n" : "3\r\n");
}

void TForm1::OpenBtnClick() { OpenDialog1.Execute(this); }

void TForm1::OpenDialog1CanClose(const QString& file_name, bool& can_close) {
  // A fitting file is shown and the dialog may close; otherwise the dialog stays open and an error
  // is shown.
  if (CheckImageFile(file_name)) {
    ShowAcceptedFile(file_name);
    return;
  }
  can_close = false;
  ShowError(NotAnImageOfType(file_name.toStdString(), RadioButton1->isChecked()));
}

void TForm1::ShowAcceptedFile(const QString& file_name) {
  // The size is passed to the sequence, and the label shows it with the locale's digit grouping.
  const std::int32_t size = GetImageFileSize(file_name);
  Recovery.SetImageFileSize(size);
  Edit1->setText(file_name);
  FileInfoLabel->setText(Tr("Wizard", "Размер: %1 байт, подпись %2 проверена")
                             .arg(QLocale().toString(size), ModeWord()));
  // Only on the image page does an accepted file enable going on.
  if (!Edit1->text().isEmpty() && PageIndex == 1) Button4->setEnabled(true);
}

bool TForm1::CheckImageFile(const QString& file_name) {
  // The whole path: cut short, a file in a deep folder could not be opened.
  const TImageCheck check =
      CheckImage(QFile::encodeName(file_name).toStdString(), RadioButton1->isChecked());
  // An unreadable file gets its own access error and counts as not fitting.
  if (check == TImageCheck::Unreadable) {
    ShowError(ImageAccessError(file_name.toStdString()));
    return false;
  }
  return check == TImageCheck::Matches;
}

std::int32_t TForm1::GetImageFileSize(const QString& file_name) {
  return app::GetImageFileSize(QFile::encodeName(file_name).toStdString());
}

QString TForm1::ModeWord() const { return ImageTypeWord(RadioButton1->isChecked()); }

void TForm1::Preselect(const QString& port, const QString& type, const QString& image) {
  if (!port.isEmpty()) {
    const int number = PortNumberOf(port.toStdString());
    for (int i = 0; i < PortList->count(); ++i) {
      // Every entry whose data holds the port's number is selected in turn, so the last match
      // stays selected.
      if (PortList->itemData(i).toInt() == number) PortList->setCurrentIndex(i);
    }
  }
  // Checking RadioButton2 fires toggled, which runs RadioButton2Click.
  if (type == "rootfs") RadioButton2->setChecked(true);
  if (type == "kernel") {
    // A click on the checked type changes nothing; the answer follows the choice all the same.
    RadioButton1->setChecked(true);
    RadioButton2Click();
  }
  if (!image.isEmpty()) {
    bool can_close = true;
    // The image is checked as if it had been chosen in the dialog, using an absolute path; with no
    // dialog open, a file that does not fit only shows the error.
    OpenDialog1CanClose(QFileInfo(image).absoluteFilePath(), can_close);
  }
}

}  // namespace qor::app
