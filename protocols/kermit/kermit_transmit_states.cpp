/*
 * Drives the sending side of a Kermit transfer as a state machine: RunTransmitAction calls
 * NextState once per event, and the state it returns becomes KermitState for the next call. A
 * transfer runs Send-Init and its reply, then for each file: open, file header, data packets held
 * in window slots until acknowledged, and an end-of-file packet; when NextFileProc finds no more
 * files, a break packet ends the batch. Reply states move to collect states once a header arrives,
 * and fall back to the matching send state on a bad reply or silence, with CountError deciding
 * when to give up. Failures go through tkError, which tells the peer, closes the file and logs
 * before completing.
 */
#include "protocols/kermit/kermit_transmit_states.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "comm/comport/com_port.hpp"
#include "comm/errors/error_codes.hpp"
#include "comm/ticks.hpp"
#include "protocols/core/protocol_core.hpp"
#include "protocols/kermit/kermit_encode.hpp"
#include "protocols/kermit/kermit_input.hpp"
#include "protocols/kermit/kermit_packet.hpp"
#include "protocols/kermit/kermit_params.hpp"
#include "protocols/kermit/kermit_start.hpp"
#include "protocols/kermit/kermit_status.hpp"
#include "protocols/kermit/kermit_window.hpp"

namespace qor {

namespace {


// Every wait uses this one TimeoutTrigger, and SendData recognises its expiry by comparing wparam
// with the same trigger.
void ArmTimeout(TProtocolData& data, std::int32_t ticks) {
  data.ComPort->ArmTimerTrigger(data.TimeoutTrigger, ticks, true);
}

// Fires once the output buffer is empty.
void ArmOutputDrained(TProtocolData& data) {
  // SendData tells this trigger apart from the timeout by comparing wparam with
  // OutBuffUsedTrigger.
  data.ComPort->ArmStatusTrigger(data.OutBuffUsedTrigger, 0, true);
}

// Sends the slot's stored bytes as a 'D' packet under the slot's own sequence and length.
// SlotSends is zeroed by UseSlot, so every send after the first counts as a resend.
void SendSlot(TProtocolData& data, std::int32_t index) {
  TKermitData& kd = Kermit(data);
  TKermitSlot& s = Slot(kd, index);
  ++kd.PacketsSent;
  if (s.SlotSends++ > 0) ++kd.PacketsResent;
  SendPacketBytes(data, 'D', s.SlotSeq, SlotData(data, index), s.SlotLength, true,
                  CurrentCheckType(kd));
}

// A Send-Init, file header, end of file or end of batch about to go out:
// counted, and counted again as resent when it repeats the one before.
void CountControlPacket(TKermitData& kd, std::uint8_t type, std::int32_t seq) {
  ++kd.PacketsSent;
  // A repeat needs both the same type as the last control packet and the same sequence as
  // LastSentSeq, which is not set here. The PacketsSent > 1 test keeps the very first packet from
  // matching whatever those fields start as. Example: an F header sent twice with sequence 1
  // counts 2 sent, 1 resent.
  if (kd.PacketsSent > 1 && type == kd.LastControlType && seq == kd.LastSentSeq) {
    ++kd.PacketsResent;
  }
  kd.LastControlType = type;
}

// Sends SlotToSend at once, then waits HandshakeWait for its reply in tkBlockReply.
std::uint8_t SendSlotNow(TProtocolData& data, const TKermitData& kd) {
  data.ForceStatus = true;
  SendSlot(data, kd.SlotToSend);
  ArmTimeout(data, data.HandshakeWait);
  return tkBlockReply;
}

// (Re)sends SlotToSend once the output has drained: at once when it has
// (most often, as packets go straight to the driver), without waiting for
// the notice that says so.
std::uint8_t ResendSlot(TProtocolData& data) {
  if (data.ComPort->OutputUsed() == 0) return SendSlotNow(data, Kermit(data));
  // Otherwise waits in tkSendData: the drained trigger sends the slot, while TransmitTimeout
  // expiring first ends the transfer there.
  ArmTimeout(data, data.TransmitTimeout);
  ArmOutputDrained(data);
  return tkSendData;
}

// The receiver ended the transfer with an error packet.
std::uint8_t PeerAborted(TProtocolData& data) {
  data.ProtocolStatus = psAbort;
  Kermit(data).SayNoMore = true;
  return tkError;
}

// Opens PathName and reads ahead its first block; the state that follows.
std::uint8_t OpenFile(TProtocolData& data, TKermitData& kd) {
  data.ForceStatus = true;
  data.PrepareReadingProc(data);
  if (data.ProtocolError != 0) return tkError;
  // FileOffset is set from WorkCount after the read, so it marks the end of the block read ahead.
  kd.WorkCount = kKermitDataSize;
  data.FileOffset = 0;
  kd.LastReadBlock = data.ReadBlockProc(data, kd.WorkBlock.data(), kd.WorkCount);
  if (data.ProtocolError != 0) return tkError;
  data.FileOffset = kd.WorkCount;
  kd.WorkPos = 1;
  kd.TxShifted = false;
  data.LogProc(data, lfTransmitStart);
  // The file header takes the sequence number after the last packet sent.
  data.BlockNumber = NextSeq(data.BlockNumber);
  StartTickTimer(data.TransferTimer, kMaxTimerTicks, NowTicks());
  data.FileActive = true;
  return tkSendFile;
}

// The name the file header announces. Only the announced name is upper-cased:
// the path itself must stay as it is to be opened on a case-sensitive system.
std::string AnnouncedName(const TProtocolData& data) {
  // PathName is a fixed buffer: strnlen stops at kPathSize when no terminator lies within it.
  const std::string path(data.PathName.data(), strnlen(data.PathName.data(), kPathSize));
  // Without kOptIncludeDirectory only the file-name part of the path is announced.
  std::string name = (data.Options & kOptIncludeDirectory) != 0 ? path : JustFileName(path);
  if (data.UpcaseFileNames) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  }
  return name;
}

// No data yet keeps collecting and a bad packet resends the init. E aborts, and any type but Y
// counts an error. A Y has its parameters negotiated before the first file is opened.
std::uint8_t CollectedInit(TProtocolData& data, TKermitData& kd) {
  if (data.ProtocolStatus == psNoData) return tkCollInit;
  if (data.ProtocolStatus != psGotData) return tkInit;
  if (kd.RxPacketType == 'E') return PeerAborted(data);
  if (kd.RxPacketType != 'Y') return CountError(data) ? tkError : tkInit;
  NegotiateParams(data, false);
  if (data.ProtocolError != 0) return tkError;
  data.BlockErrors = 0;
  kd.Negotiated = true;
  return tkOpenFile;
}

// Only a Y carrying the header's own sequence moves on; Z aborts like E. TableHead is reset to 1,
// so CheckTable's NextSlot puts the first data packet in slot 2, or slot 1 when TableSize is 1.
std::uint8_t CollectedFileReply(TProtocolData& data, TKermitData& kd) {
  if (data.ProtocolStatus == psNoData) return tkCollFile;
  if (data.ProtocolStatus != psGotData) return tkSendFile;
  if (kd.RxPacketType == 'E' || kd.RxPacketType == 'Z') return PeerAborted(data);
  if (kd.RxPacketType == 'Y' && kd.RxSeq == kd.LastSentSeq) {
    data.BlockErrors = 0;
    kd.TableHead = 1;
    return tkCheckTable;
  }
  return CountError(data) ? tkError : tkSendFile;
}

// When the slot after TableHead still holds an unacknowledged packet, it waits for replies.
// Otherwise it encodes the next data field, stores it in that slot under the next sequence number
// and sends it. At end of file, tkSendEof is taken only once every slot has been freed.
std::uint8_t CheckTable(TProtocolData& data, TKermitData& kd) {
  if (WindowFull(kd)) {
    ArmTimeout(data, SecsToTicks(kd.LocalParams.TimeoutSecs));
    return tkBlockReply;
  }
  EncodeDataField(data);
  if (data.ProtocolError != 0) {
    KermitCancel(data);
    return tkError;
  }
  if (data.ProtocolStatus == psEndFile) {
    if (kd.SlotsInUse > 0) return tkBlockReply;
    data.BlockNumber = NextSeq(data.BlockNumber);
    return tkSendEof;
  }
  data.BlockNumber = NextSeq(data.BlockNumber);
  kd.TableHead = NextSlot(kd, kd.TableHead);
  // The slot copy is what SendSlot sends, now and on any resend.
  std::copy_n(data.DataBlock, kd.TxDataLen, SlotData(data, kd.TableHead));
  UseSlot(kd, kd.TableHead, data.BlockNumber, kd.TxDataLen);
  kd.SlotToSend = kd.TableHead;
  return ResendSlot(data);
}

// wparam names the trigger that fired; 0 or any other trigger leaves the state unchanged.
std::uint8_t SendData(TProtocolData& data, TKermitData& kd, std::uintptr_t wparam) {
  const auto trigger = static_cast<std::int32_t>(wparam);
  if (wparam != 0 && trigger == data.OutBuffUsedTrigger) return SendSlotNow(data, kd);
  if (wparam != 0 && trigger == data.TimeoutTrigger) {
    ReportProtocolError(data, ecFatalTimeout);
    return tkError;
  }
  return tkSendData;
}

std::uint8_t BlockReply(TProtocolData& data, TKermitData& kd) {
  // With no reply header yet, it goes back to CheckTable to fill the window further while waiting.
  if (data.ProtocolStatus == psNoHeader) return tkCheckTable;
  if (data.ProtocolStatus == psGotHeader) {
    StartCollectingData(kd);
    return tkCollBlock;
  }
  // Silence: send the oldest packet again now, and once more when the line
  // has drained.
  const std::int32_t oldest = OldestSlot(kd, data.BlockNumber);
  // With no slot in use there is nothing to resend.
  if (oldest == 0) return tkCheckTable;
  kd.SlotToSend = oldest;
  SendSlot(data, oldest);
  return ResendSlot(data);
}

// Each NAK counts toward the transfer's error limit. A NAK for a held slot resends it until that
// slot's own retries reach HandshakeRetry. Example: with HandshakeRetry 5, retries go 1 to 4 with
// resends, and the fifth NAK on one slot ends the transfer.
std::uint8_t NakReceived(TProtocolData& data, TKermitData& kd) {
  if (CountError(data)) return tkError;
  const std::int32_t index = FindSlot(kd, kd.RxSeq);
  if (index != 0) {
    kd.SlotToSend = index;
    if (static_cast<std::uint32_t>(++Slot(kd, index).SlotRetries) < data.HandshakeRetry) {
      return ResendSlot(data);
    }
    // Errors on this slot alone, with acknowledgements of others between them.
    ReportProtocolError(data, data.ProtocolError != 0 ? data.ProtocolError : ecUnrecoverableEvent);
    return tkError;
  }
  if (kd.RxSeq == NextSeq(data.BlockNumber)) {
    // A negative acknowledge of the packet after the newest: the newest arrived.
    const std::int32_t newest = FindSlot(kd, data.BlockNumber);
    if (newest != 0) FreeSlot(kd, newest);
    ArmTimeout(data, data.HandshakeWait);
    return tkCheckTable;
  }
  // A NAK for a sequence no slot holds resends nothing; SlotToSend is pointed back at TableHead.
  kd.SlotToSend = kd.TableHead;
  return tkCheckTable;
}

// A damaged reply resends SlotToSend. A Y frees the slot holding its sequence, and a Y matching no
// held slot frees nothing.
std::uint8_t CollectedBlockReply(TProtocolData& data, TKermitData& kd) {
  if (data.ProtocolStatus == psNoData) return tkCollBlock;
  if (data.ProtocolStatus != psGotData) return ResendSlot(data);
  if (kd.RxPacketType == 'E') return PeerAborted(data);
  if (kd.RxPacketType != 'Y') return NakReceived(data, kd);
  data.BlockErrors = 0;
  // The first data byte of an ACK carries the receiver's verdict; an empty ACK carries none.
  const std::uint8_t verdict = kd.RxDataLen > 0 ? data.DataBlock[0] : 0;
  if (verdict == 'D' || verdict == 'X' || verdict == 'Z') {  // the receiver cancels
    data.ProtocolStatus = psCancelRequested;
    return tkError;
  }
  const std::int32_t index = FindSlot(kd, kd.RxSeq);
  if (index != 0) FreeSlot(kd, index);
  ArmTimeout(data, data.HandshakeWait);
  return tkCheckTable;
}

// The file is closed and logged as sent before the Z goes out, not after the receiver answers it.
std::uint8_t SendEof(TProtocolData& data, TKermitData& kd) {
  data.ForceStatus = true;
  data.FinishReadingProc(data);
  data.FileActive = false;
  data.LogProc(data, lfTransmitOk);
  kd.TxDataLen = 0;
  CountControlPacket(kd, 'Z', data.BlockNumber);
  SendPacket(data, 'Z');
  ArmTimeout(data, data.HandshakeWait);
  return tkEofReply;
}

// After Z is acknowledged, NextFileProc fills PathName with the next file, which is opened
// directly without a new Send-Init. When it finds none, any ProtocolError it left is cleared, and
// the break packet takes the next sequence number.
std::uint8_t CollectedEofReply(TProtocolData& data, TKermitData& kd) {
  if (data.ProtocolStatus == psNoData) return tkCollectEof;
  if (data.ProtocolStatus != psGotData) return tkSendEof;
  if (kd.RxPacketType == 'E') return PeerAborted(data);
  if (kd.RxPacketType != 'Y') return CountError(data) ? tkError : tkSendEof;
  data.BlockErrors = 0;
  if (data.NextFileProc(data, data.PathName.data())) {
    KermitResetStatus(data);
    return OpenFile(data, kd);
  }
  data.ProtocolError = 0;
  data.BlockNumber = NextSeq(data.BlockNumber);
  return tkSendBreak;
}

std::uint8_t SendBreak(TProtocolData& data, TKermitData& kd) {
  data.ForceStatus = true;
  kd.TxDataLen = 0;
  CountControlPacket(kd, 'B', data.BlockNumber);
  SendPacket(data, 'B');
  ArmTimeout(data, data.HandshakeWait);
  return tkBreakReply;
}

// Only Y completes; N retries until CountError gives up; any other type is a protocol error.
std::uint8_t CollectedBreakReply(TProtocolData& data, TKermitData& kd) {
  if (data.ProtocolStatus == psNoData) return tkCollBreak;
  if (data.ProtocolStatus != psGotData) return tkSendBreak;
  switch (kd.RxPacketType) {
    case 'Y':
      return tkComplete;
    case 'E':
      return PeerAborted(data);
    case 'N':
      return CountError(data) ? tkError : tkSendBreak;
    default:
      data.ProtocolStatus = psProtocolError;
      return tkError;
  }
}

// A state that waits for a reply header.
std::uint8_t ReplyHeader(TProtocolData& data, TKermitData& kd, std::uint8_t collect,
                         std::uint8_t resend) {
  // With no header yet, the machine stays in whichever reply state called this.
  if (data.ProtocolStatus == psNoHeader) return kd.KermitState;
  if (data.ProtocolStatus == psGotHeader) {
    StartCollectingData(kd);
    return collect;
  }
  return resend;
}

std::uint8_t NextState(TProtocolData& data, TKermitData& kd, std::uintptr_t wparam) {
  switch (kd.KermitState) {
    case tkInit:
      // Send-Init always goes out with sequence 0.
      data.BlockNumber = 0;
      CountControlPacket(kd, 'S', 0);
      SendInit(data);
      ArmTimeout(data, SendInitTimeout(data, kd));
      ++kd.InitsSent;
      return tkInitReply;
    case tkInitReply:
      if (data.ProtocolStatus != psNoHeader && data.ProtocolStatus != psGotHeader) {
        // Silence counts once more here: a time-out costs two errors.
        if (CountError(data)) return tkError;
        // Input left from the failed reply is flushed before Send-Init is sent again.
        FlushInput(data);
        return tkInit;
      }
      return ReplyHeader(data, kd, tkCollInit, tkInit);
    case tkCollInit:
      return CollectedInit(data, kd);
    case tkOpenFile:
      data.ForceStatus = true;
      KermitResetStatus(data);
      // NextFileProc returning false without setting an error of its own is reported as no
      // matching files.
      if (!data.NextFileProc(data, data.PathName.data())) {
        if (data.ProtocolError == 0) ReportProtocolError(data, ecNoMatchingFiles);
        return tkError;
      }
      return OpenFile(data, kd);
    case tkSendFile:
      data.ForceStatus = true;
      // The header's data field is the announced name.
      EncodeText(data, AnnouncedName(data));
      CountControlPacket(kd, 'F', data.BlockNumber);
      SendPacket(data, 'F');
      ArmTimeout(data, data.HandshakeWait);
      return tkFileReply;
    case tkFileReply:
      if (data.ProtocolStatus != psNoHeader && data.ProtocolStatus != psGotHeader) {
        return CountError(data) ? tkError : tkSendFile;
      }
      return ReplyHeader(data, kd, tkCollFile, tkSendFile);
    case tkCollFile:
      return CollectedFileReply(data, kd);
    case tkCheckTable:
      return CheckTable(data, kd);
    case tkSendData:
      return SendData(data, kd, wparam);
    case tkBlockReply:
      return BlockReply(data, kd);
    case tkCollBlock:
      return CollectedBlockReply(data, kd);
    case tkSendEof:
      return SendEof(data, kd);
    case tkEofReply:
      return ReplyHeader(data, kd, tkCollectEof, tkSendEof);
    case tkCollectEof:
      return CollectedEofReply(data, kd);
    case tkSendBreak:
      return SendBreak(data, kd);
    case tkBreakReply:
      return ReplyHeader(data, kd, tkCollBreak, tkSendBreak);
    case tkCollBreak:
      return CollectedBreakReply(data, kd);
    case tkComplete:
      ShowLastStatus(data);
      // KermitState is already tkDone while FinishProtocol runs.
      kd.KermitState = tkDone;
      FinishProtocol(data);
      return tkDone;
    case tkError:
      // Tells the peer, closes the file and logs the failure, then completes like a normal end.
      TellPeerOfFailure(data);
      data.FinishReadingProc(data);
      data.FileActive = false;
      data.LogProc(data, lfTransmitFail);
      return tkComplete;
    default:
      return tkDone;
  }
}

}  // namespace

// One transition per event; the returned state is stored for the next event.
void RunTransmitAction(TProtocolData& data, std::uintptr_t wparam) {
  TKermitData& kd = Kermit(data);
  kd.KermitState = NextState(data, kd, wparam);
}

}  // namespace qor
