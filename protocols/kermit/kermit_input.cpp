/*
 * Gathers received characters into InBuf and assembles Kermit packets from them in steps, each of
 * which can stop halfway and resume on a later call. ReadAvailable and InBufAppend fill InBuf at
 * InFill. CollectHeader consumes characters at InRead: the MARK, length, sequence and type, plus
 * the extended length and header check of a long packet. StartCollectingData and CollectData then
 * take the data field and the block check and compare them. The running checksum and CRC are
 * parked in SavedChecksum and SavedCrc between calls, so a packet sent in between leaves a
 * half-read packet intact.
 */
#include "protocols/kermit/kermit_input.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "comm/comport/com_port.hpp"
#include "protocols/core/protocol_core.hpp"
#include "protocols/kermit/kermit_packet.hpp"

namespace qor {

namespace {

// HeaderState is 0 outside a packet, 1 to 6 for the header character expected next after the MARK,
// and 7 once the header is complete.
constexpr std::uint8_t kHeaderDone = 7;

// Shifts the unread bytes InRead..InFill-1 down to position 1, so the room at the end grows.
void MoveUnreadToFront(TKermitData& kd) {
  const std::int32_t unread = kd.InFill - kd.InRead;
  std::memmove(kd.InBuf.data(), kd.InBuf.data() + kd.InRead - 1,
               static_cast<std::size_t>(unread));
  kd.InRead = 1;
  kd.InFill = 1 + unread;
}

// Free positions at the end of InBuf, compacting when more than half of it has
// been consumed or when the end is reached.
std::int32_t InBufRoom(TKermitData& kd) {
  // Example: InRead 3000 with InFill 3500 compacts to InRead 1 and InFill 501, leaving 4097 - 501
  // = 3596 free positions.
  if (kd.InRead > kKermitInBufSize / 2 || (kd.InFill > kKermitInBufSize && kd.InRead > 1)) {
    MoveUnreadToFront(kd);
  }
  return kKermitInBufSize + 1 - kd.InFill;
}

void TakeChars(TKermitData& kd, std::int32_t n) {
  kd.InRead += n;
  // Emptying the buffer resets both indices, so a buffer that is read as fast as it fills never
  // needs moving.
  if (kd.InRead == kd.InFill) kd.InRead = kd.InFill = 1;
}

std::uint8_t TakeChar(TKermitData& kd) {
  const std::uint8_t c = kd.InBuf[static_cast<std::size_t>(kd.InRead - 1)];
  TakeChars(kd, 1);
  return c;
}

// The Send-Init travels with check type 1 also when a sender repeats it after
// another type was agreed.
std::uint8_t IncomingCheckType(const TKermitData& kd) {
  return kd.RxPacketType == 'S' ? std::uint8_t{'1'} : CurrentCheckType(kd);
}

// Header characters feed both accumulators, because the check type is settled only when the data
// field is collected.
void AddToCheck(TProtocolData& data, TKermitData& kd, std::uint8_t c) {
  data.BlockCheckValue = UpdateChecksum(c, data.BlockCheckValue);
  kd.KermitCrc = UpdateCrcKermit(c, static_cast<std::uint16_t>(kd.KermitCrc));
}

// Data bytes fold only into the check the packet carries: the sum serves
// types 1 and 2, the CRC type 3.
void AddRunToCheck(TProtocolData& data, TKermitData& kd, const std::uint8_t* run, std::int32_t n) {
  if (kd.PacketCheckType == '3') {
    kd.KermitCrc = UpdateCrcKermitRun(run, static_cast<std::size_t>(n),
                                      static_cast<std::uint16_t>(kd.KermitCrc));
  } else {
    data.BlockCheckValue = std::accumulate(run, run + n, data.BlockCheckValue);
  }
}

void SaveCheck(const TProtocolData& data, TKermitData& kd) {
  kd.SavedChecksum = data.BlockCheckValue;
  kd.SavedCrc = kd.KermitCrc;
}

// The accumulators persist in the saved pair: sending a packet between two
// calls of an assembler must not disturb a half-checked packet.
void RestoreCheck(TProtocolData& data, TKermitData& kd) {
  data.BlockCheckValue = kd.SavedChecksum;
  kd.KermitCrc = kd.SavedCrc;
}

}  // namespace

std::int32_t InBufAppend(TKermitData& kd, const std::uint8_t* bytes, std::int32_t count) {
  // Copies only what fits; the return value tells the caller how many bytes were taken, and the
  // rest stays with the caller.
  const std::int32_t n = std::min(count, InBufRoom(kd));
  std::memcpy(kd.InBuf.data() + kd.InFill - 1, bytes, static_cast<std::size_t>(n));
  kd.InFill += n;
  return n;
}

bool InBufEmpty(const TKermitData& kd) { return kd.InRead == kd.InFill; }

void ReadAvailable(TProtocolData& data) {
  TKermitData& kd = Kermit(data);
  // What does not fit stays at the port until the assemblers have made room.
  std::int32_t room = InBufRoom(kd);
  while (room > 0) {
    const std::int32_t n = data.ComPort->ReadChars(kd.InBuf.data() + kd.InFill - 1, room);
    if (n == 0) break;
    kd.InFill += n;
    room -= n;
  }
}

bool InputDrained(TProtocolData& data) {
  TKermitData& kd = Kermit(data);
  // The port is read only when nothing is buffered, so true means InBuf was empty and ReadChars
  // gave nothing.
  if (InBufEmpty(kd)) ReadAvailable(data);
  return InBufEmpty(kd);
}

void FlushInput(TProtocolData& data) {
  TKermitData& kd = Kermit(data);
  data.ComPort->ClearInput();
  kd.InRead = kd.InFill = 1;
}

void CollectHeader(TProtocolData& data) {
  TKermitData& kd = Kermit(data);
  data.ProtocolStatus = psNoHeader;
  // A header cut short on the last call resumes with the sums saved at that time.
  if (kd.HeaderState != 0) RestoreCheck(data, kd);
  while (kd.HeaderState != kHeaderDone && !InBufEmpty(kd)) {
    const std::uint8_t c = TakeChar(kd);
    // A MARK restarts the header from any state, abandoning a packet cut off by noise.
    if (c == kKermitMark) {
      kd.HeaderState = 1;
      data.BlockCheckValue = 0;
      kd.KermitCrc = 0;
      // Only long headers use HeaderSum, and their LEN character is always ToChar(0) = 32, so the
      // sum starts at 32 instead of adding it.
      kd.HeaderSum = 32;
      continue;
    }
    switch (kd.HeaderState) {
      case 1:
        AddToCheck(data, kd, c);
        kd.RxLen = UnChar(c);
        kd.RxLongHeader = kd.RxLen == 0;
        kd.HeaderState = 2;
        break;
      case 2:
        AddToCheck(data, kd, c);
        kd.HeaderSum += c;
        kd.RxSeq = UnChar(c) & 0xFF;
        kd.HeaderState = 3;
        break;
      case 3:
        kd.RxPacketType = c;
        AddToCheck(data, kd, c);
        kd.HeaderSum += c;
        kd.HeaderState = kd.RxLongHeader ? 4 : kHeaderDone;
        break;
      case 4:
        AddToCheck(data, kd, c);
        kd.HeaderSum += c;
        // Example: LENX1 '!' and LENX2 '#' give 1 * 95 + 3 = 98.
        kd.RxLen = UnChar(c) * 95;
        kd.HeaderState = 5;
        break;
      case 5:
        AddToCheck(data, kd, c);
        kd.HeaderSum += c;
        kd.RxLen += UnChar(c);
        kd.HeaderState = 6;
        break;
      case 6: {
        // A damaged extended length could make us wait for data that never
        // comes: drop the header and look for the next MARK.
        const std::int32_t s = kd.HeaderSum & 0xFF;
        if (c != ToChar((s + (s >> 6)) & 63)) {
          kd.HeaderState = 0;
          break;
        }
        AddToCheck(data, kd, c);
        // The extended length leaves out the sequence and type, which the normal LEN counts, so
        // adding 2 lets one subtraction below serve both forms.
        kd.RxLen += 2;
        kd.HeaderState = kHeaderDone;
        break;
      }
      default:  // terminators, padding, noise between packets
        break;
    }
  }
  SaveCheck(data, kd);
  if (kd.HeaderState == kHeaderDone) {
    data.ProtocolStatus = psGotHeader;
    // Example: a normal LEN of '+' is 11; less 1 check character and 2 for sequence and type, that
    // leaves 8 data bytes.
    kd.RxLen = std::max(kd.RxLen - CheckLength(IncomingCheckType(kd)) - 2, 0);
  }
}

void StartCollectingData(TKermitData& kd) {
  // DataState 0 gathers data, and 1 to 3 names the next block check character expected, so an
  // empty field starts directly on the check.
  kd.DataState = kd.RxLen == 0 ? 1 : 0;
  kd.RxDataIndex = 1;
}

std::int32_t DataBytesMissing(const TKermitData& kd) {
  const std::int32_t check_len = CheckLength(IncomingCheckType(kd));
  // Example: RxLen 100 with 40 bytes taken, check type 3 and 10 characters buffered gives 60 + 3 -
  // 10 = 53 missing.
  const std::int32_t data_left =
      kd.DataState == 0 ? std::min(kd.RxLen, kKermitDataSize) - (kd.RxDataIndex - 1) : 0;
  const std::int32_t check_left = kd.DataState == 0 ? check_len : check_len - (kd.DataState - 1);
  return std::max(0, data_left + check_left - (kd.InFill - kd.InRead));
}

void CollectData(TProtocolData& data) {
  TKermitData& kd = Kermit(data);
  // Data beyond kKermitDataSize is not stored, the same cap that DataBytesMissing applies.
  kd.RxLen = std::min(kd.RxLen, kKermitDataSize);
  kd.RxDataLen = kd.RxLen;
  RestoreCheck(data, kd);
  kd.PacketCheckType = IncomingCheckType(kd);
  const std::int32_t check_len = CheckLength(kd.PacketCheckType);
  data.ProtocolStatus = psNoData;
  while (!InBufEmpty(kd)) {
    if (kd.DataState == 0 && kd.RxDataIndex > kd.RxLen) kd.DataState = 1;
    if (kd.DataState == 0) {
      // Data is copied in runs straight from InBuf into DataBlock and folded into the check as it
      // goes.
      const std::int32_t n = std::min(kd.InFill - kd.InRead, kd.RxLen - (kd.RxDataIndex - 1));
      const std::uint8_t* run = kd.InBuf.data() + kd.InRead - 1;
      std::memcpy(data.DataBlock + kd.RxDataIndex - 1, run, static_cast<std::size_t>(n));
      AddRunToCheck(data, kd, run, n);
      kd.RxDataIndex += n;
      TakeChars(kd, n);
      if (kd.RxDataIndex > kd.RxLen) kd.DataState = 1;
      continue;
    }
    const std::uint8_t c = TakeChar(kd);
    // Check characters are kept as numbers, the form in which they are compared against
    // CheckValues' result.
    kd.RxCheck[kd.DataState - 1u] = static_cast<std::uint8_t>(UnChar(c));
    if (kd.DataState < check_len) {
      ++kd.DataState;
      continue;
    }
    const auto want = CheckValues(kd.PacketCheckType, data.BlockCheckValue,
                                  static_cast<std::uint16_t>(kd.KermitCrc));
    const bool good = std::equal(want.begin(), want.begin() + check_len, kd.RxCheck.begin());
    data.ProtocolStatus = good ? psGotData : psBlockCheckError;
    // The packet ends here; characters after it, such as the terminator, are left for the next
    // CollectHeader to skip.
    break;
  }
  SaveCheck(data, kd);
}

}  // namespace qor
