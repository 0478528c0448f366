/*
 * Runs the Xmodem and Ymodem state machines and gives them their line and bookkeeping helpers.
 * PrepareTransfer must come first: it checks the engine kind, loads the switches, clears the
 * per-transfer flags and puts the machine in its first state. After that, each handler message
 * goes through RunHandler, which turns a cancel or a carrier loss into a jump to the finishing
 * state, maps the message to an event and has RunMachine step NextState until After says to wait.
 * Fail sets LineFailed, and from then on every helper that checks LineUsable leaves the port
 * alone.
 */
#include "protocols/xymodem/xymodem_common.hpp"

#include <algorithm>

#include "comm/comport/com_port.hpp"
#include "comm/errors/error_codes.hpp"
#include "comm/ticks.hpp"
#include "protocols/core/engine_handler.hpp"
#include "protocols/core/protocol_core.hpp"
#include "protocols/xymodem/xymodem.hpp"

namespace qor {

namespace {


// A zero handle never matches, so a trigger that was never armed is not taken for a message whose
// wparam is 0.
bool IsTrigger(std::uintptr_t wparam, std::int32_t handle) {
  return handle != 0 && static_cast<std::int32_t>(wparam) == handle;
}

TEvent EventOf(const TProtocolData& data, std::uint32_t msg, std::uintptr_t wparam) {
  // A data message counts as Data whatever wparam holds.
  if (msg == kMsgTriggerAvail) return TEvent::Data;
  if (msg == kMsgTriggerTimer && IsTrigger(wparam, data.TimeoutTrigger)) return TEvent::Timer;
  if (msg == kMsgTriggerStatus && IsTrigger(wparam, data.OutBuffFreeTrigger))
    return TEvent::OutFree;
  if (msg == kMsgTriggerStatus && IsTrigger(wparam, data.OutBuffUsedTrigger))
    return TEvent::OutEmpty;
  return TEvent::Other;
}

// The logged code is LogBase plus the current state: with LogBase 117, state 3 logs 120. The Done
// state is logged as well, because this runs before the Done check.
void LogState(TProtocolData& data, const TXYmodemData& xy, const TMachine& m) {
  TQorBaseDispatcher* dispatcher = data.ComPort != nullptr ? data.ComPort->Dispatcher() : nullptr;
  if (dispatcher != nullptr && dispatcher->Logging()) {
    dispatcher->AddLogEntry(m.LogKind, static_cast<std::uint16_t>(m.LogBase + xy.*m.State), 0);
  }
}

// A cancel, a carrier loss or a fault: the machine goes to its finishing state.
void Interrupt(TProtocolData& data, TXYmodemData& xy, const TMachine& m) {
  if (m.InterruptLog >= 0) data.LogProc(data, static_cast<std::uint32_t>(m.InterruptLog));
  // Only the state moves here; the finishing step runs the next time RunMachine steps.
  xy.*m.State = m.FinishState;
}

// The port or memory failed inside a step: the machine finishes without
// touching the line again; when even that fails, the record is finished here.
void Fail(TProtocolData& data, TXYmodemData& xy, const TMachine& m, std::int32_t code) noexcept {
  try {
    // The first error reported is kept, and a code of 0 becomes ecHandlerFault.
    if (data.ProtocolError == 0) ReportProtocolError(data, code != 0 ? code : ecHandlerFault);
    if (xy.*m.State == m.DoneState) return;
    // Set before the finishing step, so that step's arming, clearing and sending all do nothing.
    xy.LineFailed = true;
    Interrupt(data, xy, m);
    // A time-out moves on whatever waits for one.
    RunMachine(data, xy, m, TEvent::Timer);
  } catch (...) {
    // Finished below.
  }
  // The finishing step may already have reached Done; if it did not, or if it threw, the record is
  // forced to Done and finished here.
  if (xy.*m.State == m.DoneState) return;
  xy.*m.State = m.DoneState;
  try {
    ShowLastStatus(data);
    FinishProtocol(data);
  } catch (...) {
    // Nothing is left to try: the record stays finished.
  }
}

}  // namespace

void RunMachine(TProtocolData& data, TXYmodemData& xy, const TMachine& m, TEvent event) {
  // The first step gets the handler's event and every later step gets Data, so a Timer or OutFree
  // event drives exactly one step.
  for (;;) {
    LogState(data, xy, m);
    // A machine already in its Done state takes no step.
    if (xy.*m.State == m.DoneState) break;
    xy.*m.State = m.NextState(data, xy, event);
    const TNext next = m.After(xy);
    if (next == TNext::Wait) break;
    if (next == TNext::WhileData && !XYInputWaiting(data)) break;
    event = TEvent::Data;
  }
  // A block being collected is announced once all of it is there.
  AskForInput(data, m.Missing != nullptr ? m.Missing(data, xy) : 0);
}

void RunHandler(const TMachine& m, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  RunEngineHandler<TXYmodemData>(
      lparam, [&](const TXYmodemData& xy) { return xy.*m.State == m.DoneState; },
      [&](TProtocolData& data, TXYmodemData& xy) {
        // RunMachine below then takes the finishing step in this same call, unless PaceStatus
        // takes the message first.
        if (msg == kMsgProtocolCancel) {
          SendCancelSequence(data);
          data.ProtocolStatus = psCancelRequested;
          Interrupt(data, xy, m);
        } else if (msg == kMsgTriggerStatus && IsTrigger(wparam, data.CarrierTrigger)) {
          data.ProtocolStatus = psAbortNoCarrier;
          Interrupt(data, xy, m);
        }
        // A message that PaceStatus takes runs no step.
        if (PaceStatus(data, msg, wparam)) return;
        RunMachine(data, xy, m, EventOf(data, msg, wparam));
      },
      [&](TProtocolData& data, TXYmodemData& xy, std::int32_t code) { Fail(data, xy, m, code); });
}

TXYmodemData* PrepareTransfer(TProtocolData& data, const TMachine& m) {
  platform::Locker lock(data.Lock);
  // The engine must be an XY engine whose Ymodem flag matches the machine's, so a Ymodem record
  // cannot run an Xmodem machine.
  auto* xy = dynamic_cast<TXYmodemData*>(data.Engine.get());
  if (xy == nullptr || xy->Ymodem != m.Ymodem) {
    ReportProtocolError(data, ecNotSupported);
    return nullptr;
  }
  LoadSwitches(data, *xy);
  ResetStatus(data);
  // Only Ymodem machines are nested, and a nested Xmodem Finish reports its status without
  // finishing the protocol.
  xy->Nested = m.Ymodem;
  xy->NameRefused = false;
  xy->LineFailed = false;
  xy->CancelSent = false;
  xy->Purging = false;
  xy->ClockStarted = false;
  xy->FileOffered = false;
  xy->JustEntered = false;
  xy->*m.State = m.FirstState;
  data.ProtocolStatus = psProtocolHandshake;
  ShowFirstStatus(data);
  return xy;
}

void LoadSwitches(TProtocolData& data, TXYmodemData& xy) {
  const std::int32_t type = data.ProtocolType;
  xy.Crc = type != ptXmodem;
  // Every type numbered at or above ptXmodem1K gets long blocks, and only the two G types stream.
  xy.OneK = type >= ptXmodem1K;
  xy.Streaming = type == ptXmodem1KG || type == ptYmodemG;
  data.BlockCheckMethod = xy.Crc ? bcmCrc16 : bcmChecksum;
  data.BlockLength = xy.OneK ? kLongBlock : kShortBlock;
  xy.StartChar = xy.OneK ? kStx : kSoh;
  xy.MaxBlockErrors = kDefaultMaxBlockErrors;
}

// ---- The line

bool LineUsable(TProtocolData& data) { return data.ComPort != nullptr && !XY(data).LineFailed; }

void ArmTimer(TProtocolData& data, std::int32_t ticks) {
  if (LineUsable(data)) data.ComPort->ArmTimerTrigger(data.TimeoutTrigger, ticks, true);
}

void ArmOutputEmpty(TProtocolData& data) {
  if (LineUsable(data)) data.ComPort->ArmStatusTrigger(data.OutBuffUsedTrigger, 0, true);
}

bool OutputEmpty(TProtocolData& data) {
  return LineUsable(data) && data.ComPort->OutputUsed() == 0;
}

void ArmOutputFree(TProtocolData& data, std::int32_t bytes) {
  if (LineUsable(data)) data.ComPort->ArmStatusTrigger(data.OutBuffFreeTrigger, bytes, true);
}

// Once the line has failed this is false, so every loop that reads while input waits ends.
bool XYInputWaiting(TProtocolData& data) { return LineUsable(data) && data.ComPort->InputReady(); }

// ReadByte does not check LineUsable: callers test XYInputWaiting first.
std::uint8_t ReadByte(TProtocolData& data) { return data.ComPort->ReadChar(); }

std::int32_t ReadBytes(TProtocolData& data, std::uint8_t* out, std::int32_t max) {
  return data.ComPort->ReadChars(out, max);
}

void ClearLineInput(TProtocolData& data) {
  if (LineUsable(data)) data.ComPort->ClearInput();
}

void ClearLineOutput(TProtocolData& data) {
  if (LineUsable(data)) data.ComPort->ClearOutput();
}

bool SendBytes(TProtocolData& data, const std::uint8_t* bytes, std::size_t count) {
  // Nothing is queued unless all count bytes fit; SendByte discards this result.
  if (!LineUsable(data) || data.ComPort->OutputFree() < static_cast<std::int32_t>(count)) {
    return false;
  }
  data.ComPort->SendBlock(bytes, static_cast<std::uint16_t>(count));
  return true;
}

void SendByte(TProtocolData& data, std::uint8_t byte) { SendBytes(data, &byte, 1); }

void SendCancelSequence(TProtocolData& data) {
  // The flag is set even when nothing can go out, so TellGivingUp does not try again.
  XY(data).CancelSent = true;
  if (!LineUsable(data) || data.ComPort->OpenState() != cpsOpen) return;
  static constexpr std::uint8_t kSequence[] = {kCan,       kCan,       kCan,
                                               kBackspace, kBackspace, kBackspace};
  // The output is emptied first, so the sequence does not wait behind queued block bytes and has
  // room to fit.
  data.ComPort->ClearOutput();
  SendBytes(data, kSequence, sizeof kSequence);
}

void TellGivingUp(TProtocolData& data) {
  const TXYmodemData& xy = XY(data);
  if (data.ProtocolError == 0 || xy.CancelSent || data.ProtocolStatus == psCancelRequested) return;
  SendCancelSequence(data);
}

// ---- Bookkeeping

void CountBlockError(TProtocolData& data) {
  // Advance resets BlockErrors, but TotalErrors keeps counting for the whole transfer.
  ++data.BlockErrors;
  ++data.TotalErrors;
  data.ForceStatus = true;
}

void StartTransferClock(TProtocolData& data, TXYmodemData& xy) {
  StartTickTimer(data.TransferTimer, kMaxTimerTicks, NowTicks());
  data.ElapsedTicks = 0;
  xy.ClockStarted = true;
}

void Advance(TProtocolData& data, TXYmodemData& xy, std::int32_t length) {
  ++data.BlockNumber;
  data.TransferredCount += length;
  // The last block is padded to full length, so a file with 100 bytes left after a 128-byte block
  // shows 0 remaining, not -28.
  data.RemainingCount = std::max(0, data.RemainingCount - length);
  xy.Position += length;
  data.ElapsedTicks = NowTicks() - data.TransferTimer.StartTicks;
  data.BlockErrors = 0;
  data.ProtocolStatus = psOK;
}

bool HandshakeWaitOk(TProtocolData& data, TXYmodemData& xy) {
  ++xy.HandshakeAttempts;
  // With HandshakeRetry 10, the eleventh call fails.
  if (xy.HandshakeAttempts > data.HandshakeRetry) {
    ReportProtocolError(data, ecFatalTimeout);
    return false;
  }
  ArmTimer(data, data.HandshakeWait);
  // The first wait is the normal one; only repeated waits count as errors.
  if (xy.HandshakeAttempts > 1) CountBlockError(data);
  return true;
}

bool TakeHandshake(TProtocolData& data, TXYmodemData& xy, std::uint8_t c) {
  switch (c) {
    case kNak:
      xy.Crc = false;
      xy.Streaming = false;
      data.BlockCheckMethod = bcmChecksum;
      break;
    case kWantCrc:
      // A receiver that asks with "C" acknowledges each block, and may refuse one.
      xy.Crc = true;
      xy.Streaming = false;
      data.BlockCheckMethod = bcmCrc16;
      break;
    // A "G" receiver gets CRC and streaming, so the sender waits for no ACK after each block.
    case kWantStreaming:
      xy.Crc = true;
      xy.Streaming = true;
      data.BlockCheckMethod = bcmCrc16;
      break;
    case kCan: data.ProtocolStatus = psCancelRequested; return false;
    // The caller then either finishes on a cancel or waits for another handshake character.
    default: data.ProtocolStatus = psProtocolError; return false;
  }
  // ProtocolType is rewritten to the variant the receiver asked for.
  data.ProtocolType = XYmodemTypeOf(xy);
  return true;
}

}  // namespace qor
