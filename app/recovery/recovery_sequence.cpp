/*
 * Drives one firmware recovery through a chain of timers and port callbacks, showing each step on
 * an IRecoveryView. OpenReceiverPort opens the port and enters Waking, where timer1_ sends a
 * wake-up each tick. The first bytes received enter BootMenu; each later arrival is matched
 * against the next boot loader prompt and answered, until step 6 starts the Kermit upload that
 * timer3_ reports. The protocol's finish callback either fails or starts timer2_, which prepares
 * the receiver and starts the flash; timer4_ then follows its output until "Update complete" leads
 * to Done.
 */
#include "app/recovery/recovery_sequence.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/recovery/port_messages.hpp"
#include "app/recovery/recovery_texts.hpp"
#include "comm/device/port_table.hpp"
#include "comm/errors/check_result.hpp"
#include "comm/errors/error_text.hpp"
#include "comm/platform/clock.hpp"
#include "comm/platform/exception_display.hpp"

namespace qor::app {

namespace {

// The boot loader's menu prompts and our answers, steps 1 to 6. The prompts are
// matched after the CR/LF swap of ReadReceived.
const std::string kBootPrompts[6] = {
    "  0 - Exit Menu and Boot Application\r\n->",
    "select device to enable (Enter to return to main menu)->",
    "  0 - Exit Menu and Boot Application\r\n->",
    "  Enter - \r\n\r\n  =>",
    "  0 - Exit Menu and Boot Application\r\n->",
    "       f. Hit enter to continue",
};
// Answer i goes with prompt i. Step 4's entry stays empty because AnswerPrompt sends MenuAnswer
// there instead.
const std::string kFixedAnswers[6] = {"2", "002\n\r", "T", "", "0", "\n\r"};
const std::string kWakeUp = "\n\r";

// A cancelled upload ends when the receiver has answered our last packet or
// the engine's time-out has passed; this bounds the wait if it never does.
constexpr std::uint32_t kCancelDeadlineMs = 15000;
// How long the Kermit cancel may take to leave the output buffer.
constexpr std::uint32_t kCancelDrainMs = 1000;

// Formats through a 512-byte buffer, so longer text is cut. The pattern's conversions must take
// long long arguments.
std::string Format(const std::string& pattern, long long a) {
  char text[512];
  std::snprintf(text, sizeof text, pattern.c_str(), a);
  return text;
}

std::string Format(const std::string& pattern, long long a, long long b) {
  char text[512];
  std::snprintf(text, sizeof text, pattern.c_str(), a, b);
  return text;
}

// The upload's Kermit settings beyond the protocol's defaults. It starts once
// the boot loader has been quiet for a moment: one still printing its ready
// line loses our first packet. It proposes a CRC: a boot loader that knows
// only the one-character checksum answers so, and nothing changes for it.
constexpr std::uint32_t kUploadQuietMs = 200;

// Called from the constructor, after the other protocol settings.
void TuneUpload(TQorProtocol& protocol) {
  protocol.SetKermitQuietStart(kUploadQuietMs);
  protocol.SetBlockCheckMethod(bcmCrcK);
}

// A timer handler that raises shows it; the timer keeps ticking.
std::function<void()> Guarded(std::function<void()> handler) {
  // Wraps each timer handler, so an exception from any step is shown instead of escaping the timer
  // callback.
  return [handler = std::move(handler)] {
    try {
      handler();
    } catch (...) {
      platform::HandleCurrentException();
    }
  };
}

}  // namespace

RecoverySequence::RecoverySequence(IRecoveryView& view, TQorComPort& sock_port,
                                   TQorProtocol& xfer_protocol, TQorAbstractStatus* xfer_status)
    : view_(view),
      sock_port_(sock_port),
      xfer_protocol_(xfer_protocol),
      xfer_status_(xfer_status),
      timer1_(Guarded([this] { Timer1Timer(); }), kWakeUpIntervalMs),
      timer2_(Guarded([this] { Timer2Timer(); }), 1000),
      timer3_(Guarded([this] { Timer3Timer(); }), 1000),
      timer4_(Guarded([this] { Timer4Timer(); }), 1000),
      wait_clock_(Guarded([this] { WaitClockTick(); }), 1000),
      cancel_deadline_(Guarded([this] { FinishCancel(); }), kCancelDeadlineMs) {
  // These are defaults only; RunHeadlessRecovery sets the real COM number after construction.
  sock_port_.SetComNumber(1);
  sock_port_.SetBaud(115200);
  sock_port_.SetAutoOpen(false);
  sock_port_.SetTraceName("KESO.TRC");
  sock_port_.SetLogSize(0);
  sock_port_.SetLogName("KESO.LOG");
  sock_port_.SetTapiMode(tmOff);
  // Arrivals call SockPortTriggerAvail. The port watch reports state changes to PortStateChanged
  // with this as its self pointer.
  sock_port_.SetOnTriggerAvail(
      [this](TQorCustomComPort& cp, std::uint16_t count) { SockPortTriggerAvail(cp, count); });
  sock_port_.AddPortWatch(&RecoverySequence::PortStateChanged, this);

  xfer_protocol_.SetComPort(&sock_port_);
  xfer_protocol_.SetProtocolType(ptKermit);
  xfer_protocol_.SetDestinationDirectory("c:\\tmp");
  xfer_protocol_.SetFileMask("*.*");
  xfer_protocol_.SetHandshakeWait(1092);
  xfer_protocol_.SetOverhead(20);
  xfer_protocol_.SetWriteFailAction(wfWriteAnyway);
  xfer_protocol_.SetStatusDisplay(xfer_status_);
  xfer_protocol_.SetStatusInterval(10);
  xfer_protocol_.SetKermitPadCharacter(0);
  TuneUpload(xfer_protocol_);
  // Every upload's end, cancelled or not, is handled here.
  xfer_protocol_.OnProtocolFinish = [this](TQorCustomProtocol& cp, std::int32_t code) {
    XferProtocolProtocolFinish(cp, code);
  };
}

// Detaches all three hooks, so the port and protocol, which are only referenced, cannot call into
// a destroyed sequence.
RecoverySequence::~RecoverySequence() {
  sock_port_.RemovePortWatch(&RecoverySequence::PortStateChanged);
  sock_port_.SetOnTriggerAvail(nullptr);
  xfer_protocol_.OnProtocolFinish = nullptr;
}

bool RecoverySequence::Running() const {
  // Idle before a start and after Fail or a cancel; Done after success.
  return phase_ != TRecoveryPhase::Idle && phase_ != TRecoveryPhase::Done;
}

std::string RecoverySequence::PortName() const {
  // ComNumber 3 gives "COM3".
  return "COM" + std::to_string(sock_port_.ComNumber());
}

// ---------------------------------------------------------------- start and stop

void RecoverySequence::Reset() {
  StopTimers();
  // cancel_deadline_ is not among StopTimers' timers, so it is stopped on its own.
  cancel_deadline_.SetEnabled(false);
  ClosePort();
  ReceiverAnswered = false;
  HandshakeStep = 0;
  HandshakeText.clear();
  FlashText.clear();
  FlashStarted = false;
  FlashMarkCount = 0;
  timer2_ticks_ = 0;
  seconds_waited_ = 0;
  held_line_reported_ = false;
  cancelling_ = false;
  phase_ = TRecoveryPhase::Idle;
  view_.SetProgressMax(100);
  view_.SetProgressPosition(0);
}

void RecoverySequence::StopTimers() {
  for (platform::MessageTimer* timer : {&timer1_, &timer2_, &timer3_, &timer4_, &wait_clock_}) {
    timer->SetEnabled(false);
  }
}

// Exceptions from closing are shown, not thrown, so Fail and the cancel always go on to update the
// view.
void RecoverySequence::ClosePort() {
  try {
    sock_port_.SetOpen(false);
  } catch (...) {
    platform::HandleCurrentException();
  }
}

void RecoverySequence::EnterPhase(TRecoveryPhase phase) {
  phase_ = phase;
  view_.ShowPhase(phase);
}

void RecoverySequence::OpenReceiverPort() {
  Reset();  // a second recovery in the same run starts as the first did
  view_.HideNavigationButtons();
  try {
    sock_port_.SetOpen(true);
  } catch (const std::exception& e) {
    // The code comes from a std::exception; any other throw gives 0.
    FailToOpen(ErrorCodeOf(e));
    return;
  } catch (...) {
    FailToOpen(0);
    return;
  }
  EnterPhase(TRecoveryPhase::Waking);
  // The wake-up poll and the seconds counter start together. The first received data stops the
  // counter.
  timer1_.SetEnabled(true);
  wait_clock_.SetEnabled(true);
  view_.ShowWaiting(0);
  view_.Log(TrText("Recovery", "Ожидаем подключение..."));
}

void RecoverySequence::FailToOpen(std::int32_t code) {
  // The device path feeds the advice, for instance to find the group that owns it.
  const std::string device = ResolveSerialPort(PortName());
  Fail(TrText("Recovery", "Порт не открылся"),
       TrText("Recovery", "Ошибка открытия порта.") + " " +
           (code != 0 ? ErrorText(code) : std::string()),
       TrText("Recovery", "Ошибка открытия порта.") + "\n\n" +
           PortOpenAdvice(PortName(), device, code));
}

void RecoverySequence::Fail(const std::string& status, const std::string& log_line,
                            const std::string& message) {
  // Stops every timer and any cancel first, so nothing advances the run while the error shows.
  StopTimers();
  cancel_deadline_.SetEnabled(false);
  cancelling_ = false;
  // Closed before the message shows: a line that drops while the box is open
  // has nothing left to report.
  ClosePort();
  // Once Idle, Running is false, and Cancel and DeviceLost ignore the run.
  phase_ = TRecoveryPhase::Idle;
  view_.SetInfo(status);
  if (!log_line.empty()) view_.Log(log_line);
  view_.ShowStopped(true);
  view_.ShowError(message);
}

void RecoverySequence::Cancel() {
  // Ignored with no run or with a cancel already under way, so a second press does nothing.
  if (!Running() || cancelling_) return;
  view_.Log(TrText("Recovery", "Прошивка отменена пользователем"));
  if (xfer_protocol_.InProgress()) {
    // The boot loader waits for our next packet until it is told to stop.
    cancelling_ = true;
    timer3_.SetEnabled(false);
    view_.SetInfo(TrText("Recovery", "Отмена: ресиверу отправляется команда прервать приём"));
    // The cancel ends in FinishCancel, from either the protocol's finish callback or this
    // deadline, whichever comes first.
    cancel_deadline_.SetEnabled(true);
    xfer_protocol_.CancelTransfer();
    return;
  }
  cancelling_ = true;
  // Outside an upload there is nothing to wait for.
  FinishCancel();
}

void RecoverySequence::FinishCancel() {
  // Whichever of the finish callback and the deadline comes second finds the flag cleared and
  // returns.
  if (!cancelling_) return;
  cancel_deadline_.SetEnabled(false);
  StopTimers();
  // The Kermit cancel is in the output buffer; give it the time to leave.
  const std::uint32_t until = platform::TimeGetTime() + kCancelDrainMs;
  // The signed difference keeps working across the 32-bit wrap of the millisecond clock. With now
  // at 4294967000, until wraps to 704, and until - now is still 1000.
  while (sock_port_.Open() && sock_port_.OutputUsed() > 0 &&
         static_cast<std::int32_t>(until - platform::TimeGetTime()) > 0) {
    // Polls every 2 ms until the buffer is empty, the port closes or the second is up.
    platform::Sleep(2);
  }
  cancelling_ = false;
  ClosePort();
  phase_ = TRecoveryPhase::Idle;
  view_.SetInfo(TrText("Recovery", "Прошивка отменена"));
  view_.ShowStopped(false);
}

// ---------------------------------------------------------------- waking

void RecoverySequence::Timer1Timer() {
  // Each tick before any data sends a wake-up. The first tick after the answer shows the progress
  // page and stops this timer.
  if (!ReceiverAnswered) {
    SendWakeUp();
    return;
  }
  view_.ShowProgressPage();
  view_.Log(TrText("Recovery", "Связь с ресивером установлена"));
  timer1_.SetEnabled(false);
}

void RecoverySequence::SendWakeUp() {
  // A line whose output is held (flow control stopped, nobody reading) keeps
  // what went before: the poll waits for room instead of raising every tick.
  if (sock_port_.OutputFree() < static_cast<std::int32_t>(kWakeUp.size())) {
    // Logged once per run; Reset clears the flag.
    if (!held_line_reported_) {
      held_line_reported_ = true;
      view_.Log(TrText("Recovery",
                       "Линия не принимает данные: порт не может передать их дальше "
                       "(управление потоком остановлено или на другой стороне никто не читает). "
                       "Проверьте кабель и выбранный порт."));
    }
    return;
  }
  sock_port_.SendString(kWakeUp);
}

void RecoverySequence::WaitClockTick() {
  ++seconds_waited_;
  view_.ShowWaiting(seconds_waited_);
  // Equality makes the hint appear once, not on every later tick.
  if (seconds_waited_ == kNoAnswerHintSeconds) {
    view_.Log(TrText("Recovery",
                     "Ресивер не отвечает уже минуту. Проверьте кабель, выбранный порт и то, что "
                     "ресивер включён выключателем на задней стороне корпуса. Ожидание "
                     "продолжается."));
  }
}

// ---------------------------------------------------------------- boot loader

void RecoverySequence::SockPortTriggerAvail(TQorCustomComPort&, std::uint16_t count) {
  // Only the first non-empty arrival changes the phase.
  if (!ReceiverAnswered && count != 0) {
    ReceiverAnswered = true;
    // The menus may all be answered before the poll's next tick.
    wait_clock_.SetEnabled(false);
    EnterPhase(TRecoveryPhase::BootMenu);
  }
  // Runs on every arrival, so both buffers keep all received text.
  ReadReceived(count);
  // Only the next step's prompt is tried, so steps are answered strictly in order, at most one per
  // arrival.
  if (HandshakeStep < 6) AnswerPrompt(HandshakeStep + 1);
  // FlashStarted is set when the "y" goes out. The first arrival after it starts timer4_, which
  // clears the flag and keeps ticking until success.
  if (FlashStarted) timer4_.SetEnabled(true);
}

std::string RecoverySequence::ReadReceived(std::uint16_t count) {
  // At most the count announced, and no more than is there: when the main
  // thread answers a notice after the dispatcher stopped waiting for it, the
  // running transfer may have taken those bytes already.
  std::string chunk(count, '\0');
  const std::int32_t got =
      sock_port_.ReadChars(reinterpret_cast<std::uint8_t*>(chunk.data()), count);
  // A negative result counts as nothing read.
  chunk.resize(static_cast<std::size_t>(std::max(got, 0)));
  // Swaps CR and LF, so a received "\r\n" is stored as "\n\r"; the prompts above are written to
  // match that text.
  for (char& c : chunk) c = c == '\r' ? '\n' : c == '\n' ? '\r' : c;
  HandshakeText += chunk;
  FlashText += chunk;
  return chunk;
}

int RecoverySequence::CountOccurrences(const std::string& pattern, const std::string& text) {
  // Non-overlapping, from the left.
  if (pattern.empty()) return 0;
  int count = 0;
  // Searching on past each match keeps counts non-overlapping: "aa" in "aaaa" counts 2.
  for (std::size_t at = text.find(pattern); at != std::string::npos;
       at = text.find(pattern, at + pattern.size())) {
    ++count;
  }
  return count;
}

void RecoverySequence::AnswerPrompt(int step) {
  // Matches anywhere in the text received since the last answer.
  if (CountOccurrences(kBootPrompts[step - 1], HandshakeText) == 0) return;
  // Steps 1, 3 and 5 wait for the same prompt; clearing the text keeps an old copy from answering
  // the next of them.
  HandshakeText.clear();
  sock_port_.SendString(step == 4 ? MenuAnswer : kFixedAnswers[step - 1]);
  HandshakeStep = step;
  view_.SetInfo(Format(TrText("Recovery", "Вход в загрузчик. Шаг %lld из 6"), step));
  if (step == 6) {
    view_.Log(TrText("Recovery", "Вход в загрузчик выполнен"));
    // The upload starts right after the last answer, with the file the view names.
    StartUpload(view_.ImageFileName());
  }
}

// ---------------------------------------------------------------- upload

void RecoverySequence::StartUpload(const std::string& file_name) {
  try {
    xfer_protocol_.SetProtocolType(ptKermit);
    // The mask becomes the one file to send, replacing the constructor's "*.*".
    xfer_protocol_.SetFileMask(file_name);
    xfer_protocol_.StartTransmit();
    if (xfer_status_ != nullptr) xfer_status_->SetDisplayVisible(false);
    // Start time for the rate and the time left in UploadProgressText.
    upload_started_ = std::chrono::steady_clock::now();
    timer3_.SetEnabled(true);
    EnterPhase(TRecoveryPhase::Upload);
    view_.Log(TrText("Recovery", "Загрузка файла в ресивер"));
  } catch (const std::exception& e) {
    Fail(TrText("Recovery", "Передача файла не удалась"),
         TrText("Recovery", "Ошибка передачи файла.") + " " + e.what(),
         TrText("Recovery", "Ошибка передачи файла.") + "\n\n" +
             TrText("Recovery",
                    "Передача не началась, образ не записан. Выключите ресивер и повторите "
                    "попытку: программа снова будет ждать его включения."));
  }
}

std::string RecoverySequence::UploadProgressText(std::int32_t bytes) const {
  std::string text = Format(TrText("Recovery", "Передача файла: %lld из %lld"), bytes,
                            ImageFileSize);
  // With an unknown or zero size, only the counts are shown, with no percent or rate.
  if (ImageFileSize <= 0) return text;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - upload_started_).count();
  const long long percent = std::clamp<long long>(100LL * bytes / ImageFileSize, 0, 100);
  text += Format(" (%lld %%", percent);
  // The rate and time left wait for the first byte and the first second.
  if (bytes > 0 && seconds >= 1) {
    const double per_second = bytes / seconds;
    const auto left = static_cast<long long>(std::max(0.0, (ImageFileSize - bytes) / per_second));
    char figures[64];
    std::snprintf(figures, sizeof figures, ", %.1f ", per_second / 1024);
    text += figures + TrText("Recovery", "КБ/с") + ", " +
            Format(TrText("Recovery", "осталось %lld:%02lld"), left / 60, left % 60);
  }
  return text + ")";
}

