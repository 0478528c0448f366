// Reading: the receive ring, filled from InputQueue by the dispatch thread and
// read by the handlers. Inside a notice a handler's reads only count up
// (take_count_), so that every handler of the notice reads the same bytes;
// the notice's end takes them (handler_ops.cpp).
#include <algorithm>

#include "comm/dispatcher/base_dispatcher.hpp"
#include "comm/errors/error_codes.hpp"

namespace qor {

using platform::Locker;

namespace {
constexpr char kRingFullText[] = "Dispatch buffer full.";
}  // namespace

bool TQorBaseDispatcher::HasInput() {
  Locker lock(recv_lock_);
  return WaitingLocked() > 0;
}

std::int32_t TQorBaseDispatcher::InputUsed() {
  Locker lock(recv_lock_);
  return WaitingLocked();
}

std::int32_t TQorBaseDispatcher::InputFree() {
  Locker lock(recv_lock_);
  return kRecvRingSize - WaitingLocked();
}

std::int32_t TQorBaseDispatcher::PeekInput(std::uint8_t& byte, std::int32_t n) {
  Locker lock(recv_lock_);
  if (n < 1 || recv_ring_.Used() < n) return ecBufferEmpty;
  byte = recv_ring_.Peek(n - 1);
  return 0;
}

std::int32_t TQorBaseDispatcher::ReadInputChar(std::uint8_t& byte) {
  Locker lock(recv_lock_);
  if (WaitingLocked() == 0) return ecBufferEmpty;
  if (in_avail_call_) {
    byte = recv_ring_.Peek(take_count_++);
  } else {
    byte = recv_ring_.Peek(0);
    recv_ring_.Drop(1);
  }
  if (trace_.On()) trace_.Add('R', byte);
  return 0;
}

std::int32_t TQorBaseDispatcher::CopyWaitingInput(std::uint8_t* out, std::int32_t max) {
  Locker lock(recv_lock_);
  const std::int32_t n = std::min(max, WaitingLocked());
  if (n <= 0) return 0;
  recv_ring_.Copy(in_avail_call_ ? take_count_ : 0, out, n);
  return n;
}

void TQorBaseDispatcher::TakeWaitingInput(std::int32_t n) {
  Locker lock(recv_lock_);
  n = std::min(n, WaitingLocked());
  if (n <= 0) return;
  const std::int32_t from = in_avail_call_ ? take_count_ : 0;
  if (trace_.On()) {
    for (std::int32_t i = 0; i < n; ++i) trace_.Add('R', recv_ring_.Peek(from + i));
  }
  if (in_avail_call_) {
    take_count_ += n;
  } else {
    recv_ring_.Drop(n);
  }
}

std::int32_t TQorBaseDispatcher::TakeInputChars(std::uint8_t* out, std::int32_t max) {
  Locker lock(recv_lock_);  // recursive: the two steps see the same bytes
  const std::int32_t n = CopyWaitingInput(out, max);
  TakeWaitingInput(n);
  return n;
}

std::int32_t TQorBaseDispatcher::PurgeInput() {
  Locker lock(recv_lock_);
  const std::int32_t result = PurgeDevice(1);
  // Inside a notification too the bytes go at once: counting them as taken
  // at its end left them readable (and announced by HasInput) for the rest
  // of it, and with a full ring HasInput said yes while nothing could be read.
  // What the handlers read so far is gone with the rest.
  recv_ring_.DropAll();
  take_count_ = 0;
  max_taken_ = 0;
  // Nor may a data trigger match them: bytes the trigger scan has not reached
  // yet are skipped, also by a scan that this purge interrupts (a handler's).
  scan_pos_ = recv_ring_.Head();
  ++input_purges_;
  Locker state(state_lock_);
  triggers_.ResetDataCursors();
  return result;
}

bool TQorBaseDispatcher::FillRecvRing() {
  Locker lock(recv_lock_);
  if (recv_ring_.Capacity() == 0) return false;
  if (recv_ring_.Full()) {
    AddLogEntry(dlkDispatch, dlsStatus, reinterpret_cast<const std::uint8_t*>(kRingFullText),
                sizeof kRingFullText - 1, 0);
    return true;
  }
  const std::int32_t n = QueuedInput();
  {
    Locker state(state_lock_);
    device_status_.InQueue = static_cast<std::uint32_t>(n);
  }
  if (n <= 0) return false;

  // At most two copies: up to the ring's end, then from its start.
  std::int32_t left = std::min(recv_ring_.Free(), n);
  while (left > 0) {
    const std::int32_t want = std::min(left, recv_ring_.ContiguousFree());
    std::uint8_t* const at = recv_ring_.HeadSpan();
    std::int32_t got = TakeInput(at, want);
    if (got < 0) {
      got = 0;
      ReportDeviceError(-1);
    }
    AddLogEntry(dlkDispatch, dlsReadCom, at, static_cast<std::uint32_t>(got),
                static_cast<std::uint32_t>(got));
    recv_ring_.Commit(got);
    // New bytes are news even when the head went once round the ring and
    // stands where the last notification left it.
    if (got > 0) avail_notified_at_ = -1;
    if (got < want) break;
    left -= got;
  }
  return false;
}

std::int32_t TQorBaseDispatcher::TakeQueuedInput(std::uint8_t* buffer, std::int32_t count) {
  // A status event waits for the dispatch thread before any later data.
  return count <= 0 ? 0
                    : static_cast<std::int32_t>(
                          input_queue_.TakeLeadingData(buffer, static_cast<std::uint32_t>(count)));
}

std::int32_t TQorBaseDispatcher::QueuedDataBytes() {
  return static_cast<std::int32_t>(input_queue_.LeadingDataBytes());
}

}  // namespace qor
