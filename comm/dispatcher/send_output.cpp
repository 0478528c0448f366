// Writing: WriteBlock hands bytes to the device layer, which sends them at
// once or keeps them in SendRing for its writer; the output counts.
#include "comm/dispatcher/base_dispatcher.hpp"
#include "comm/errors/error_codes.hpp"

namespace qor {

using platform::Locker;

std::int32_t TQorBaseDispatcher::WriteBlock(const std::uint8_t* bytes, std::int32_t count) {
  if (count <= 0) return 0;
  std::int32_t result = 0;
  std::int32_t n = 0;
  {
    Locker lock(send_lock_);
    if (send_ring_.Capacity() == 0) return ecOutputTooSmall;  // released: no room at all
    // All or nothing: a block that does not fit is not queued at all.
    if (out_size_ - OutputPending() < count) return ecOutputTooSmall;
    n = PutOutput(bytes, count);
    if (n <= 0) {
      TDeviceStatus status;
      const std::uint32_t errors = ReadDeviceErrors(status);
      Locker state(state_lock_);
      line_error_bits_ = errors;
      result = ecCantPutBlock;
      n = -n;
    }
    sent_flag_ = true;
  }
  AddLogEntry(dlkDispatch, dlsWriteCom, bytes, static_cast<std::uint32_t>(n),
              static_cast<std::uint32_t>(n));
  if (trace_.On()) trace_.AddAll('T', bytes, n);
  return result;
}

std::int32_t TQorBaseDispatcher::OutputUsed() {
  std::int32_t used = 0, free = 0;
  OutputCounts(used, free);
  return used;
}

std::int32_t TQorBaseDispatcher::OutputFree() {
  std::int32_t used = 0, free = 0;
  OutputCounts(used, free);
  return free;
}

void TQorBaseDispatcher::OutputCounts(std::int32_t& used, std::int32_t& free) {
  Locker lock(send_lock_);
  RefreshLineErrors();
  const std::int32_t pending = OutputPending();
  // A block the write thread holds counts as used until the driver has it,
  // so that a wait for empty output (before a close, a line change or an
  // engine's end) does not end while the last bytes are still ours to lose.
  used = pending + OutputInFlight();
  free = out_size_ - pending;  // room in the ring
}

}  // namespace qor
