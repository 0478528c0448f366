#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/recovery/recovery_view.hpp"
#include "comm/comport/com_port.hpp"
#include "comm/platform/message_timer.hpp"
#include "protocols/component/protocol_component.hpp"

namespace qor::app {

// The part of the wizard that drives the receiver once the user has started
// the recovery: it opens the port, wakes the boot loader with line ends,
// answers its six menu prompts, uploads the image with Kermit, sends the flash
// command and follows the flash output to "Update complete". Everything runs
// in the thread that owns the port's window (timer ticks, data events, the
// finish event). A recovery that fails or is cancelled closes the port and
// leaves the sequence ready to start again from the beginning.
class RecoverySequence {
 public:
  // The wake-up poll's period: line ends every 10 to 16 ms wake a boot loader
  // without filling the line (a 1 ms timer put 850 pairs a second on it).
  static constexpr std::uint32_t kWakeUpIntervalMs = 12;
  // Seconds without an answer before the hint to check cable, port and power.
  static constexpr int kNoAnswerHintSeconds = 60;
  // More retransmissions than one in this many packets makes a noisy upload.
  static constexpr int kPacketsPerAllowedRetry = 50;

  // The components belong to the window; the sequence gives them their settings
  // and events. status may be null (no status window).
  RecoverySequence(IRecoveryView& view, TQorComPort& sock_port, TQorProtocol& xfer_protocol,
                   TQorAbstractStatus* xfer_status);
  ~RecoverySequence();
  RecoverySequence(const RecoverySequence&) = delete;
  RecoverySequence& operator=(const RecoverySequence&) = delete;

  // ---- Set by the window
  void SetImageFileSize(std::int32_t size) { ImageFileSize = size; }
  void SetMenuAnswer(const std::string& answer) { MenuAnswer = answer; }
  const std::string& GetMenuAnswer() const { return MenuAnswer; }

  // ---- The operations of the sequence
  void OpenReceiverPort();
  // Timer1: the wake-up poll (line ends every 12 ms); once answered, page 4.
  void Timer1Timer();
  // Timer2: the preparation ticks after the upload: a line end, then "y".
  void Timer2Timer();
  // Timer3: the upload's progress on the bar and the info line.
  void Timer3Timer();
  // Timer4: counts the flash's block marks until "Update complete".
  void Timer4Timer();
  // One second more without an answer from the receiver.
  void WaitClockTick();
  void SockPortTriggerAvail(TQorCustomComPort& cp, std::uint16_t count);
  std::string ReadReceived(std::uint16_t count);
  static int CountOccurrences(const std::string& pattern, const std::string& text);
  void AnswerPrompt(int step);
  void StartUpload(const std::string& file_name);
  void XferProtocolProtocolFinish(TQorCustomProtocol& cp, std::int32_t error_code);
  void ShowFlashProgress(int mark_count);
  // The port closed because its device failed (an adapter pulled out): the
  // recovery stops with the error and can be tried again.
  void DeviceLost(std::int32_t error_code);
  // Stops a running recovery at the user's request. During the upload the
  // receiver is told first (Kermit's cancel) and the port closes once that
  // has gone out; otherwise the port closes at once.
  void Cancel();

  // ---- State, visible for tests and the console view
  bool ReceiverAnswered = false;
  int HandshakeStep = 0;
  std::string HandshakeText;
  std::string FlashText;
  bool FlashStarted = false;
  std::int32_t FlashBlockSize = 65536;
  int FlashMarkCount = 0;
  std::int32_t ImageFileSize = 0;
  std::string MenuAnswer = "2\n\r";
  // True once "Update complete" was seen and the port closed.
  bool Completed() const { return phase_ == TRecoveryPhase::Done; }
  TRecoveryPhase Phase() const { return phase_; }
  // From the port's opening to "Update complete", a failure or the end of a cancel.
  bool Running() const;
  // A cancel waits for the receiver to be told.
  bool Cancelling() const { return cancelling_; }
  // The port as the messages name it ("COM3").
  std::string PortName() const;

  platform::MessageTimer& Timer1() { return timer1_; }
  platform::MessageTimer& Timer2() { return timer2_; }
  platform::MessageTimer& Timer3() { return timer3_; }
  platform::MessageTimer& Timer4() { return timer4_; }
  platform::MessageTimer& WaitClock() { return wait_clock_; }

 private:
  static void PortStateChanged(void* self, TQorCustomComPort& port, TPortNotice notice);

  // Back to the state of a recovery not yet started: timers off, port closed,
  // receive texts and counters cleared.
  void Reset();
  void StopTimers();
  void ClosePort();
  void EnterPhase(TRecoveryPhase phase);
  // One LF CR of the wake-up poll, unless the line holds what went before.
  void SendWakeUp();
  // The recovery ends in a failure: port closed first, then the status line,
  // the reason in the log, and the message box.
  void Fail(const std::string& status, const std::string& log_line, const std::string& message);
  // Fail for a port that did not open with the library's code (0: unknown).
  void FailToOpen(std::int32_t code);
  // The cancel has reached its end: the port closes, the user is told.
  void FinishCancel();
  // Whether the upload needed more retransmissions than a sound line gives.
  bool NoisyUpload() const;
  std::string UploadProgressText(std::int32_t bytes) const;

  IRecoveryView& view_;
  TQorComPort& sock_port_;
  TQorProtocol& xfer_protocol_;
  TQorAbstractStatus* xfer_status_;
  platform::MessageTimer timer1_;
  platform::MessageTimer timer2_;
  platform::MessageTimer timer3_;
  platform::MessageTimer timer4_;
  platform::MessageTimer wait_clock_;       // seconds waited for the first answer
  platform::MessageTimer cancel_deadline_;  // a cancel that the engine never ends
  int timer2_ticks_ = 0;  // Timer2's tag
  int seconds_waited_ = 0;
  bool held_line_reported_ = false;
  bool cancelling_ = false;
  TRecoveryPhase phase_ = TRecoveryPhase::Idle;
  std::chrono::steady_clock::time_point upload_started_{};
};

}  // namespace qor::app
