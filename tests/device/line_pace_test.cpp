// Telling a line that runs at its rate from one that passes bytes faster.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "comm/device/line_pace.hpp"

namespace qor::testing {
namespace {

using device::TLinePace;

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kByteNs = 86'805;  // 115200 baud, 10 bits a byte

struct Read {
  std::uint64_t at_ms;
  std::size_t bytes;
};

// Reads of `bytes` every `every_ms` from `from_ms` on, `count` of them.
std::vector<Read> Steady(std::uint64_t from_ms, std::uint64_t every_ms, std::size_t bytes,
                         int count) {
  std::vector<Read> reads;
  for (int i = 0; i < count; ++i) reads.push_back({from_ms + every_ms * i, bytes});
  return reads;
}

std::uint64_t HoldAfter(const std::vector<Read>& reads, std::size_t wanted = 100) {
  TLinePace pace;
  pace.SetByteTime(kByteNs);
  for (const Read& r : reads) pace.Note(r.at_ms * kMs, r.bytes);
  return pace.HoldFor(wanted);
}

TEST(LinePace, HoldsOnlyWhereBytesHaveShownTheirByteTime) {
  struct Case {
    const char* what;
    std::vector<Read> reads;
    bool holds;
  };
  std::vector<Case> cases = {
      {"nothing read yet", {}, false},
      {"a paced line, 64 bytes per 5.5 ms", Steady(0, 6, 64, 20), true},
      {"a USB adapter: 184 bytes every 16 ms", Steady(0, 16, 184, 10), true},
      {"a pty: 1029 bytes per millisecond", Steady(0, 1, 1029, 20), false},
      {"too short a window to tell", Steady(0, 6, 64, 3), false},
      {"a quiet line: 10 bytes every 50 ms", Steady(0, 50, 10, 20), false},
  };
  // A backlog read after a quiet spell says nothing of the rate.
  std::vector<Read> backlog = Steady(0, 6, 64, 10);
  backlog.push_back({500, 8000});
  for (const Read& r : Steady(506, 6, 64, 10)) backlog.push_back(r);
  cases.push_back({"a backlog after a quiet spell", backlog, true});
  // Once a line has passed bytes too fast it stays fast, whatever follows.
  std::vector<Read> burst = Steady(0, 6, 64, 10);
  burst.push_back({61, 2000});
  for (const Read& r : Steady(67, 6, 64, 20)) burst.push_back(r);
  cases.push_back({"a burst beyond the rate", burst, false});
  for (const Case& c : cases) {
    EXPECT_EQ(HoldAfter(c.reads) > 0, c.holds) << c.what;
  }
}

TEST(LinePace, HoldIsTheBytesTimesTheByteTimeAndNewSettingsStartAfresh) {
  TLinePace pace;
  pace.SetByteTime(kByteNs);
  for (const Read& r : Steady(0, 6, 64, 20)) pace.Note(r.at_ms * kMs, r.bytes);
  EXPECT_EQ(pace.HoldFor(1029), 1029 * kByteNs);
  EXPECT_EQ(pace.BytesNoted(), 20u * 64);
  // Another rate: what was shown at the old one no longer counts.
  pace.SetByteTime(kByteNs / 8);
  EXPECT_EQ(pace.HoldFor(1029), 0u);
  // Nor does a rate unknown ever hold.
  pace.SetByteTime(0);
  for (const Read& r : Steady(200, 6, 64, 20)) pace.Note(r.at_ms * kMs, r.bytes);
  EXPECT_EQ(pace.HoldFor(1029), 0u);
}

}  // namespace
}  // namespace qor::testing