void RecoverySequence::Timer3Timer() {
  const std::int32_t bytes = xfer_protocol_.BytesTransferred();
  const std::int32_t size = xfer_protocol_.FileSize();
  // Zero bytes or an unknown size leaves the bar where it was.
  if (bytes != 0 && size != 0) {
    // Nearest integer, halves to even (the default rounding mode).
    const double percent = static_cast<double>(bytes) / size * 100.0;
    // 1 of 8 bytes is 12.5, shown as 12; 3 of 8 is 37.5, shown as 38.
    view_.SetProgressPosition(static_cast<int>(std::nearbyint(percent)));
  }
  view_.SetInfo(UploadProgressText(bytes));
}

bool RecoverySequence::NoisyUpload() const {
  // The block size and the packet count are held at 1 or more, so nothing divides by zero.
  const std::int32_t block = std::max<std::int32_t>(1, xfer_protocol_.BlockSize());
  // Takes the larger of the two sizes, so an unknown ImageFileSize of -1 falls back to the
  // protocol's own.
  const std::int64_t size = std::max<std::int32_t>(ImageFileSize, xfer_protocol_.FileSize());
  // Rounds up: 100000 bytes in 1000-byte blocks is 100 packets, and 100001 is 101.
  const std::int64_t packets = std::max<std::int64_t>(1, (size + block - 1) / block);
  return static_cast<std::int64_t>(xfer_protocol_.TotalErrors()) * kPacketsPerAllowedRetry >
         packets;
}

