#pragma once
// Decoding of received data fields.
#include <cstdint>

#include "protocols/kermit/kermit_data.hpp"

namespace qor {

// Decodes the byte at pos (0-based) of a field of len characters, advancing
// pos past its prefixes; count is how many times it stands (1 unless
// repeated). False when the field holds no complete byte from pos on.
bool DecodeNext(const TKermitData& kd, const std::uint8_t* field, std::int32_t len,
                std::int32_t& pos, std::uint8_t& byte, std::int32_t& count);

// Decodes a whole field as DecodeNext would, calling put(byte, count) for each
// decoded byte; plain characters and a control prefix before a plain
// character, nearly all of any field, are decoded here without a call. A byte
// cut off at the end of the field is dropped. False when put returned false
// (and stopped it).
template <typename Put>
bool DecodeField(const TKermitData& kd, const std::uint8_t* field, std::int32_t len, Put&& put) {
  const TKermitParams& p = kd.LocalParams;
  const std::uint8_t ctl = p.CtlPrefix;
  // A prefix not in use stands in as a second copy of the control prefix.
  const std::uint8_t hibit = kd.HibitQuoting ? p.HibitPrefix : ctl;
  const std::uint8_t repeat = kd.RepeatCompression ? p.RepeatPrefix : ctl;
  // After a control prefix these stand for themselves (see DecodeNext).
  const std::uint8_t literal_ctl = ctl | 0x80;
  const std::uint8_t literal_repeat = p.RepeatPrefix;
  const std::uint8_t literal_high_repeat =
      kd.RepeatCompression ? static_cast<std::uint8_t>(p.RepeatPrefix | 0x80) : literal_ctl;
  const std::uint8_t literal_high_hibit =
      kd.HibitQuoting ? static_cast<std::uint8_t>(p.HibitPrefix | 0x80) : literal_ctl;
  // Only when no other prefix in use is the same character.
  const bool ctl_is_distinct = (!kd.HibitQuoting || p.HibitPrefix != ctl) &&
                               (!kd.RepeatCompression || p.RepeatPrefix != ctl);
  std::int32_t pos = 0;
  while (pos < len) {
    const std::uint8_t b = field[pos];
    if (b != ctl && b != hibit && b != repeat) {
      if (!put(b, 1)) return false;
      ++pos;
      continue;
    }
    if (b == ctl && ctl_is_distinct && pos + 1 < len) {
      const std::uint8_t x = field[pos + 1];
      if (x != ctl && x != hibit && x != repeat) {
        const bool literal = x == literal_ctl || x == literal_repeat || x == literal_high_repeat ||
                             x == literal_high_hibit;
        if (!put(literal ? x : Ctl(x), 1)) return false;
        pos += 2;
        continue;
      }
    }
    std::uint8_t byte = 0;
    std::int32_t count = 0;
    if (!DecodeNext(kd, field, len, pos, byte, count)) break;
    if (!put(byte, count)) return false;
  }
  return true;
}

// DecodeNext with locking shifts in use, in and updating the shift state
// shifted: a shift changes the state and yields no byte; the quote makes the
// byte after it data.
bool DecodeShiftedNext(const TKermitData& kd, bool& shifted, const std::uint8_t* field,
                       std::int32_t len, std::int32_t& pos, std::uint8_t& byte,
                       std::int32_t& count);

// A received data field decoded as DecodeField does, with locking shifts when
// they are in use, on the shift state shifted (which runs on from field to
// field).
template <typename Put>
bool DecodeDataField(const TKermitData& kd, bool& shifted, const std::uint8_t* field,
                     std::int32_t len, Put&& put) {
  if (!kd.LockingShifts) return DecodeField(kd, field, len, put);
  std::int32_t pos = 0;
  std::uint8_t byte = 0;
  std::int32_t count = 0;
  while (DecodeShiftedNext(kd, shifted, field, len, pos, byte, count)) {
    if (!put(byte, count)) return false;
  }
  return true;
}

// Decodes the received file header in DataBlock in place; RxDataLen becomes
// the name's length.
void DecodeFileName(TProtocolData& data);

}  // namespace qor
