// Creating, opening, closing and destroying a dispatcher; the user slots.
#include "comm/dispatcher/base_dispatcher.hpp"

#include <cerrno>

#include "comm/dispatcher/dispatcher_registry.hpp"
#include "comm/errors/error_codes.hpp"

namespace qor {

using platform::Locker;

TQorBaseDispatcher::TQorBaseDispatcher(TQorBaseComponent* owner) : owner_(owner) {
  handle_ = DispatcherRegistry::Register(this);
}

TQorBaseDispatcher::~TQorBaseDispatcher() { DispatcherRegistry::Unregister(handle_); }

// ---------------------------------------------------------------- open, close

std::int32_t TQorBaseDispatcher::OpenPort(const std::string& device_name, std::int32_t baud,
                                          std::uint8_t parity, std::uint8_t data_bits,
                                          std::uint8_t stop_bits, std::int32_t in_size,
                                          std::int32_t out_size, std::uint32_t options) {
  {
    Locker lock(state_lock_);
    ring_seen_ = false;
  }
  // Cleared before any thread starts, so a flush acknowledgement left from an earlier open is not
  // taken for a new one.
  ack_event_.Reset();

  errno = 0;
  const std::int32_t opened = OpenDevice(device_name, in_size, out_size);
  if (opened < 0) {
    // device_open_ is still false here, so ClosePort skips the purge and the device close and only
    // releases what exists.
    ClosePort();
    return opened == ecInsufficientMemory ? ecInsufficientMemory : opened;
  }
  // Set before SetupDevice, so that a failure from here on also closes the device in ClosePort.
  device_open_ = true;
  errno = 0;
  if (!SetupDevice(in_size, out_size)) {
    // With errno still 0 the device layer gave no system error, and ecAccessDenied is returned
    // instead.
    const std::int32_t error = errno != 0 ? -errno : ecAccessDenied;
    ClosePort();
    return error;
  }

  {
    Locker lock(recv_lock_);
    // The receive ring always has kRecvRingSize (8192) bytes whatever in_size asks for; the send
    // ring takes out_size.
    recv_ring_.Allocate(kRecvRingSize);
    take_count_ = 0;
  }
  {
    Locker lock(send_lock_);
    send_ring_.Allocate(out_size);
  }
  {
    Locker lock(state_lock_);
    in_size_ = in_size;
    out_size_ = out_size;
    line_error_bits_ = 0;
    rs485_mode_ = false;
    GetDeviceState(dcb_);
  }
  sent_flag_ = false;
  close_pending_ = false;

  // Under flow control the line is left to the flow settings; otherwise it is driven to the level
  // the option bit asks for.
  if ((options & kOpenDtrByFlow) != 0) {
    Locker lock(state_lock_);
    dtr_by_flow_ = true;
  } else {
    {
      Locker lock(state_lock_);
      dtr_by_flow_ = false;
    }
    SetDtr((options & kOpenDtrOn) != 0);
  }
  if ((options & kOpenRtsByFlow) != 0) {
    Locker lock(state_lock_);
    rts_by_flow_ = true;
  } else {
    {
      Locker lock(state_lock_);
      rts_by_flow_ = false;
    }
    SetRts((options & kOpenRtsOn) != 0);
  }

  ClearTriggers();
  {
    Locker lock(recv_lock_);
    recv_ring_.Reset();
    scan_pos_ = 0;
    avail_notified_at_ = 0;
    in_avail_call_ = false;
  }
  ResetStatusHits();
  {
    Locker lock(state_lock_);
    modem_bits_ = 0;
  }
  ReadModemBits(0xF0);
  {
    Locker lock(state_lock_);
    current_baud_ = 115200;
  }

  const std::int32_t line = SetLineParams(baud, parity, data_bits, stop_bits);
  if (line < 0) {
    ClosePort();
    return line;
  }
  RefreshLineErrors();
  StopTrace();
  StopLog();
  log_.RestartClock();

  // Threads start last, once the rings, triggers and line state they use are in place.
  StartThreads();
  return 0;
}

std::int32_t TQorBaseDispatcher::SetDeviceQueueSizes(std::int32_t in_size, std::int32_t out_size) {
  errno = 0;
  // Gives 0 on success, else the negated errno, or ecAccessDenied when errno stayed 0.
  if (SetupDevice(in_size, out_size)) return 0;
  return errno != 0 ? -errno : ecAccessDenied;
}

void TQorBaseDispatcher::ClosePort() {
  if (device_open_) {
    PurgeOutput();
    PurgeInput();
    CloseDevice();
    device_open_ = false;
  }
  // While handlers run, stopping the threads and freeing the rings waits: close_pending_ marks the
  // release as still owed.
  if (handlers_.Running()) {
    close_pending_ = true;
  } else {
    ReleasePort();
  }
}

void TQorBaseDispatcher::ReleasePort() {
  release_on_dispatch_exit_ = false;
  if (threads_started_) StopThreads();
  {
    Locker lock(send_lock_);
    send_ring_.Release();
  }
  Locker lock(recv_lock_);
  recv_ring_.Release();
}

void TQorBaseDispatcher::Shutdown() {
  // A close left pending by running handlers only needs its release; otherwise the full close runs
  // first.
  if (close_pending_) {
    ReleasePort();
  } else {
    ClosePort();
  }
  // A quit message stays queued for the loop above; after it, wait without
  // handling messages.
  bool pumping = true;
  while (running_threads_ > 0) {
    if (pumping) {
      // Each wait lasts at most 100 ms before running_threads_ is checked again; once WaitPumping
      // reports Quit, later waits stop handling messages.
      pumping = platform::WaitPumping(threads_gone_, 100) != platform::PumpWaitResult::Quit;
    } else {
      threads_gone_.WaitFor(100);
    }
  }
  // The thread objects are moved out under state_lock_ and destroyed outside it, so their joins do
  // not hold the lock.
  std::vector<std::unique_ptr<TQorDispatcherThread>> ended;
  {
    Locker lock(state_lock_);
    ended.swap(retired_threads_);
    for (auto* slot : {&read_thread_, &dispatch_thread_, &write_thread_, &status_thread_}) {
      if (*slot) ended.push_back(std::move(*slot));
    }
  }
  ended.clear();  // joins: every body has returned or is returning
}

std::int32_t TQorBaseDispatcher::SetUserSlot(void* pointer, std::int32_t index) {
  // Slots are numbered 1 to 3 and stored at index minus one: index 2 goes to user_slots_[1], while
  // 0 or 4 returns ecBadArgument.
  if (index < 1 || index > 3) return ecBadArgument;
  Locker lock(state_lock_);
  user_slots_[static_cast<std::size_t>(index - 1)] = pointer;
  return 0;
}

std::int32_t TQorBaseDispatcher::GetUserSlot(void*& pointer, std::int32_t index) {
  if (index < 1 || index > 3) return ecBadArgument;
  Locker lock(state_lock_);
  pointer = user_slots_[static_cast<std::size_t>(index - 1)];
  return 0;
}

}  // namespace qor