void RecoverySequence::XferProtocolProtocolFinish(TQorCustomProtocol&, std::int32_t error_code) {
  // Progress stops first, whatever the outcome.
  timer3_.SetEnabled(false);
  if (cancelling_) {
    // A cancelled upload ends as a cancel, not a failure.
    FinishCancel();
    return;
  }
  // An upload cut off by a failed device says so, rather than "cancelled".
  if (error_code != 0 && sock_port_.DeviceFailure() != 0) error_code = sock_port_.DeviceFailure();
  if (error_code != 0) {
    // A partial image must never be written into flash.
    Fail(TrText("Recovery", "Передача файла не удалась"),
         TrText("Recovery", "Ошибка передачи файла.") + " " + ErrorText(error_code),
         TrText("Recovery", "Ошибка передачи файла.") + "\n\n" +
             TrText("Recovery",
                    "Образ не записан во Flash. Проверьте кабель, выключите ресивер и повторите "
                    "попытку: программа снова будет ждать его включения."));
    return;
  }
  view_.SetProgressPosition(100);  // the whole file is there
  view_.SetInfo(TrText("Recovery", "Передача файла завершена"));
  view_.Log(TrText("Recovery", "Загрузка файла завершена"));
  // The whole file arrived but with many retries, so the view decides whether it still goes to
  // flash.
  if (NoisyUpload()) {
    const std::string question = Format(
        TrText("Recovery",
               "Линия передачи зашумлена: при загрузке повторено %lld пакетов. Образ в ресивере "
               "может быть повреждён. Всё равно записать его во Flash?"),
        xfer_protocol_.TotalErrors());
    if (!view_.ConfirmFlash(question)) {
      Fail(TrText("Recovery", "Запись во Flash не выполнена"),
           Format(TrText("Recovery",
                         "Запись во Flash не начата: %lld повторов при загрузке, образ может "
                         "быть повреждён."),
                  xfer_protocol_.TotalErrors()),
           TrText("Recovery",
                  "Образ не записан во Flash: линия передачи зашумлена. Проверьте кабель и "
                  "разъёмы, выключите ресивер и повторите попытку."));
      return;
    }
  }
  // The preparation timer takes over; its first tick comes a second later.
  timer2_.SetEnabled(true);
  EnterPhase(TRecoveryPhase::Preparation);
}

