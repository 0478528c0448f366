#include "protocols/kermit/kermit_start.hpp"

#include <algorithm>

#include "comm/comport/com_port.hpp"
#include "comm/platform/clock.hpp"
#include "comm/ticks.hpp"
#include "protocols/core/protocol_core.hpp"
#include "protocols/kermit/kermit_input.hpp"
#include "protocols/kermit/kermit_status.hpp"

namespace qor {

namespace {

// The first Send-Init's answer may take this long beyond the time the two
// packets take on the line.
constexpr std::int32_t kFirstInitWaitMs = 500;
// A Send-Init and its answer, padding aside.
constexpr std::int32_t kInitExchangeChars = 40;

// A timer of n ticks fires after more than (n - 1) ticks: one more than the
// whole ticks in ms makes it at least ms, and less than ms + 55.
std::int32_t AtLeastMsInTicks(std::int64_t ms) {
  return static_cast<std::int32_t>(std::max<std::int64_t>(0, ms) / kMsPerTick + 1);
}

}  // namespace

bool AwaitQuietLine(TProtocolData& data, TKermitData& kd, std::uint32_t msg,
                    std::uintptr_t wparam) {
  if (kd.KermitState != tkInit || kd.QuietStartMs == 0 || kd.QuietWaitOver) return false;
  if (msg == kMsgProtocolCancel) return false;
  const std::uint32_t now = platform::TimeGetTime();
  const bool first = !kd.AwaitingQuiet;
  if (first) {
    kd.AwaitingQuiet = true;
    kd.QuietLimitAt = now + static_cast<std::uint32_t>(kKermitQuietStartLimitMs);
  }
  const auto left = static_cast<std::int32_t>(kd.QuietLimitAt - now);
  if (IsTrigger(wparam, data.TimeoutTrigger) || left <= 0) {
    kd.QuietWaitOver = true;
    return false;
  }
  const bool heard = !InBufEmpty(kd) || data.ComPort->InputReady();
  if (!first && !heard) {
    PaceStatus(data, msg, wparam);
    return true;
  }
  // What the peer says before our first packet is not meant for the engine.
  FlushInput(data);
  data.ComPort->ArmTimerTrigger(data.TimeoutTrigger,
                                std::min(AtLeastMsInTicks(kd.QuietStartMs), AtLeastMsInTicks(left)), true);
  return true;
}

std::int32_t SendInitTimeout(const TProtocolData& data, const TKermitData& kd) {
  if (kd.InitsSent > 0) return data.HandshakeWait;
  const std::int64_t line_ms =
      data.CharsPerSecond > 0 ? kInitExchangeChars * 1000LL / data.CharsPerSecond : 0;
  return std::min(data.HandshakeWait, AtLeastMsInTicks(kFirstInitWaitMs + line_ms));
}

}  // namespace qor
