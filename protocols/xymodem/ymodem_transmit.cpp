// The Ymodem transmitter: for each file a header block 0 with its name, size
// and date, then the file through the nested Xmodem transmitter; an empty
// header ends the batch.
#include "comm/errors/error_codes.hpp"
#include "protocols/core/protocol_core.hpp"
#include "protocols/core/work_file.hpp"
#include "protocols/xymodem/xmodem_block.hpp"
#include "protocols/xymodem/xymodem.hpp"
#include "protocols/xymodem/xymodem_common.hpp"
#include "protocols/xymodem/ymodem_header.hpp"

namespace qor {

namespace {

// Timer armed while header block 0 drains; if it fires before the output-empty notice, tyDraining
// moves on to wait for the reply anyway.
constexpr std::int32_t kDrainTicks = 1092;

// States that only compute or send run again at once. Reply-waiting states run again while input
// is already buffered. tySndXmdm runs once immediately after entry, so the nested machine starts
// from txInitial without waiting for an event.
TNext After(const TXYmodemData& xy) {
  switch (xy.YState) {
    // A receiver's request for the next header may have come with its last ACK.
    case tyInitial:
    case tyGetFlName:
    case tySndFlName:
    case tyFinishd: return TNext::Now;
    case tyHandshake:
    case tyRplyPndng:
    case tyPrpXmdm: return TNext::WhileData;
    case tySndXmdm: return xy.JustEntered ? TNext::Now : TNext::Wait;
    default: return TNext::Wait;
  }
}

// Block number 0 is used: STX for a 1024-byte header, SOH otherwise. Wire is rebuilt each time, so
// a retry resends the same bytes. If the output cannot take the block, ecOutputTooSmall is
// reported.
bool SendHeader(TProtocolData& data, TXYmodemData& xy, const std::uint8_t* header,
                std::int32_t length) {
  xy.Wire.clear();
  BuildBlock(length == kLongBlock ? kStx : kSoh, 0, header, length, xy.Crc, xy.Wire);
  if (SendBytes(data, xy.Wire.data(), xy.Wire.size())) return true;
  ReportProtocolError(data, ecOutputTooSmall);
  return false;
}

// A timer, or a byte TakeHandshake rejects, costs one handshake attempt via HandshakeWaitOk; a
// cancel ends at once. Once accepted, streaming sets MaxBlockErrors to 0, so the first failed
// header reply ends the batch.
std::uint8_t Handshake(TProtocolData& data, TXYmodemData& xy, TEvent event) {
  if (event == TEvent::Timer) return HandshakeWaitOk(data, xy) ? tyHandshake : tyFinishd;
  if (event != TEvent::Data || !XYInputWaiting(data)) return tyHandshake;
  if (!TakeHandshake(data, xy, ReadByte(data))) {
    if (data.ProtocolStatus == psCancelRequested) return tyFinishd;
    return HandshakeWaitOk(data, xy) ? tyHandshake : tyFinishd;
  }
  ClearLineInput(data);  // repeated requests are not answers to the header
  StartTransferClock(data, xy);
  data.BlockErrors = 0;
  xy.MaxBlockErrors = xy.Streaming ? 0 : kDefaultMaxBlockErrors;
  data.ProtocolStatus = psOK;
  return tyGetFlName;
}

// The file's path and size are stashed in SendPath and SendSize. FileLength and RemainingCount
// temporarily count the header, so the status shows the header's progress; PrepareXmodem restores
// the file's values. With no next file, Finish decides whether an empty header is still owed.
std::uint8_t GetFileName(TProtocolData& data, TXYmodemData& xy) {
  if (!data.NextFileProc(data, data.PathName.data())) return tyFinishd;
  data.PrepareReadingProc(data);
  if (data.ProtocolError != 0) return tyFinishd;
  xy.SendPath = data.PathName.data();
  xy.SendSize = data.FileLength;
  const std::vector<std::uint8_t> header = BuildYmodemHeader(
      xy.SendPath, (data.Options & kOptIncludeDirectory) != 0, data.FileLength, data.FileDate);
  std::copy(header.begin(), header.end(), xy.Header.begin());
  xy.HeaderLength = static_cast<std::int32_t>(header.size());
  data.FileLength = xy.HeaderLength;
  data.RemainingCount = xy.HeaderLength;
  data.TransferredCount = 0;
  data.ElapsedTicks = 0;
  data.PathName[0] = '\0';  // the header is not the file yet
  return tySndFlName;
}

// A timer and an output-empty notice are both armed; tyDraining leaves on whichever comes first.
std::uint8_t SendFileName(TProtocolData& data, TXYmodemData& xy) {
  data.BlockNumber = 0;
  if (!SendHeader(data, xy, xy.Header.data(), xy.HeaderLength)) return tyFinishd;
  xy.FileOffered = true;
  ArmTimer(data, kDrainTicks);
  ArmOutputEmpty(data);
  return tyDraining;
}

// A streaming sender takes any data as the receiver's request without reading it. Otherwise a
// timeout or any byte other than ACK counts a block error and resends block 0, until BlockErrors
// exceeds MaxBlockErrors.
std::uint8_t HeaderReply(TProtocolData& data, TXYmodemData& xy, TEvent event) {
  if (event == TEvent::Data) {
    // A streaming receiver answers with its request for the data.
    if (xy.Streaming) return tyPrpXmdm;
    if (!XYInputWaiting(data)) return tyRplyPndng;
    if (ReadByte(data) == kAck) return tyPrpXmdm;
  } else if (event != TEvent::Timer) {
    return tyRplyPndng;
  }
  CountBlockError(data);
  if (data.BlockErrors <= xy.MaxBlockErrors) return tySndFlName;
  ReportProtocolError(data, ecTooManyErrors);
  return tyFinishd;
}

// The data always goes as 1K blocks with CRC-16, whatever the switches say.
std::uint8_t PrepareXmodem(TProtocolData& data, TXYmodemData& xy) {
  data.TransferredCount = 0;
  data.ElapsedTicks = 0;
  CopyName(data.PathName, xy.SendPath);
  data.FileLength = xy.SendSize;
  data.RemainingCount = xy.SendSize;
  data.BlockLength = kLongBlock;
  xy.StartChar = kStx;
  xy.Crc = true;
  data.BlockCheckMethod = bcmCrc16;
  data.ForceStatus = true;
  xy.XState = txInitial;
  xy.JustEntered = true;
  return tySndXmdm;
}

// A file that ends cleanly returns to tyInitial, which resets HandshakeAttempts and waits for the
// receiver's request for the next header; anything else ends the batch.
std::uint8_t SendXmodem(TProtocolData& data, TXYmodemData& xy, TEvent event) {
  xy.JustEntered = false;
  RunMachine(data, xy, kXmodemTransmit, event);
  if (xy.XState != txDone) return tySndXmdm;
  const bool ok = data.ProtocolStatus == psEndFile && data.ProtocolError == 0;
  return ok ? tyInitial : tyFinishd;
}

// The file is closed first. The empty header is sent only if at least one header went out;
// FinishWait bounds the drain that follows.
std::uint8_t Finish(TProtocolData& data, TXYmodemData& xy) {
  data.FinishReadingProc(data);
  TellGivingUp(data);
  // A batch broken off by an error or a cancel gets no empty header: the
  // other side has been told it is over.
  if (xy.FileOffered && !xy.CancelSent && data.ProtocolStatus != psCancelRequested) {
    const std::vector<std::uint8_t> empty(kShortBlock, 0);
    data.BlockNumber = 0;
    SendHeader(data, xy, empty.data(), kShortBlock);
    ArmTimer(data, data.FinishWait);
    ArmOutputEmpty(data);
    return tyFinDrain;
  }
  ShowLastStatus(data);
  FinishProtocol(data);
  return tyDone;
}

// tyDraining also leaves on Data, so a reply arriving before the drain notice is not missed;
// BlockWait then bounds the wait for the ACK.
std::uint8_t NextState(TProtocolData& data, TXYmodemData& xy, TEvent event) {
  switch (xy.YState) {
    case tyInitial:
      xy.HandshakeAttempts = 0;
      return HandshakeWaitOk(data, xy) ? tyHandshake : tyFinishd;
    case tyHandshake: return Handshake(data, xy, event);
    case tyGetFlName: return GetFileName(data, xy);
    case tySndFlName: return SendFileName(data, xy);
    case tyDraining:
      if (event != TEvent::OutEmpty && event != TEvent::Timer && event != TEvent::Data) {
        return tyDraining;
      }
      ArmTimer(data, xy.BlockWait);
      return tyRplyPndng;
    case tyRplyPndng: return HeaderReply(data, xy, event);
    case tyPrpXmdm: return PrepareXmodem(data, xy);
    case tySndXmdm: return SendXmodem(data, xy, event);
    case tyFinishd: return Finish(data, xy);
    case tyFinDrain:
      if (event != TEvent::OutEmpty && event != TEvent::Timer) return tyFinDrain;
      ShowLastStatus(data);
      FinishProtocol(data);
      return tyDone;
    default: return tyDone;
  }
}

}  // namespace

const TMachine kYmodemTransmit{
    true,   &TXYmodemData::YState, tyInitial, tyFinishd, tyDone, &NextState,
    &After, lfTransmitFail,        dlkYModem, 138};

// Input is cleared only when PrepareTransfer succeeds, so stale bytes are not taken as the
// receiver's handshake.
void YmodemPrepareTransmit(TProtocolData& data) {
  if (PrepareTransfer(data, kYmodemTransmit) != nullptr) ClearLineInput(data);
}

void YmodemTransmitHandler(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  RunHandler(kYmodemTransmit, msg, wparam, lparam);
}

}  // namespace qor
