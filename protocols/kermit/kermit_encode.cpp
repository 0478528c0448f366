#include "protocols/kermit/kermit_encode.hpp"

#include <algorithm>
#include <array>

#include "comm/ticks.hpp"
#include "protocols/kermit/kermit_packet.hpp"

namespace qor {

namespace {

constexpr std::int32_t kMaxRun = 94;
// A switch there and back costs four characters, an 8-bit prefix one per
// byte: C-Kermit switches for five bytes (repeated runs counting as one) of
// the other 8th bit, and so do we.
constexpr std::int32_t kBytesWorthAShift = 5;

// Reads the next block of the file into WorkBlock; false when there is no more
// data or the read failed (ProtocolError set).
bool RefillWorkBlock(TProtocolData& data, TKermitData& kd) {
  if (kd.LastReadBlock) return false;
  kd.WorkCount = kKermitDataSize;
  kd.LastReadBlock = data.ReadBlockProc(data, kd.WorkBlock.data(), kd.WorkCount);
  if (data.ProtocolError != 0 || kd.WorkCount <= 0) {
    kd.WorkCount = 0;
    kd.LastReadBlock = true;
    return false;
  }
  kd.WorkPos = 1;
  data.FileOffset += kd.WorkCount;
  return true;
}

// The bytes that EncodeByte does not send as they are, when they stand alone:
// control characters and DEL, the prefixes in use with and without bit 7,
// and with 8-bit prefixing every byte with bit 7.
class PrefixedBytes {
 public:
  explicit PrefixedBytes(const TKermitData& kd) {
    const TKermitParams& p = kd.LocalParams;
    bits_[0] = 0xFFFFFFFFu;
    Add(127);
    for (const std::uint8_t prefix :
         {p.CtlPrefix, kd.RepeatCompression ? p.RepeatPrefix : p.CtlPrefix}) {
      Add(prefix & 0x7F);
      Add(prefix | 0x80);
    }
    if (kd.HibitQuoting) {
      bits_[2] = bits_[3] = ~std::uint64_t{0};
      Add(p.HibitPrefix);
    }
  }
  bool Has(std::uint8_t b) const { return ((bits_[b >> 6] >> (b & 63)) & 1) != 0; }

