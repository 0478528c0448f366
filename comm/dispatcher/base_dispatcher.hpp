#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/dispatcher/byte_ring.hpp"
#include "comm/dispatcher/dispatch_log.hpp"
#include "comm/dispatcher/dispatch_log_codes.hpp"
#include "comm/dispatcher/dispatcher_thread.hpp"
#include "comm/dispatcher/handler_list.hpp"
#include "comm/dispatcher/io_queue.hpp"
#include "comm/dispatcher/line_types.hpp"
#include "comm/dispatcher/trace_recorder.hpp"
#include "comm/dispatcher/trigger_table.hpp"
#include "comm/dispatcher/triggers.hpp"
#include "comm/platform/message_queue.hpp"
#include "comm/platform/sync.hpp"
#include "comm/platform/thread.hpp"

namespace qor {

class TQorBaseComponent;

inline constexpr std::int32_t kRecvRingSize = 8192;

// The device-independent half of a serial port. It owns the receive and send
// rings (TByteRing), the trigger table, the handler list, the trace and the
// dispatch log, and the dispatch thread that moves received data into the
// ring, checks the triggers and tells the handlers; it does the line control
// itself. A device layer supplies the abstract operations.
//
// Where the code is: opening and closing in base_dispatcher.cpp, line control
// in line_control.cpp, reading in receive_input.cpp, writing in
// send_output.cpp, triggers in trigger_ops.cpp and trigger_checks.cpp,
// handlers in handler_ops.cpp, the threads in dispatch_thread.cpp and
// dispatch_wait.cpp, trace and log in recorder_ops.cpp.
class TQorBaseDispatcher {
 public:
  explicit TQorBaseDispatcher(TQorBaseComponent* owner);
  // A concrete dispatcher's destructor calls Shutdown first.
  virtual ~TQorBaseDispatcher();
  TQorBaseDispatcher(const TQorBaseDispatcher&) = delete;
  TQorBaseDispatcher& operator=(const TQorBaseDispatcher&) = delete;

  // ---- Opening and closing
  std::int32_t OpenPort(const std::string& device_name, std::int32_t baud, std::uint8_t parity,
                        std::uint8_t data_bits, std::uint8_t stop_bits, std::int32_t in_size,
                        std::int32_t out_size, std::uint32_t options);
  void ClosePort();
  // The first half of destruction: closes (or releases a pending close) and
  // waits, handling this thread's messages, until every worker thread is gone.
  void Shutdown();

  // ---- Identity
  TQorBaseComponent* Owner() const { return owner_; }
  std::int32_t DispatcherHandle() const { return handle_; }
  const std::string& DeviceName() const { return device_name_; }
  void SetDeviceName(const std::string& name) { device_name_ = name; }
  bool IsOpen() const { return device_open_.load(); }

  // ---- Line control
  std::int32_t SetLineParams(std::int32_t baud, std::uint8_t parity, std::uint8_t data_bits,
                             std::uint8_t stop_bits);
  void GetLineParams(std::int32_t& baud, std::uint8_t& parity, std::uint8_t& data_bits,
                     std::uint8_t& stop_bits);
  std::int32_t SetDtr(bool on);
  std::int32_t SetRts(bool on);
  std::uint8_t ReadModemBits(std::uint8_t keep_mask);
  bool CheckDcd() { return (ReadModemBits(0xF7) & 0x80) != 0; }
  std::int32_t TakeLineError();
  bool TakeLineBreak();
  void SendBreak(std::int32_t ticks, bool pump);
  std::int32_t SetHWFlow(std::int32_t buffer_full, std::int32_t buffer_resume, std::uint32_t options);
  std::int32_t EnableSWFlow(std::int32_t buffer_full, std::int32_t buffer_resume, std::uint32_t options);
  std::int32_t DisableSWFlow();
  std::int32_t SetFlowChars(std::uint8_t xon, std::uint8_t xoff);
  void GetFlowOptions(std::uint32_t& hw_options, std::uint32_t& sw_options, std::uint8_t& xon,
                      std::uint8_t& xoff);
  void SetOptionBits(std::uint32_t bits);
  void ClearOptionBits(std::uint32_t bits);
  std::uint32_t OptionBits();
  std::int32_t CurrentBaud();
  bool RS485Mode();
  virtual void SetRS485(bool on);

