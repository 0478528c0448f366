// The dispatch thread: moves received data into the receive ring, runs the
// trigger checks and calls the handlers. Also the thread bookkeeping shared with
// the device layer's worker threads.
#include <algorithm>

#include "comm/dispatcher/base_dispatcher.hpp"
#include "comm/dispatcher/dispatcher_registry.hpp"
#include "comm/errors/check_result.hpp"
#include "comm/platform/clock.hpp"
#include "comm/platform/deadline.hpp"
#include "comm/platform/exception_display.hpp"

namespace qor {

using platform::Locker;

namespace {

constexpr std::uint32_t kThreadAckWaitMs = 3000;
// While the receive ring is full, data waits in InputQueue; pause between passes
// instead of spinning until a reader makes room.
constexpr std::uint32_t kRingFullPauseMs = 2;

}  // namespace

// ---------------------------------------------------------------- thread objects

TQorDispatcherThread::~TQorDispatcherThread() = default;

void TQorDispatcherThread::Start(platform::Priority priority,
                                 platform::CriticalSection& handle_lock) {
  auto thread = std::make_unique<platform::Thread>([this] { return Execute(); }, priority);
  Locker lock(handle_lock);
  thread_ = std::move(thread);
}

bool TQorDispatcherThread::RunSynchronized(std::uint32_t msg, std::uintptr_t wParam,
                                           std::intptr_t lParam, const TTriggerMethod& method) {
  return platform::RunInThread(platform::MainThreadQueue(), [&] {
    method.Code(method.Data, msg, wParam, lParam);
  });
}

class TDispThread final : public TQorDispatcherThread {
 public:
  using TQorDispatcherThread::TQorDispatcherThread;

