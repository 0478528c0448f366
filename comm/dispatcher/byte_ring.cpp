/*
 * Out-of-line bodies of the byte ring: allocation and release, and the copies into and out of it.
 * A transfer that crosses the ring's end is split into at most two memcpy runs, and Advance wraps
 * the index between them.
 */
#include "comm/dispatcher/byte_ring.hpp"

#include <algorithm>
#include <cstring>

namespace qor {

void TByteRing::Allocate(std::int32_t capacity) {
  capacity_ = std::max(capacity, 0);
  bytes_.assign(static_cast<std::size_t>(capacity_), 0);
  Reset();
}

void TByteRing::Release() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  capacity_ = 0;
  Reset();
}

// Each run stops at the ring's end. For example, with capacity 8, tail 6, offset 0 and n 4, two
// bytes are copied from index 6, then two from index 0.
void TByteRing::Copy(std::int32_t offset, std::uint8_t* out, std::int32_t n) const {
  std::int32_t at = Advance(tail_, offset);
  for (std::int32_t done = 0; done < n;) {
    const std::int32_t run = std::min(n - done, capacity_ - at);
    std::memcpy(out + done, bytes_.data() + at, static_cast<std::size_t>(run));
    done += run;
    at = Advance(at, run);
  }
}

std::int32_t TByteRing::Take(std::uint8_t* out, std::int32_t max) {
  const std::int32_t n = std::min(max, Used());
  if (n <= 0) return 0;
  Copy(0, out, n);
  Drop(n);
  return n;
}

std::int32_t TByteRing::ContiguousFree() const {
  if (full_) return 0;
  // When the head is behind the tail, only the gap up to the tail is free. Otherwise the span runs
  // to the ring's end, and any wrapped room needs a second call after Commit.
  return head_ < tail_ ? tail_ - head_ : capacity_ - head_;
}

void TByteRing::Put(const std::uint8_t* bytes, std::int32_t n) {
  for (std::int32_t done = 0; done < n;) {
    const std::int32_t run = std::min(n - done, capacity_ - head_);
    std::memcpy(bytes_.data() + head_, bytes + done, static_cast<std::size_t>(run));
    done += run;
    Commit(run);
  }
}

void TByteRing::PutOverwriting(const std::uint8_t* bytes, std::int32_t n) {
  if (capacity_ == 0 || n <= 0) return;
  if (n > capacity_) {
    bytes += n - capacity_;
    n = capacity_;
  }
  // Drop ignores counts of zero or less, so nothing is dropped when Free() already covers n. For
  // example, with capacity 10, 8 used and n 5, Free is 2 and 3 bytes are dropped.
  Drop(n - Free());
  Put(bytes, n);
}

}  // namespace qor