  // ---- Data
  bool HasInput();
  std::int32_t PeekInput(std::uint8_t& byte, std::int32_t n);
  std::int32_t ReadInputChar(std::uint8_t& byte);
  // For a reader that looks at many bytes at a time (one lock, not one per
  // byte): copies up to max of the bytes that ReadInputChar would take next,
  // without taking them, and returns how many; TakeWaitingInput then takes
  // the first n of them, as n calls of ReadInputChar would.
  std::int32_t CopyWaitingInput(std::uint8_t* out, std::int32_t max);
  void TakeWaitingInput(std::int32_t n);
  // Both at once: takes up to max waiting bytes into out; how many.
  std::int32_t TakeInputChars(std::uint8_t* out, std::int32_t max);
  std::int32_t WriteChar(std::uint8_t byte) { return WriteBlock(&byte, 1); }
  std::int32_t WriteBlock(const std::uint8_t* bytes, std::int32_t count);
  std::int32_t InputUsed();
  std::int32_t InputFree();
  std::int32_t OutputUsed();
  std::int32_t OutputFree();
  // Whether what the driver was given has left the line too (its queue and
  // the transmitter are empty); a device layer that cannot tell says so.
  virtual bool DeviceOutputDrained() { return true; }
  std::int32_t PurgeOutput() { return PurgeDevice(0); }
  std::int32_t PurgeInput();
  // New device queue sizes for the open device: 0 or a negated system error.
  std::int32_t SetDeviceQueueSizes(std::int32_t in_size, std::int32_t out_size);
  void GetBufferSizes(std::int32_t& in_size, std::int32_t& out_size) const {
    in_size = in_size_;
    out_size = out_size_;
  }

  // ---- Triggers
  std::int32_t CreateTimerTrigger();
  std::int32_t CreateStatusTrigger(std::int32_t kind);
  // A data trigger for text (1 to 22 characters, else -5002); -5001 when no
  // handle is left.
  std::int32_t AddDataTrigger(const std::string& text, bool ignore_case);
  std::int32_t DeleteTrigger(std::int32_t handle);
  std::int32_t ArmTimerTrigger(std::int32_t handle, std::int32_t ticks, bool activate);
  std::int32_t TimerTicksLeft(std::int32_t handle, std::int32_t& ticks);
  std::int32_t ArmStatusTrigger(std::int32_t handle, std::int32_t value, bool activate);
  void SetAvailThreshold(std::int32_t count);
  std::int32_t AvailThreshold();
  void ClearTriggers();
  void SnapshotTriggers(TriggerSnapshot& snapshot);
  void ReloadTriggers(const TriggerSnapshot& snapshot);

  // ---- Handlers
  void AddWindowHandler(platform::WindowHandle window);
  void AddProcHandler(TTriggerProc proc);
  void AddMethodHandler(const TTriggerMethod& method, bool synchronize);
  void RemoveWindowHandler(platform::WindowHandle window);
  // Where a device failure is told (kMsgDeviceFailed), so that the owner can
  // close a port whose threads have all stopped; None: nowhere.
  void SetFailureWindow(platform::WindowHandle window);
  // A worker thread has failed, so all of them are stopping or have stopped.
  bool DeviceFailed() const { return device_failed_; }
  void RemoveProcHandler(TTriggerProc proc);
  void RemoveMethodHandler(const TTriggerMethod& method);
  virtual void RecomputeHandlerFlags(std::int32_t mode);
  bool HandlersRunning() const { return handlers_.Running(); }
  bool ClosePending() const { return close_pending_.load(); }

  std::int32_t SetUserSlot(void* pointer, std::int32_t index);
  std::int32_t GetUserSlot(void*& pointer, std::int32_t index);

  // ---- Trace and dispatch log
  std::int32_t StartTrace(std::int32_t size);
  std::int32_t ClearTrace();
  void StopTrace();
  void ResumeTrace();
  void PauseTrace();
  bool Tracing() const { return trace_.On(); }
  void AddTraceEntry(char kind, std::uint8_t c) { trace_.Add(kind, c); }
  void StartLog(std::int32_t limit);
  void ClearLog();
  void StopLog();
  void ResumeLog();
  void PauseLog();
  bool Logging() const { return log_.On(); }
  void AddLogEntry(std::uint8_t kind, std::uint16_t sub_kind, const std::uint8_t* data,
                   std::uint32_t size, std::uint32_t number) {
    log_.Add(kind, sub_kind, data, size, number);
  }
  void AddLogEntry(std::uint8_t kind, std::uint16_t sub_kind, std::uint32_t number) {
    AddLogEntry(kind, sub_kind, nullptr, 0, number);
  }
  TIOQueue& LogQueue() { return log_.Queue(); }
  // Write the recorded trace or log as a text file: 0 or the negated error number.
  std::int32_t WriteTrace(const std::string& file_name, bool append, bool in_hex, bool all_hex);
  std::int32_t WriteLog(const std::string& file_name, bool append, bool in_hex, bool all_hex);

  // ---- Threads
  // Lets the device's threads run once.
  std::int32_t Yield() { return YieldDevice(); }
  std::int32_t RunningThreads() const { return running_threads_.load(); }
  virtual void SetPriorityBoost(std::uint8_t boost);

