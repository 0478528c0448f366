#include "protocols/kermit/kermit_status.hpp"

#include <algorithm>

#include "comm/comport/com_port.hpp"
#include "comm/dispatcher/base_dispatcher.hpp"
#include "comm/errors/error_codes.hpp"
#include "comm/platform/clock.hpp"
#include "comm/ticks.hpp"
#include "protocols/core/protocol_core.hpp"
#include "protocols/kermit/kermit_input.hpp"

namespace qor {

bool CountError(TProtocolData& data) {
  data.ForceStatus = true;
  if (data.ProtocolStatus == psCancelRequested) return true;
  ++data.BlockErrors;
  ++data.TotalErrors;
  if (static_cast<std::uint32_t>(data.BlockErrors) <= data.HandshakeRetry) return false;
  ReportProtocolError(data, data.ProtocolError != 0 ? data.ProtocolError : ecUnrecoverableEvent);
  return true;
}

void KermitResetStatus(TProtocolData& data) {
  if (data.InProgress == 0) {
    data.RemainingCount = 0;
    data.BlockNumber = 0;
  }
  data.ProtocolError = 0;
  data.ProtocolStatus = psOK;
  data.FileLength = 0;
  data.TransferredCount = 0;
  data.ElapsedTicks = 0;
  data.BlockErrors = 0;
  data.TotalErrors = 0;
}

bool IsTrigger(std::uintptr_t wparam, std::int32_t handle) {
  return wparam != 0 && static_cast<std::int32_t>(wparam) == handle;
}

void LogKermitState(TProtocolData& data, const TKermitData& kd) {
  constexpr std::uint16_t kStateLogBase = 197;  // sub-kinds of the Kermit state names
  TQorBaseDispatcher* dispatcher = data.ComPort->Dispatcher();
  if (dispatcher != nullptr && dispatcher->Logging()) {
    dispatcher->AddLogEntry(dlkKermit, static_cast<std::uint16_t>(kStateLogBase + kd.KermitState),
                            0);
  }
}

void StartSilenceClock(TKermitData& kd) {
  kd.SilenceCounts = true;
  kd.LastHeardMs = platform::TimeGetTime();
}

namespace {

// Whether the peer has been silent longer than a live one ever is: 40 s, or
// two handshake waits when those are longer. A live peer answers, or asks
// again, within its own time-out; without this a dead one took eleven
// handshake waits (110 s with ten-second waits, eleven minutes with the
// wizard's minute).
bool PeerGone(const TProtocolData& data, const TKermitData& kd) {
  constexpr std::int64_t kLongestLiveSilenceMs = 40000;
  if (!kd.SilenceCounts) return false;
  const std::int64_t limit =
      std::max<std::int64_t>(kLongestLiveSilenceMs, 2LL * data.HandshakeWait * kMsPerTick);
  return static_cast<std::int64_t>(platform::TimeGetTime() - kd.LastHeardMs) >= limit;
}

}  // namespace

void TakeIncoming(TProtocolData& data, TKermitData& kd, std::uintptr_t wparam, bool header,
                  std::uint8_t error_state) {
  if (IsTrigger(wparam, data.TimeoutTrigger)) {
    data.ForceStatus = true;
    if (PeerGone(data, kd)) {
      ReportProtocolError(data, ecFatalTimeout);
      kd.KermitState = error_state;
    } else if (CountError(data)) {
      kd.KermitState = error_state;
    } else {
      data.ProtocolStatus = psTimeout;
    }
  } else if (wparam != 0) {
    data.ProtocolStatus = header ? psNoHeader : psNoData;
  } else if (header) {
    CollectHeader(data);
  } else {
    CollectData(data);
    const std::int32_t s = data.ProtocolStatus;
    if (s == psGotData) StartSilenceClock(kd);
    if (s != psOK && s != psGotData && s != psNoData) {  // a bad check
      data.ForceStatus = true;
      if (CountError(data)) kd.KermitState = error_state;
    }
  }
}

}  // namespace qor