// ---------------------------------------------------------------- flash

void RecoverySequence::Timer2Timer() {
  // Tick 1 logs, tick 2 sends CR LF, tick 4 clears FlashText, sends "y" and enters Flash, and tick
  // 5 stops the timer.
  if (timer2_ticks_ == 0) view_.Log(TrText("Recovery", "Подготовка ресивера к прошивке"));
  ++timer2_ticks_;
  if (timer2_ticks_ == 2) sock_port_.SendString("\r\n");
  if (timer2_ticks_ == 4) {
    // Cleared so that only output after the "y" is counted.
    FlashText.clear();
    view_.Log(TrText("Recovery", "Перенос файла во Flash"));
    FlashStarted = true;
    sock_port_.SendString("y");
    EnterPhase(TRecoveryPhase::Flash);
  }
  if (timer2_ticks_ > 4) timer2_.SetEnabled(false);
}

void RecoverySequence::Timer4Timer() {
  // From here on, arrivals no longer re-enable timer4_; it keeps running on its own until success.
  FlashStarted = false;
  // Counted over the whole text on each tick; the view changes only when the count does.
  const int marks = CountOccurrences("65536", FlashText);
  if (marks != FlashMarkCount) {
    FlashMarkCount = marks;
    ShowFlashProgress(marks);
  }
  if (CountOccurrences("Update complete", FlashText) > 0) {
    view_.ShowCloseButton();
    timer3_.SetEnabled(false);
    // The port closes before Done, and the message box comes last: on the console it posts exit
    // code 0.
    ClosePort();
    view_.Log(TrText("Recovery", "Прошивка ресивера завершена"));
    view_.SetInfo(TrText("Recovery", "Прошивка ресивера успешно завершена"));
    timer4_.SetEnabled(false);
    EnterPhase(TRecoveryPhase::Done);
    view_.ShowInformation(TrText("Recovery", "Прошивка ресивера завершена успешно"));
  }
}

