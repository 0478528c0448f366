#include "protocols/xymodem/xmodem_receive_parts.hpp"

#include <algorithm>

#include "comm/errors/error_codes.hpp"
#include "comm/ticks.hpp"
#include "protocols/core/protocol_core.hpp"
#include "protocols/xymodem/xmodem_block.hpp"
#include "protocols/xymodem/xymodem_common.hpp"

namespace qor {

namespace {

constexpr std::int32_t kCansToCancel = 3;
// A line quiet this long after a damaged block has nothing more of it.
constexpr std::int32_t kQuietTicks = 2;
// A purge that finds the line never quiet (a stream of noise) stops here.
constexpr std::int32_t kMostPurged = 2 * kBlockBufferSize;
// The longest pause inside a block that still means its bytes are coming.
constexpr std::int32_t kPauseInBlockTicks = 18;

// How long a block that has started may take: its bytes at the line's rate
// (a 1K block takes 8.6 s at 1200 baud, longer than the block wait), and a
// pause of a second at most (the block wait when shorter). A byte lost on
// the way leaves the block short while the sender waits for our answer:
// waiting the whole block wait for it made a noisy line slow.
std::int32_t BlockTicks(const TProtocolData& data, const TXYmodemData& xy) {
  const std::int32_t bytes = data.BlockLength + xy.ExtraBytes;
  const std::int32_t on_line =
      data.CharsPerSecond > 0
          ? static_cast<std::int32_t>(static_cast<std::int64_t>(bytes) * 1000 /
                                      data.CharsPerSecond / kMsPerTick) + 1
          : 0;
  return on_line + std::min(xy.BlockWait, kPauseInBlockTicks);
}

void SequenceError(TProtocolData& data) {
  SendCancelSequence(data);
  data.ProtocolStatus = psSequenceError;
  ReportProtocolError(data, ecSequenceError);
}

void Reply(TProtocolData& data, TXYmodemData& xy) {
  if (xy.ReplyChar == kAck && xy.Streaming) return;
  SendByte(data, xy.ReplyChar);
}

}  // namespace

void AskForChecksums(TProtocolData& data, TXYmodemData& xy) {
  xy.ReplyChar = kNak;
  xy.Crc = false;
  data.BlockCheckMethod = bcmChecksum;
  xy.ExtraBytes = 3;
}

void AskAgain(TProtocolData& data, TXYmodemData& xy) {
  SendByte(data, xy.ReplyChar);
  ArmTimer(data, data.HandshakeWait);
}

TBlockStart ScanBlockStart(TProtocolData& data, TXYmodemData& xy) {
  while (XYInputWaiting(data)) {
    const std::uint8_t c = ReadByte(data);
    switch (c) {
      case kSoh:
      case kStx:
        data.BlockLength = c == kSoh ? kShortBlock : kLongBlock;
        xy.RxCollected = 0;
        ArmTimer(data, BlockTicks(data, xy));
        return TBlockStart::Block;
      case kEot:
        xy.CanCount = 0;
        // The first EOT may be noise: the sender repeats a real one.
        if (xy.EotCount++ == 0) {
          SendByte(data, kNak);
          ArmTimer(data, xy.BlockWait);
          break;
        }
        data.ProtocolStatus = psEndFile;
        SendByte(data, kAck);
        return TBlockStart::EndOfFile;
      case kCan:
        xy.EotCount = 0;
        data.ProtocolStatus = psCancelRequested;
        if (++xy.CanCount >= kCansToCancel) {
          SendCancelSequence(data);
          return TBlockStart::Cancelled;
        }
        break;
      default:
        data.ProtocolStatus = psProtocolError;
        xy.EotCount = 0;
        xy.CanCount = 0;
        break;
    }
  }
  return TBlockStart::Waiting;
}

std::int32_t BlockBytesLeft(const TProtocolData& data, const TXYmodemData& xy) {
  return data.BlockLength + xy.ExtraBytes - xy.RxCollected;
}

bool CollectBlock(TProtocolData& data, TXYmodemData& xy) {
  xy.ReplyChar = kNak;
  const std::int32_t size = data.BlockLength + xy.ExtraBytes;
  while (xy.RxCollected < size && XYInputWaiting(data)) {
    const std::int32_t n =
        ReadBytes(data, xy.RxBlock.data() + xy.RxCollected, size - xy.RxCollected);
    if (n == 0) break;
    xy.RxCollected += n;
  }
  return xy.RxCollected == size;
}

void JudgeCollected(TProtocolData& data, TXYmodemData& xy) {
  switch (JudgeBlock(xy.RxBlock.data(), data.BlockLength, xy.Crc, data.BlockNumber)) {
    case TBlockVerdict::Expected: data.ProtocolStatus = psOK; return;  // answered once stored
    case TBlockVerdict::Duplicate:
      // Our ACK was lost: the sender must hear it again, the file not see it twice.
      xy.ReplyChar = kAck;
      data.BlockErrors = 0;
      data.ProtocolStatus = psDuplicateBlock;
      break;
    case TBlockVerdict::BadCheck:
    case TBlockVerdict::BadNumber:
      CountBlockError(data);
      data.ProtocolStatus = psBlockCheckError;
      xy.ReplyChar = kNak;
      return;
    case TBlockVerdict::OutOfOrder: SequenceError(data); return;
  }
  Reply(data, xy);
}

bool TooManyBadBlocks(TProtocolData& data, TXYmodemData& xy) {
  if (data.BlockErrors <= xy.MaxBlockErrors) {
    xy.Purging = true;
    xy.Purged = 0;
    ArmTimer(data, kQuietTicks);
    return false;
  }
  SendCancelSequence(data);
  ReportProtocolError(data, ecTooManyErrors);
  return true;
}

bool Purging(TProtocolData& data, TXYmodemData& xy, TEvent event) {
  if (!xy.Purging) return false;
  if (event == TEvent::Data) {
    std::uint8_t away[256];
    while (xy.Purged < kMostPurged && XYInputWaiting(data)) {
      const std::int32_t n = ReadBytes(data, away, sizeof away);
      if (n == 0) break;
      xy.Purged += n;
    }
    if (xy.Purged < kMostPurged) {
      ArmTimer(data, kQuietTicks);
      return true;
    }
  } else if (event != TEvent::Timer) {
    return true;
  }
  xy.Purging = false;
  AskAgain(data, xy);
  return false;
}

void AcceptCollected(TProtocolData& data, TXYmodemData& xy) {
  xy.ReplyChar = kAck;
  Reply(data, xy);
  data.ActualBlockLength = data.BlockLength;
  Advance(data, xy, data.BlockLength);
  data.ProtocolError = 0;
  data.ForceStatus = true;
}

}  // namespace qor
