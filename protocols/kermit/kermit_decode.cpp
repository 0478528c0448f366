/*
 * Turns received Kermit data fields back into bytes, one prefixed unit at a time. DecodeNext
 * handles plain prefix encoding, and DecodeShiftedNext handles fields where locking shifts are in
 * use, carrying the shift state from call to call. Both start reading at pos, advance it past
 * every character they consume, and report the byte with its repeat count. They return false when
 * the field ends before a complete unit. DecodeFileName drives either one over the received header
 * in DataBlock and writes the expanded name back over it.
 */
#include "protocols/kermit/kermit_decode.hpp"

#include <algorithm>
#include <array>

namespace qor {

namespace {

// The largest count that one printable character carries: UnChar('~') is 126 - 32 = 94.
constexpr std::int32_t kMaxRun = 94;

}  // namespace

bool DecodeNext(const TKermitData& kd, const std::uint8_t* field, std::int32_t len,
                std::int32_t& pos, std::uint8_t& byte, std::int32_t& count) {
  const TKermitParams& p = kd.LocalParams;
  bool hibit = false;
  bool ctl = false;
  bool repeat = false;
  count = 1;
  while (pos < len) {
    std::uint8_t b = field[pos++];
    // After a control prefix, the 8-bit prefix stands for itself, so '#' 'Y' yields 'Y'.
    if (kd.HibitQuoting && b == p.HibitPrefix && !hibit) {
      if (ctl) {
        byte = b;
        return true;
      }
      hibit = true;
      continue;
    }
    if (b == p.CtlPrefix) {
      if (ctl) {
        byte = hibit ? static_cast<std::uint8_t>(b | 0x80) : b;
        return true;
      }
      ctl = true;
      continue;
    }
    if (kd.RepeatCompression && b == p.RepeatPrefix && !repeat) {
      if (ctl) {
        byte = hibit ? static_cast<std::uint8_t>(b | 0x80) : b;
        return true;
      }
      if (pos >= len) return false;
      // A count outside the protocol's range is taken as its nearest bound.
      count = std::clamp(UnChar(field[pos++]), 1, kMaxRun);
      repeat = true;
      continue;
    }
    if (hibit) b |= 0x80;
    if (ctl) {
      const bool literal =
          b == (p.CtlPrefix | 0x80) || b == p.RepeatPrefix ||
          (kd.RepeatCompression && b == (p.RepeatPrefix | 0x80)) ||
          (kd.HibitQuoting && b == (p.HibitPrefix | 0x80));
      // Example: '#' 'M' gives 0x4D ^ 0x40 = 0x0D, and 'Y' '#' 'M' gives 0xCD ^ 0x40 = 0x8D.
      if (!literal) b = Ctl(b);
    }
    byte = b;
    return true;
  }
  return false;
}

bool DecodeShiftedNext(const TKermitData& kd, bool& shifted, const std::uint8_t* field,
                       std::int32_t len, std::int32_t& pos, std::uint8_t& byte,
                       std::int32_t& count) {
  const TKermitParams& p = kd.LocalParams;
  // In C-Kermit's order: quote, repeat, 8-bit prefix, control prefix; a
  // repeat before the quote is taken too.
  bool quoted = false;
  bool repeat = false;
  bool single = false;
  count = 1;
  while (pos < len) {
    std::uint8_t c = field[pos++];
    if (c == p.CtlPrefix) {
      if (pos >= len) return false;
      c = field[pos++];
      const std::uint8_t low = c & 0x7F;
      // The prefixes stand for themselves after it.
      if (low != p.CtlPrefix && low != p.HibitPrefix && low != p.RepeatPrefix) c = Ctl(c);
    } else if (!single && c == p.HibitPrefix) {
      single = true;
      continue;
    } else if (!single && !repeat && kd.RepeatCompression && c == p.RepeatPrefix) {
      if (pos >= len) return false;
      count = std::clamp(UnChar(field[pos++]), 1, kMaxRun);
      repeat = true;
      continue;
    }
    if (!quoted && !single) {
      if (c == kShiftQuote) {
        quoted = true;
        continue;
      }
      if (c == kShiftOut || c == kShiftIn) {
        // A shift yields no byte, and any repeat prefix seen before it is dropped along with it.
        shifted = c == kShiftOut;
        count = 1;
        repeat = false;
        continue;
      }
    }
    // The 8-bit prefix acts as a single shift here: it inverts the current shift state for this
    // one byte.
    byte = shifted != single ? static_cast<std::uint8_t>(c | 0x80) : c;
    return true;
  }
  return false;
}

void DecodeFileName(TProtocolData& data) {
  TKermitData& kd = Kermit(data);
  std::array<std::uint8_t, kKermitDataSize> name{};
  const std::int32_t len = std::clamp(kd.RxDataLen, 0, kKermitDataSize);
  std::int32_t n = 0;
  std::int32_t pos = 0;
  std::uint8_t b = 0;
  std::int32_t count = 0;
  // C-Kermit shifts in a name too, from an unshifted start of its own.
  bool shifted = false;
  const auto next = [&] {
    return kd.LockingShifts ? DecodeShiftedNext(kd, shifted, data.DataBlock, len, pos, b, count)
                            : DecodeNext(kd, data.DataBlock, len, pos, b, count);
  };
  // The output goes to a separate array because repeat runs can expand past the input still
  // unread, and each run is cut off at kKermitDataSize.
  while (n < kKermitDataSize && next()) {
    const std::int32_t k = std::min(count, kKermitDataSize - n);
    std::fill_n(name.begin() + n, k, b);
    n += k;
  }
  // All kKermitDataSize bytes are copied back, so DataBlock has to hold at least that many.
  std::copy(name.begin(), name.end(), data.DataBlock);
  kd.RxDataLen = n;
}

}  // namespace qor