 private:
  void Add(std::uint8_t b) { bits_[b >> 6] |= std::uint64_t{1} << (b & 63); }
  std::array<std::uint64_t, 4> bits_{};
};

// The run of byte b at block[at] (1 when it is not worth a repeat prefix).
std::int32_t RunAt(const TKermitData& kd, const std::uint8_t* block, std::int32_t at,
                   std::int32_t count) {
  if (!kd.RepeatCompression) return 1;
  const std::uint8_t b = block[at];
  std::int32_t run = 1;
  while (run < kMaxRun && at + run < count && block[at + run] == b) ++run;
  return run > kd.RepeatThreshold ? run : 1;
}

// Whether the bytes from block[at] on make enough of the other 8th bit than
// the shift state to switch.
bool WorthAShift(const TKermitData& kd, bool shifted, const std::uint8_t* block, std::int32_t at,
                 std::int32_t count) {
  std::int32_t bytes = 0;
  while (bytes < kBytesWorthAShift && at < count && ((block[at] & 0x80) != 0) != shifted) {
    at += RunAt(kd, block, at, count);
    ++bytes;
  }
  return bytes >= kBytesWorthAShift;
}

}  // namespace

std::int32_t EncodeShiftedByte(const TKermitData& kd, bool& shifted, bool switch_state,
                               std::uint8_t b, std::int32_t run,
                               std::uint8_t (&out)[kMaxShiftedByte]) {
  const TKermitParams& p = kd.LocalParams;
  const bool high = (b & 0x80) != 0;
  const std::uint8_t low = b & 0x7F;
  std::int32_t n = 0;
  if (switch_state && high != shifted) {
    out[n++] = p.CtlPrefix;
    out[n++] = Ctl(high ? kShiftOut : kShiftIn);
    shifted = high;
  }
  // C-Kermit's order: the quote, the repeat, the 8-bit prefix.
  if (low == kShiftOut || low == kShiftIn || low == kShiftQuote) {
    out[n++] = p.CtlPrefix;
    out[n++] = Ctl(kShiftQuote);
  }
  if (run > 1) {
    out[n++] = p.RepeatPrefix;
    out[n++] = ToChar(run);
  }
  if (high != shifted) out[n++] = p.HibitPrefix;
  if (low < 32 || low == 127) {
    out[n++] = p.CtlPrefix;
    out[n++] = Ctl(low);
  } else if (low == p.CtlPrefix || low == p.HibitPrefix ||
             (kd.RepeatCompression && low == p.RepeatPrefix)) {
    out[n++] = p.CtlPrefix;
    out[n++] = low;
  } else {
    out[n++] = low;
  }
  return n;
}

std::int32_t EncodeByte(const TKermitData& kd, std::uint8_t b, std::int32_t run,
                        std::uint8_t (&out)[kMaxEncodedByte]) {
  const TKermitParams& p = kd.LocalParams;
  std::int32_t n = 0;
  if (run > 1) {
    out[n++] = p.RepeatPrefix;
    out[n++] = ToChar(run);
  }
  if (kd.HibitQuoting) {
    if ((b & 0x7F) == p.HibitPrefix) {
      if ((b & 0x80) != 0) out[n++] = p.HibitPrefix;
      out[n++] = p.CtlPrefix;
      out[n++] = p.HibitPrefix;
      return n;
    }
    if ((b & 0x80) != 0) {
      out[n++] = p.HibitPrefix;
      b &= 0x7F;
    }
  }
  if (b < 32 || b == 127) {
    out[n++] = p.CtlPrefix;
    out[n++] = Ctl(b);
  } else if ((b & 0x7F) == p.CtlPrefix ||
             (kd.RepeatCompression && (b & 0x7F) == p.RepeatPrefix)) {
    out[n++] = p.CtlPrefix;
    out[n++] = b;
  } else {
    out[n++] = b;
  }
  return n;
}

void EncodeDataField(TProtocolData& data) {
  TKermitData& kd = Kermit(data);
  kd.TxDataLen = 0;
  if (kd.WorkPos > kd.WorkCount && !RefillWorkBlock(data, kd)) {
    if (data.ProtocolError == 0) data.ProtocolStatus = psEndFile;
    return;
  }
  // Characters go in while the next one's whole encoding (prefixes and
  // repeat count included) still fits what the peer announced: a field
  // that kept room for the longest encoding would cost a packet in twenty.
  const std::int32_t max_field = MaxDataField(kd);
  // Most bytes of any file go out as they are; those are told apart here,
  // by one look into a set of the other bytes, from the ones EncodeByte
  // prefixes.
  const bool compress = kd.RepeatCompression;
  const PrefixedBytes prefixed(kd);
  // The read position and the field live in locals: stores into the field
  // would otherwise make every pass reload them from the record.
  std::uint8_t* const field = data.DataBlock;
  const std::uint8_t* const block = kd.WorkBlock.data();
  std::int32_t at = kd.WorkPos - 1;
  std::int32_t count = kd.WorkCount;
  std::int32_t len = 0;
  std::int32_t consumed = 0;
  while (len < max_field) {
    const std::uint8_t b = block[at];
    std::int32_t run = 1;
    if (kd.LockingShifts) {
      // Every byte through the full encoding: this is a slow line anyway.
      run = RunAt(kd, block, at, count);
      bool shifted = kd.TxShifted;
      const bool switch_state = WorthAShift(kd, shifted, block, at, count);
      std::uint8_t code[kMaxShiftedByte];
      const std::int32_t n = EncodeShiftedByte(kd, shifted, switch_state, b, run, code);
      if (len > 0 && len + n > max_field) break;
      std::copy_n(code, n, field + len);
      len += n;
      kd.TxShifted = shifted;
    } else if (!prefixed.Has(b) && !(compress && at + 1 < count && block[at + 1] == b)) {
      field[len++] = b;
    } else {
      run = RunAt(kd, block, at, count);
      std::uint8_t code[kMaxEncodedByte];
      const std::int32_t n = EncodeByte(kd, b, run, code);
      if (len > 0 && len + n > max_field) break;
      std::copy_n(code, n, field + len);
      len += n;
    }
    at += run;
    consumed += run;
    if (at >= count) {
      kd.WorkPos = at + 1;
      if (!RefillWorkBlock(data, kd)) break;
      at = kd.WorkPos - 1;
      count = kd.WorkCount;
    }
  }
  kd.WorkPos = at + 1;
  kd.TxDataLen = len;
  data.RemainingCount -= consumed;
  data.TransferredCount += consumed;
  data.ElapsedTicks = NowTicks() - data.TransferTimer.StartTicks;
}

void EncodeText(TProtocolData& data, std::string_view text) {
  TKermitData& kd = Kermit(data);
  const std::int32_t max_field = MaxDataField(kd);
  std::int32_t len = 0;
  // With locking shifts the peer reads the quote here too; single shifts
  // suffice for a name.
  bool shifted = false;
  for (const char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    std::uint8_t code[kMaxShiftedByte];
    std::int32_t n = 0;
    if (kd.LockingShifts) {
      n = EncodeShiftedByte(kd, shifted, false, b, 1, code);
    } else {
      std::uint8_t plain[kMaxEncodedByte];
      n = EncodeByte(kd, b, 1, plain);
      std::copy_n(plain, n, code);
    }
    if (len + n > max_field) break;
    std::copy_n(code, n, data.DataBlock + len);
    len += n;
  }
  kd.TxDataLen = len;
}

}  // namespace qor