  // Translates legacy rate codes to bits per second.
  static std::int32_t BitsPerSecond(std::int32_t baud);
  // The bits one character takes on the line: a start bit, the data bits,
  // parity, and one or two stop bits (1.5 counts as 2).
  static std::int32_t BitsPerCharacter(const TDeviceControlBlock& dcb);

 protected:
  // ---- The device layer's operations
  virtual std::int32_t DeviceEscape(std::int32_t function) = 0;  // a TEscapeFunction
  virtual std::int32_t PurgeDevice(std::int32_t queue) = 0;      // 0 output, 1 input
  virtual std::uint32_t ReadDeviceErrors(TDeviceStatus& status) = 0;
  virtual void ReportDeviceError(std::int32_t code) = 0;
  virtual std::int32_t GetDeviceState(TDeviceControlBlock& dcb) = 0;
  virtual std::int32_t TakeInput(std::uint8_t* buffer, std::int32_t count) = 0;
  virtual std::int32_t SetDeviceState(const TDeviceControlBlock& dcb) = 0;
  virtual std::int32_t PutOutput(const std::uint8_t* buffer, std::int32_t count) = 0;
  virtual bool ReservedQuery(std::int32_t& value) = 0;
  virtual bool SetupDevice(std::int32_t in_size, std::int32_t out_size) = 0;
  virtual void ReleasePort();
  virtual void StartThreads() = 0;
  virtual void StopThreads() = 0;
  virtual std::int32_t OutputPending() = 0;
  // Bytes the device layer took from the send ring and has not yet handed to
  // the driver: still output on its way, though no longer in the ring.
  virtual std::int32_t OutputInFlight() { return 0; }
  virtual std::int32_t QueuedInput() { return 0; }
  // The dispatch thread's wait for work: returns when InputQueue has an item
  // or after ms. A device layer may read the device itself meanwhile.
  virtual void WaitForInput(std::uint32_t ms) { input_queue_.WaitForItem(ms); }
  // How many more received bytes it takes before a trigger can fire: more
  // than one only while the avail threshold alone waits for input (no data
  // trigger) and the ring holds less than it asks for. A device layer may
  // hold input back until that many bytes are there.
  std::int32_t InputBeforeAnyTrigger();
  // A non-negative handle, or a negated system error.
  virtual std::int32_t OpenDevice(const std::string& name, std::int32_t in_size,
                                  std::int32_t out_size) = 0;
  virtual void CloseDevice() = 0;
  virtual std::int32_t YieldDevice() = 0;
  // The line-state bits of the modem status: CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80.
  virtual std::uint8_t DeviceModemStatus() = 0;
  virtual void DeviceBreak(bool on) = 0;

  // ---- For device layers
  // Creates and starts the dispatch thread; the device layer's StartThreads
  // calls it in its place among the worker threads.
  void CreateDispatchThread();
  // Stores a worker thread of the device layer, counts it in and starts it.
  TQorDispatcherThread* AdoptThread(std::unique_ptr<TQorDispatcherThread>& slot,
                                    std::unique_ptr<TQorDispatcherThread> thread);
  // Waits for a worker thread to end, handling this thread's messages, at most
  // ms; true when it has gone. A thread never waits for itself. A thread whose
  // start has not yet attached its handle has not gone.
  bool WaitThreadGone(std::unique_ptr<TQorDispatcherThread>& slot, std::uint32_t ms);
  // The thread's last act: reports its code, forgets it, counts it off.
  void ThreadGone(TQorDispatcherThread* thread, std::int32_t code);
  // A worker thread's first act: acknowledges its start.
  void ThreadStarted();

  // An output-free or output-used trigger is armed: a device layer wakes the
  // dispatch thread when output room appears, so that it fires without
  // waiting for input or the next periodic check. Call without send_lock_.
  bool OutputTriggerArmed();

  // InputQueue work shared by device layers (receive_input.cpp).
  // Moves up to count queued bytes into buffer, stopping at a status buffer.
  std::int32_t TakeQueuedInput(std::uint8_t* buffer, std::int32_t count);
  // Bytes queued ahead of the first status buffer, not yet taken.
  std::int32_t QueuedDataBytes();

  platform::CriticalSection state_lock_;
  platform::CriticalSection send_lock_;
  platform::CriticalSection recv_lock_;