 protected:
  int Execute() override {
    TQorBaseDispatcher& d = dispatcher_;
    d.ThreadStarted();
    try {
      d.DispatchLoop();
      d.ack_event_.Set();
    } catch (...) {
      platform::HandleCurrentException();
    }
    d.release_on_dispatch_exit_ = d.close_pending_ || d.kill_requested_;
    d.ThreadGone(this, 0);
    return 0;
  }
};

void TQorBaseDispatcher::ThreadStarted() { ack_event_.Set(); }

void TQorBaseDispatcher::ThreadGone(TQorDispatcherThread* thread, std::int32_t code) {
  if (code < 0) {
    try {
      CheckResult(owner_, code);
    } catch (...) {
      platform::HandleCurrentException();
    }
    // Every thread stops after a failure, timers and handlers included: an
    // engine waiting on this port would wait for ever unless its owner hears
    // of it and closes the port.
    device_failed_ = true;
    platform::WindowHandle window;
    {
      Locker lock(state_lock_);
      window = failure_window_;
    }
    if (window != platform::WindowHandle::None) {
      platform::PostMessage(window, kMsgDeviceFailed, static_cast<std::uintptr_t>(-code),
                            DispatcherRegistry::LParamFor(DispatcherHandle()));
    }
  }
  auto count_out = [this] {
    if (platform::InterlockedDecrement(running_threads_) == 0) {
      threads_started_ = false;
      threads_gone_.Set();
    }
  };
  bool release = false;
  {
    Locker lock(state_lock_);
    for (auto* slot : {&read_thread_, &dispatch_thread_, &write_thread_, &status_thread_}) {
      if (slot->get() != thread) continue;
      release = slot == &dispatch_thread_ && release_on_dispatch_exit_;
      retired_threads_.push_back(std::move(*slot));
    }
    // Retired and counted out in one step: a closer that finds the slot empty
    // takes the thread for gone, and must not find it still counted.
    if (!release) {
      count_out();
      return;
    }
  }
  // Counted out only after the release: Shutdown frees what it uses once the
  // count is zero.
  ReleasePort();
  release_on_dispatch_exit_ = false;
  Locker lock(state_lock_);
  count_out();
}

platform::Priority TQorBaseDispatcher::BoostedPriority(std::int32_t extra) const {
  const int level = static_cast<int>(platform::Priority::Normal) + priority_boost_ + extra;
  return static_cast<platform::Priority>(
      std::clamp(level, 0, static_cast<int>(platform::Priority::TimeCritical)));
}

void TQorBaseDispatcher::SetPriorityBoost(std::uint8_t boost) {
  Locker lock(state_lock_);
  if (boost == priority_boost_) return;
  priority_boost_ = boost;
  for (auto* slot : {&read_thread_, &dispatch_thread_, &status_thread_, &write_thread_}) {
    if (!*slot || (*slot)->Handle() == nullptr) continue;
    const bool rs485_writer = slot == &write_thread_ && rs485_mode_;
    (*slot)->Handle()->SetPriority(BoostedPriority(rs485_writer ? 1 : 0));
  }
}

TQorDispatcherThread* TQorBaseDispatcher::AdoptThread(
    std::unique_ptr<TQorDispatcherThread>& slot, std::unique_ptr<TQorDispatcherThread> thread) {
  TQorDispatcherThread* raw = nullptr;
  {
    Locker lock(state_lock_);
    slot = std::move(thread);
    raw = slot.get();
    // Counted in here, before it runs: a thread is never running uncounted,
    // and it needs no lock of its own at its start.
    platform::InterlockedIncrement(running_threads_);
    threads_gone_.Reset();
  }
  // Started outside state_lock_: creating a thread takes long enough that the
  // threads already running, which take that lock all the time, would sleep
  // on it.
  try {
    raw->Start(BoostedPriority(0), state_lock_);
  } catch (...) {
    Locker lock(state_lock_);
    slot.reset();  // never ran
    if (platform::InterlockedDecrement(running_threads_) == 0) threads_gone_.Set();
    throw;
  }
  ack_event_.WaitFor(kThreadAckWaitMs);
  return raw;
}

void TQorBaseDispatcher::CreateDispatchThread() {
  AdoptThread(dispatch_thread_, std::make_unique<TDispThread>(*this));
}

bool TQorBaseDispatcher::WaitThreadGone(std::unique_ptr<TQorDispatcherThread>& slot,
                                        std::uint32_t ms) {
  const platform::Deadline deadline(ms);
  platform::Thread* thread = nullptr;
  for (;;) {
    {
      Locker lock(state_lock_);
      if (!slot) return true;  // ThreadGone has retired it
      thread = slot->Handle();
    }
    if (thread != nullptr) break;
    // Still being started: its handle comes within microseconds.
    if (deadline.Expired()) return false;
    platform::Sleep(1);
  }
  if (thread->Id() == platform::CurrentThreadId()) return false;
  // The thread object stays alive (in its slot or among the retired) until
  // Shutdown, which runs in this thread.
  return platform::WaitPumping(*thread, deadline.RemainingMs()) ==
             platform::PumpWaitResult::Signaled ||
         !thread->IsRunning();
}

// ---------------------------------------------------------------- the dispatch loop

void TQorBaseDispatcher::DispatchLoop() {
  do {
    WaitForInput(BeginDispatchWait());
    EndDispatchWait();
    if (kill_requested_) break;
    ProcessInputItem();
    CheckTimersAndStatus();
  } while (!kill_requested_ && !close_pending_);
}

void TQorBaseDispatcher::RunStatusTriggerLoop() {
  while (CheckStatusTriggers()) {
    if (close_pending_) return;
  }
}

void TQorBaseDispatcher::ProcessInputItem() {
  const std::unique_ptr<TStatusBuffer> status = input_queue_.PopStatus();
  current_event_ = status ? status->Status : 0;
  if ((current_event_ & (kEvRing | kEvRingTe)) != 0) {
    Locker lock(state_lock_);
    ring_seen_ = true;
  }
  if ((current_event_ & (kEvCts | kEvDsr | kEvRlsd | kEvRing | kEvRingTe)) != 0) {
    UpdateModemChanges();
    if (!handlers_.Running()) {
      RunStatusTriggerLoop();
      if (close_pending_) return;
      ResetStatusHits();
    }
  }
  if ((current_event_ & (kEvBreak | kEvErr)) != 0) {
    RefreshLineErrors();
    if (!handlers_.Running()) {
      RunStatusTriggerLoop();
      if (close_pending_) return;
      ResetStatusHits();
    }
  }

  if (FillRecvRing()) platform::Sleep(kRingFullPauseMs);  // let readers make room

  if (!handlers_.Running()) {
    ReadModemBits(0xF0);
    RunStatusTriggerLoop();
    if (close_pending_) return;
    while (CheckRecvTriggers()) {
      if (close_pending_) return;
    }
  }
  bool hit_seen = false;
  {
    Locker lock(state_lock_);
    hit_seen = triggers_.StatusHitSeen();
  }
  if (hit_seen) ResetStatusHits();
}

}  // namespace qor
