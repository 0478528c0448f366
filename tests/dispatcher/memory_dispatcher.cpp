/*
 * Stands in for the serial device under the dispatcher, in memory. Feed queues input for the
 * dispatch thread; PutOutput fills the send ring, and DrainOutput moves it into a written string
 * that Written and TakeWritten read. The escape, state, error and purge calls keep their effects
 * in fields. The send ring is guarded by send_lock_, and written_ and dcb_ by device_mutex_.
 * StartThreads starts only the dispatch thread, which CloseDevice stops.
 */
#include "tests/dispatcher/memory_dispatcher.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace qor::testing {

void TMemoryDispatcher::Feed(const std::string& bytes) {
  // In 256-byte pieces queued as one step, as the read thread queues one read.
  std::vector<std::unique_ptr<TIOBuffer>> pieces;
  for (std::size_t at = 0; at < bytes.size(); at += 256) {
    // The last piece holds the remainder: 600 bytes give pieces of 256, 256 and 88.
    const std::size_t n = std::min<std::size_t>(256, bytes.size() - at);
    auto buffer = std::make_unique<TDataBuffer>(256);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, buffer->Data.begin());
    buffer->Used = static_cast<std::uint32_t>(n);
    pieces.push_back(std::move(buffer));
  }
  input_queue_.PushAll(pieces);
}

void TMemoryDispatcher::DrainOutput() {
  std::uint8_t chunk[256];
  // Held for the whole drain, with device_mutex_ taken inside it, so the lock order is send_lock_
  // then device_mutex_.
  platform::Locker lock(send_lock_);
  for (;;) {
    const std::int32_t n = send_ring_.Take(chunk, sizeof chunk);
    if (n == 0) break;
    std::lock_guard device(device_mutex_);
    written_.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(n));
  }
}

std::string TMemoryDispatcher::Written() {
  std::lock_guard device(device_mutex_);
  return written_;
}

std::string TMemoryDispatcher::TakeWritten() {
  std::lock_guard device(device_mutex_);
  // Empties the string, so the next call returns only bytes written after this one.
  return std::exchange(written_, {});
}

std::int32_t TMemoryDispatcher::DeviceEscape(std::int32_t function) {
  if (function == efSetDtr) dtr_ = true;
  if (function == efClrDtr) dtr_ = false;
  return 0;
}

std::int32_t TMemoryDispatcher::PurgeDevice(std::int32_t queue) {
  // Queue 1 clears the queued input; any other value resets the send ring.
  if (queue == 1) {
    input_queue_.Clear();
  } else {
    platform::Locker lock(send_lock_);
    send_ring_.Reset();
  }
  return 0;
}

std::uint32_t TMemoryDispatcher::ReadDeviceErrors(TDeviceStatus& status) {
  // Errors are reported once: the next call returns zero unless new ones were set.
  status.Errors = pending_errors.exchange(0);
  status.OutQueue = static_cast<std::uint32_t>(OutputPending());
  return status.Errors;
}

std::int32_t TMemoryDispatcher::GetDeviceState(TDeviceControlBlock& dcb) {
  std::lock_guard device(device_mutex_);
  dcb = dcb_;
  return 0;
}

std::int32_t TMemoryDispatcher::SetDeviceState(const TDeviceControlBlock& dcb) {
  std::lock_guard device(device_mutex_);
  dcb_ = dcb;
  ++device_state_writes_;
  return 0;
}

std::int32_t TMemoryDispatcher::PutOutput(const std::uint8_t* buffer, std::int32_t count) {
  platform::Locker lock(send_lock_);
  send_ring_.Put(buffer, count);
  return count;
}

std::int32_t TMemoryDispatcher::OutputPending() {
  platform::Locker lock(send_lock_);
  return send_ring_.Used();
}

std::int32_t TMemoryDispatcher::OpenDevice(const std::string& name, std::int32_t, std::int32_t) {
  // Only the name "missing" fails to open.
  return name == "missing" ? -2 : 1;
}

void TMemoryDispatcher::StartThreads() {
  threads_started_ = true;
  // Cleared so that a start after a close does not end at once.
  kill_requested_ = false;
  CreateDispatchThread();
}

void TMemoryDispatcher::StopThreads() {
  if (threads_started_) CloseDevice();
}

void TMemoryDispatcher::CloseDevice() {
  // A nested call (the ending dispatch thread releasing the port) does nothing.
  if (closing_.exchange(true)) return;
  if (threads_started_) {
    kill_requested_ = true;
    input_queue_.Wake();  // at once, not at the end of the dispatch thread's wait
    // Waits a second time if the first wait ends with the thread still running.
    if (!WaitThreadGone(dispatch_thread_, 36 * 55)) WaitThreadGone(dispatch_thread_, 36 * 55);
  }
  // Reset so that a later close runs again.
  closing_ = false;
}

}  // namespace qor::testing
