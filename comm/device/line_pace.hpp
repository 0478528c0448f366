#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qor::device {

// Whether input comes at the line's declared rate, from what the reads got
// and when. A wait for the bytes a reader still needs can then be slept out
// by the clock (their count times the byte time) instead of waking at every
// piece the driver hands on; that is only worth it, and only harmless, where
// bytes really take their byte time: a pseudo-terminal or a bridge passes
// them faster than any rate it declares.
//
// Evidence is gathered over a window of reads that begins after the line was
// quiet for kQuietNs (what came during the quiet is not counted: it says
// nothing of the rate). More bytes than the window's time can carry, beyond
// kBurstNs of them, make the line fast until its settings change; a window
// of at least kSpanNs in which the bytes took a quarter of the time or more,
// and never too many, makes it slow.
//
// SetByteTime may come from any thread; Note and HoldFor from the one that
// reads (or under its lock).
class TLinePace {
 public:
  static constexpr std::uint64_t kQuietNs = 100'000'000;
  // What an adapter gathers before it sends on (USB serial: up to 16 ms).
  static constexpr std::uint64_t kBurstNs = 20'000'000;
  static constexpr std::uint64_t kSpanNs = 20'000'000;

  // 0: the rate is unknown, nothing is held. Forgets all evidence.
  void SetByteTime(std::uint64_t ns) { byte_ns_.store(ns); }
  // A read at now_ns got bytes (0: none).
  void Note(std::uint64_t now_ns, std::size_t bytes);
  // How long the line takes for this many bytes, when it has shown that it
  // runs at its rate; else 0.
  std::uint64_t HoldFor(std::size_t bytes);
  // All bytes noted so far.
  std::uint64_t BytesNoted() const { return bytes_noted_; }

 private:
  // Starts afresh when the settings changed since the last look.
  void FollowSettings();

  std::atomic<std::uint64_t> byte_ns_{0};
  std::uint64_t seen_byte_ns_ = 0;
  bool window_open_ = false;
  std::uint64_t window_start_ = 0;
  std::uint64_t last_read_ = 0;
  std::uint64_t window_bytes_ = 0;
  enum class EPace { kUnknown, kAtItsRate, kFaster };
  EPace pace_ = EPace::kUnknown;  // kFaster stays until the settings change
  std::uint64_t bytes_noted_ = 0;
};

}  // namespace qor::device
