/*
 * Judges a line's pace from its reads. FollowSettings drops the evidence whenever SetByteTime
 * changes the byte time, Note grows a window of reads and decides the pace, and HoldFor turns a
 * proven pace into a sleep length.
 */
#include "comm/device/line_pace.hpp"

namespace qor::device {

void TLinePace::FollowSettings() {
  const std::uint64_t now_byte_ns = byte_ns_.load();
  if (now_byte_ns == seen_byte_ns_) return;
  seen_byte_ns_ = now_byte_ns;
  window_open_ = false;
  pace_ = EPace::kUnknown;
}

void TLinePace::Note(std::uint64_t now_ns, std::size_t bytes) {
  FollowSettings();
  bytes_noted_ += bytes;
  if (bytes == 0 || seen_byte_ns_ == 0 || pace_ == EPace::kFaster) return;
  if (!window_open_ || now_ns - last_read_ >= kQuietNs) {
    window_open_ = true;
    window_start_ = now_ns;
    window_bytes_ = 0;
    last_read_ = now_ns;
    return;
  }
  last_read_ = now_ns;
  window_bytes_ += bytes;
  const std::uint64_t elapsed = now_ns - window_start_;
  const std::uint64_t line_time = window_bytes_ * seen_byte_ns_;
  // Example at 1 ms a byte: 50 bytes over 25 ms need 50 ms, more than 25 + 20, so the line is
  // faster. 10 bytes over 25 ms need 10 ms, and 40 ≥ 25 gives at its rate.
  if (line_time > elapsed + kBurstNs) {
    pace_ = EPace::kFaster;
  } else if (elapsed >= kSpanNs && line_time * 4 >= elapsed) {
    pace_ = EPace::kAtItsRate;
  }
}

std::uint64_t TLinePace::HoldFor(std::size_t bytes) {
  FollowSettings();
  return pace_ == EPace::kAtItsRate ? bytes * seen_byte_ns_ : 0;
}

}  // namespace qor::device