  TIOQueue input_queue_;
  platform::Event ack_event_{false, false};
  std::atomic<bool> kill_requested_{false};
  std::atomic<bool> threads_started_{false};
  std::atomic<bool> device_open_{false};
  std::int32_t in_size_ = 0;
  std::int32_t out_size_ = 0;
  TByteRing send_ring_;  // SendRing, OutSize bytes; under send_lock_
  // Worker threads, each cleared when it ends (under state_lock_).
  std::unique_ptr<TQorDispatcherThread> read_thread_;
  std::unique_ptr<TQorDispatcherThread> dispatch_thread_;
  std::unique_ptr<TQorDispatcherThread> write_thread_;
  std::unique_ptr<TQorDispatcherThread> status_thread_;
  std::uint8_t priority_boost_ = 0;
  bool rs485_mode_ = false;
  TDeviceStatus device_status_;  // under state_lock_

  // Priority of a worker thread: normal plus the boost (plus one more for the
  // write thread in RS-485 mode).
  platform::Priority BoostedPriority(std::int32_t extra) const;

 private:
  friend class TDispThread;
  friend class TNoticeRound;

  // Dispatch thread work (dispatch_thread.cpp).
  void DispatchLoop();
  void ProcessInputItem();
  void RunStatusTriggerLoop();
  // Moves queued input into RecvRing (receive_input.cpp); true when the ring
  // was full, so that nothing could move until a reader makes room.
  bool FillRecvRing();

  // Line control (line_control.cpp).
  void UpdateModemChanges();
  void RefreshLineErrors();
  void WaitOutputDrained();
  std::int32_t WriteControlBlock(TDeviceControlBlock& dcb);
  // OutputUsed and OutputFree from one look at the device (send_output.cpp).
  void OutputCounts(std::int32_t& used, std::int32_t& free);

  // Trigger checks (trigger_checks.cpp).
  bool CheckRecvTriggers();
  bool CheckStatusTriggers();
  bool CheckTimerTriggers();
  void CheckTimersAndStatus();
  void ResetStatusHits();
  // Tells every handler (handler_ops.cpp); false when a handler closed the
  // port, or an avail notice was not read up.
  bool NotifyHandlers(std::uint32_t msg, std::uintptr_t wParam, std::uint16_t low_word);

  // The dispatch thread's wait for input (dispatch_wait.cpp): how long it
  // may be, and its end.
  std::uint32_t BeginDispatchWait();
  void EndDispatchWait();
  // Under state_lock_: a change the dispatch thread must look at by due_ms
  // (the millisecond clock); wakes it if its wait would end later.
  void LookBy(std::uint32_t due_ms);

  // Bytes a reader has not yet taken: unread, less what the handler of the
  // running notice read; call with recv_lock_ held.
  std::int32_t WaitingLocked() const {
    return recv_ring_.Used() - (in_avail_call_ ? take_count_ : 0);
  }

  TQorBaseComponent* owner_;
  std::int32_t handle_ = -1;
  std::string device_name_;

  // Receive ring, under recv_lock_. Inside a notice (in_avail_call_) reads
  // count take_count_ up instead of moving the tail; the notice's end takes
  // as many bytes as the handler that read most (max_taken_).
  TByteRing recv_ring_;
  bool in_avail_call_ = false;
  std::int32_t take_count_ = 0;
  std::int32_t max_taken_ = 0;

  // Line state, under state_lock_.
  TDeviceControlBlock dcb_;
  std::int32_t current_baud_ = 0;
  std::uint32_t line_error_bits_ = 0;
  std::uint8_t modem_bits_ = 0;
  bool ring_seen_ = false;
  bool dtr_state_ = false;
  bool rts_state_ = false;
  bool dtr_by_flow_ = false;
  bool rts_by_flow_ = false;
  std::uint32_t option_bits_ = 0;
  std::atomic<bool> sent_flag_{false};
  std::uint32_t current_event_ = 0;  // dispatch thread only

  // Triggers, under state_lock_; the scan positions in the ring under recv_lock_.
  TTriggerTable triggers_;
  std::int32_t scan_pos_ = 0;
  std::uint32_t input_purges_ = 0;  // PurgeInputs so far
  std::int32_t avail_notified_at_ = 0;
  // The dispatch thread waits beyond its periodic check, until wait_end_ms_;
  // both under state_lock_.
  bool long_wait_ = false;
  std::uint32_t wait_end_ms_ = 0;

  THandlerList handlers_;
  platform::WindowHandle failure_window_ = platform::WindowHandle::None;  // under state_lock_
  std::atomic<bool> device_failed_{false};
  std::atomic<bool> close_pending_{false};
  std::atomic<bool> release_on_dispatch_exit_{false};

  std::array<void*, 3> user_slots_{};  // under state_lock_

  // Threads.
  std::atomic<std::int32_t> running_threads_{0};
  platform::Event threads_gone_{true, true};  // set while no worker thread runs
  std::vector<std::unique_ptr<TQorDispatcherThread>> retired_threads_;  // under state_lock_

  TTraceRecorder trace_;
  TDispatchLog log_;
};

}  // namespace qor
