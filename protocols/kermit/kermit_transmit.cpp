// The Kermit transmitter: the prepare routine and the handler, which runs as
// many rounds of the state machine as the received characters allow.

#include "comm/comport/com_port.hpp"
#include "comm/errors/error_codes.hpp"
#include "comm/ticks.hpp"
#include "protocols/core/engine_handler.hpp"
#include "protocols/core/protocol_core.hpp"
#include "protocols/kermit/kermit.hpp"
#include "protocols/kermit/kermit_input.hpp"
#include "protocols/kermit/kermit_packet.hpp"
#include "protocols/kermit/kermit_params.hpp"
#include "protocols/kermit/kermit_start.hpp"
#include "protocols/kermit/kermit_status.hpp"
#include "protocols/kermit/kermit_transmit_states.hpp"
#include "protocols/kermit/kermit_window.hpp"

namespace qor {

namespace {


bool IsReplyState(std::uint8_t s) {
  return s == tkInitReply || s == tkFileReply || s == tkBlockReply || s == tkEofReply ||
         s == tkBreakReply;
}

bool IsCollectState(std::uint8_t s) {
  return s == tkCollInit || s == tkCollFile || s == tkCollBlock || s == tkCollectEof ||
         s == tkCollBreak;
}

// What arrived for a state that waits for a reply: a time-out, another
// trigger, or characters for the assemblers.
void TakeReply(TProtocolData& data, TKermitData& kd, std::uintptr_t wparam) {
  const bool header = IsReplyState(kd.KermitState);
  if (!header && !IsCollectState(kd.KermitState)) return;
  TakeIncoming(data, kd, wparam, header, tkError);
}

bool RoundStops(TProtocolData& data, const TKermitData& kd) {
  switch (kd.KermitState) {
    case tkInit:
    case tkOpenFile:
    case tkSendFile:
    case tkCheckTable:
    case tkSendEof:
    case tkSendBreak:
    case tkComplete:
    case tkError:
      return false;
    case tkSendData:
    case tkDone:
      return true;
    case tkBlockReply:
      return (WindowFull(kd) || data.ProtocolStatus == psEndFile) && InputDrained(data);
    default:
      return InputDrained(data);
  }
}

// A cancel's two short waits: for the reply to our last packet before the
// discard (a receiver busy with that packet may throw away what follows it:
// G-Kermit empties its input after each answer), and for the answer to the
// discard before the error packet that ends the receiver's session (told to
// end at once, G-Kermit keeps the partial file it was told to delete).
constexpr std::int32_t kCancelWaitTicks = 6;  // about a third of a second each

void ArmCancelWait(TProtocolData& data) {
  data.ComPort->ArmTimerTrigger(data.TimeoutTrigger, kCancelWaitTicks, true);
}

// Sends the discard packet with sequence seq; the error packet follows its
// answer. A closing port runs no timer, so nothing may wait for a reply: both
// go out at once.
void CancelNow(TProtocolData& data, TKermitData& kd, std::int32_t seq, bool line_open = true) {
  kd.CancelPending = false;
  data.BlockNumber = PrevSeq(seq);
  if (!line_open) {
    KermitCancel(data);
    kd.KermitState = tkError;
    return;
  }
  SendDiscard(data);
  data.SavedStatus = psCancelRequested;
  ArmCancelWait(data);
  kd.KermitState = tkWaitCancel;
}

// While a cancel waits: false when the reply is not complete yet (nothing
// else may go out meanwhile); else the discard has been sent, numbered as
// the reply shows the receiver expects.
bool TakeReplyBeforeCancel(TProtocolData& data, TKermitData& kd, std::uintptr_t wparam) {
  if (IsTrigger(wparam, data.TimeoutTrigger)) {
    CancelNow(data, kd, NextSeq(data.BlockNumber));
    return true;
  }
  TakeReply(data, kd, wparam);
  switch (data.ProtocolStatus) {
    case psGotHeader:
      return true;
    case psGotData:
      CancelNow(data, kd, kd.RxPacketType == 'N' ? kd.RxSeq : NextSeq(kd.RxSeq));
      return true;
    case psNoHeader:
    case psNoData:
      return false;
    default:
      CancelNow(data, kd, NextSeq(data.BlockNumber));
      return true;
  }
}

// Once the receiver has answered the discard, or the wait is over: the
// error packet, and the end.
bool DiscardAnswered(TProtocolData& data, TKermitData& kd, std::uintptr_t wparam) {
  if (!IsTrigger(wparam, data.TimeoutTrigger) && InputDrained(data)) return false;
  FlushInput(data);
  SendError(data, kCancelText);
  kd.KermitState = tkError;
  return true;
}

void RunRounds(TProtocolData& data, TKermitData& kd, std::uint32_t msg, std::uintptr_t wparam) {
  if (msg == kMsgTriggerAvail) {
    ReadAvailable(data);
    wparam = 0;
  }
  if (AwaitQuietLine(data, kd, msg, wparam)) return;
  for (;;) {
    LogKermitState(data, kd);
    if (kd.KermitState == tkDone) return;
    data.ProtocolStatus = data.SavedStatus;
    if (data.SavedStatus != psCancelRequested) {
      if (IsTrigger(wparam, data.CarrierTrigger)) {
        data.ProtocolStatus = psAbortNoCarrier;
        kd.KermitState = tkError;
      }
      if (msg == kMsgProtocolCancel) {
        // A port that is closing brings no reply: the discard cannot wait.
        const bool line_open = data.ComPort != nullptr && data.ComPort->OpenState() == cpsOpen;
        if (line_open && (IsReplyState(kd.KermitState) || IsCollectState(kd.KermitState))) {
          if (!kd.CancelPending) ArmCancelWait(data);
          kd.CancelPending = true;
          return;
        }
        // A data packet built but not yet written leaves its number to the
        // discard packet: that is the number the receiver expects next.
        const bool unsent = kd.KermitState == tkSendData && kd.SlotToSend == kd.TableHead &&
                            kd.LastSentSeq != data.BlockNumber;
        CancelNow(data, kd, unsent ? data.BlockNumber : NextSeq(data.BlockNumber), line_open);
      }
    }
    if (PaceStatus(data, msg, wparam)) return;
    if (kd.KermitState == tkWaitCancel) {
      if (!DiscardAnswered(data, kd, wparam)) return;
    } else if (kd.CancelPending) {
      if (!TakeReplyBeforeCancel(data, kd, wparam)) {
        data.ProtocolStatus = data.SavedStatus = psOK;
        return;
      }
      // The discard is out: its answer comes with a later call.
      if (kd.KermitState == tkWaitCancel) return;
    } else {
      TakeReply(data, kd, wparam);
    }
    RunTransmitAction(data, wparam);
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

// The port or memory failed inside a round: end the transfer the usual way,
// without touching the line again.
void Fail(TProtocolData& data, TKermitData& kd, std::int32_t code) noexcept {
  if (kd.KermitState == tkDone) return;  // the finish is already under way
  try {
    if (data.ProtocolError == 0) ReportProtocolError(data, code != 0 ? code : ecHandlerFault);
    kd.SayNoMore = true;
    kd.KermitState = tkError;
    RunTransmitAction(data, 0);
    RunTransmitAction(data, 0);
  } catch (...) {
    kd.KermitState = tkDone;
  }
}

}  // namespace

void KermitPrepareTransmit(TProtocolData& data) {
  platform::Locker lock(data.Lock);
  TKermitData* kd = KermitPartToPrepare(data, tkInit);
  if (kd == nullptr) return;
  kd->LastReadBlock = false;
  kd->WorkCount = 0;
  kd->WorkPos = 1;
  kd->TableHead = 1;
  kd->SlotToSend = 1;
  kd->CancelPending = false;
  kd->AwaitingQuiet = false;
  kd->QuietWaitOver = false;
  kd->InitsSent = 0;
  kd->PacketsSent = 0;
  kd->PacketsResent = 0;
  kd->LastControlType = 0;
  StartSilenceClock(*kd);
  ShowFirstStatus(data);
}

void KermitTransmitHandler(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  RunEngineHandler<TKermitData>(
      lparam, [](const TKermitData& kd) { return kd.KermitState == tkDone; },
      [&](TProtocolData& data, TKermitData& kd) { RunRounds(data, kd, msg, wparam); }, Fail);
}

}  // namespace qor