void RecoverySequence::ShowFlashProgress(int mark_count) {
  // Rounds the marks up to groups of three: 1 to 3 marks give 1 block, and 4 give 2.
  const int blocks = (mark_count + 2) / 3;
  const std::int64_t size = ImageFileSize;
  // The number of blocks in the file, rounded up, becomes the bar's maximum.
  const auto max = static_cast<int>((size + FlashBlockSize - 1) / FlashBlockSize);
  view_.SetProgressMax(max);
  view_.SetProgressPosition(blocks);
  // Whole blocks overshoot on the last one: never more than the file.
  std::int64_t written = static_cast<std::int64_t>(blocks) * FlashBlockSize;
  // With the size unknown, the whole-block figure stands.
  if (size > 0) written = std::min(written, size);
  view_.SetInfo(Format(TrText("Recovery", "Запись во Flash: %lld из %lld"),
                       static_cast<long long>(written), ImageFileSize));
}

// ---------------------------------------------------------------- a lost line

void RecoverySequence::PortStateChanged(void* self, TQorCustomComPort& port, TPortNotice notice) {
  // Only a close with a device failure counts as a lost line; an ordinary close does not.
  if (notice == pnClosed && port.DeviceFailure() != 0) {
    static_cast<RecoverySequence*>(self)->DeviceLost(port.DeviceFailure());
  }
}

void RecoverySequence::DeviceLost(std::int32_t error_code) {
  // During the upload and a cancel the transfer's end reports it.
  if (timer3_.Enabled() || cancelling_ || !Running()) return;
  // Preparation and Flash get the message for a line lost during flashing; earlier phases get the
  // other one.
  const bool flashing = phase_ == TRecoveryPhase::Flash || phase_ == TRecoveryPhase::Preparation;
  Fail(TrText("Recovery", "Связь с ресивером потеряна"), ErrorText(error_code),
       Substitute(flashing ? TrText("Recovery",
                                    "Связь с портом %1 потеряна во время записи во Flash. Не "
                                    "выключайте ресивер, пока на нём идёт запись; затем "
                                    "подключите адаптер и повторите прошивку.")
                           : TrText("Recovery",
                                    "Связь с портом %1 потеряна: адаптер отключён или "
                                    "устройство перестало отвечать. Подключите адаптер, "
                                    "выключите ресивер и повторите попытку."),
                  {PortName()}));
}

}  // namespace qor::app
