// The Kermit receiver: the prepare routine and the handler, which runs as many
// rounds of the state machine as the received characters allow.

#include "comm/comport/com_port.hpp"
#include "comm/errors/error_codes.hpp"
#include "protocols/core/engine_handler.hpp"
#include "protocols/core/protocol_core.hpp"
#include "protocols/kermit/kermit.hpp"
#include "protocols/kermit/kermit_input.hpp"
#include "protocols/kermit/kermit_packet.hpp"
#include "protocols/kermit/kermit_params.hpp"
#include "protocols/kermit/kermit_receive_states.hpp"
#include "protocols/kermit/kermit_status.hpp"
#include "protocols/kermit/kermit_window.hpp"

namespace qor {

namespace {


bool IsHeaderState(std::uint8_t s) { return s == rkGetInit || s == rkGetFile || s == rkGetData; }

bool IsCollectState(std::uint8_t s) {
  return s == rkCollInit || s == rkCollFile || s == rkCollData;
}

// What arrived for a state that waits for a packet: a time-out, another
// trigger, or characters for the assemblers.
void TakePacket(TProtocolData& data, TKermitData& kd, std::uintptr_t wparam) {
  const bool header = IsHeaderState(kd.KermitState);
  if (!header && !IsCollectState(kd.KermitState)) return;
  TakeIncoming(data, kd, wparam, header, rkError);
}

// A packet whose data is being collected is announced once all of it is there.
void AskForPacketRest(TProtocolData& data, const TKermitData& kd) {
  AskForInput(data, IsCollectState(kd.KermitState) ? DataBytesMissing(kd) : 0);
}

bool RoundStops(TProtocolData& data, const TKermitData& kd) {
  switch (kd.KermitState) {
    case rkInit:
    case rkComplete:
    case rkError:
      return false;
    case rkDone:
      return true;
    default:
      return InputDrained(data);
  }
}

void RunRounds(TProtocolData& data, TKermitData& kd, std::uint32_t msg, std::uintptr_t wparam) {
  if (msg == kMsgTriggerAvail) {
    ReadAvailable(data);
    wparam = 0;
  }
  for (;;) {
    LogKermitState(data, kd);
    if (kd.KermitState == rkDone) return;
    data.ProtocolStatus = data.SavedStatus;
    if (data.SavedStatus != psCancelRequested) {
      if (IsTrigger(wparam, data.CarrierTrigger)) {
        data.ProtocolStatus = psAbortNoCarrier;
        kd.KermitState = rkError;
      }
      if (msg == kMsgProtocolCancel) {
        KermitCancel(data);
        kd.KermitState = rkError;
      }
    }
    if (PaceStatus(data, msg, wparam)) return;
    TakePacket(data, kd, wparam);
    RunReceiveAction(data);
    if (data.ProtocolStatus == psGotHeader) kd.HeaderState = 0;
    if (data.ProtocolStatus >= psNoHeader && data.ProtocolStatus <= psNoData) {
      data.ProtocolStatus = psOK;
    }
    const bool stop = RoundStops(data, kd);
    data.SavedStatus = data.ProtocolStatus;
    wparam = 0;
    if (stop) return;
  }
}

// The port or memory failed inside a round: close the file and finish the
// usual way, without touching the line again.
void Fail(TProtocolData& data, TKermitData& kd, std::int32_t code) noexcept {
  if (kd.KermitState == rkDone) return;  // the finish is already under way
  kd.KermitState = rkDone;
  try {
    if (data.ProtocolError == 0) ReportProtocolError(data, code != 0 ? code : ecHandlerFault);
    const std::int32_t cause = data.ProtocolError;
    data.FinishWritingProc(data);
    data.ProtocolError = cause;
    data.LogProc(data, kd.FileRejected ? lfReceiveSkip : lfReceiveFail);
    AskForPacketRest(data, kd);
    ShowLastStatus(data);
    FinishProtocol(data);
  } catch (...) {
    // Nothing is left to try: the record stays finished.
  }
}

}  // namespace

void KermitPrepareReceive(TProtocolData& data) {
  platform::Locker lock(data.Lock);
  TKermitData* kd = KermitPartToPrepare(data, rkInit);
  if (kd == nullptr) return;
  kd->RxPacketType = ' ';
  kd->FileRejected = false;
  kd->SkippingFile = false;
  kd->SkipError = 0;
  kd->SilenceCounts = false;
  kd->TableHead = 1;
  kd->TableTail = 1;
  ShowFirstStatus(data);
}

void KermitReceiveHandler(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  RunEngineHandler<TKermitData>(
      lparam, [](const TKermitData& kd) { return kd.KermitState == rkDone; },
      [&](TProtocolData& data, TKermitData& kd) {
        RunRounds(data, kd, msg, wparam);
        AskForPacketRest(data, kd);
      },
      Fail);
}

}  // namespace qor
