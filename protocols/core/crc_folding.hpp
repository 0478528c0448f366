#pragma once
// Block checks over long runs, folded sixteen bytes at a time by carry-less
// multiplication. The table forms read up to 8 KiB of tables per block, and
// after the thread has slept those lines come from memory each time (about
// 2.5 us for a 1 KiB block); folding touches nothing but the data.
#include <cstddef>
#include <cstdint>

namespace qor::crc_folding {

// x^k mod P, P = x^width + poly (normal bit order).
constexpr std::uint64_t XPowerModP(int k, int width, std::uint32_t poly) {
  const std::uint64_t top = std::uint64_t{1} << width;
  std::uint64_t r = 1;
  for (int i = 0; i < k; ++i) {
    r <<= 1;
    if ((r & top) != 0) r ^= top | poly;
  }
  return r;
}

// floor(x^(64+width) / P) less its leading x^64, for the Barrett step.
// Feeding x^64 (a one, then 64 zeros) through a direct-form register, each
// feedback bit is a quotient bit, the first the dropped x^64.
constexpr std::uint64_t BarrettQuotient(int width, std::uint32_t poly) {
  const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
  std::uint64_t r = poly;
  std::uint64_t q = 0;
  for (int i = 63; i >= 0; --i) {
    const std::uint64_t feedback = (r >> (width - 1)) & 1;
    q |= feedback << i;
    r = ((r << 1) & mask) ^ (poly & (0 - feedback));
  }
  return q;
}

// A CRC by its width and polynomial in normal bit order; a reflected CRC
// takes each byte's bits lowest first and keeps its register mirrored.
struct TFoldCrc {
  int Width;
  std::uint32_t Poly;
  bool Reflected;
  std::uint64_t X64;   // x^64 mod P
  std::uint64_t X128;  // x^128 mod P
  std::uint64_t X192;  // x^192 mod P
  std::uint64_t Mu;    // BarrettQuotient
};

constexpr TFoldCrc MakeFoldCrc(int width, std::uint32_t poly, bool reflected) {
  return {width,
          poly,
          reflected,
          XPowerModP(64, width, poly),
          XPowerModP(128, width, poly),
          XPowerModP(192, width, poly),
          BarrettQuotient(width, poly)};
}

inline constexpr TFoldCrc kCrc16Xmodem = MakeFoldCrc(16, 0x1021, false);
inline constexpr TFoldCrc kCrc16Kermit = MakeFoldCrc(16, 0x1021, true);
inline constexpr TFoldCrc kCrc32 = MakeFoldCrc(32, 0x04C11DB7, true);

// Shorter runs stay with the tables: folding's fixed cost would outweigh them.
// (At least 18, so that a run holds a block besides the Xmodem CRC's last two bytes.)
inline constexpr std::size_t kFoldMinimum = 64;

// The rest is built on x86-64 only.

// Whether this processor has the carry-less multiply (checked once).
bool Available();

// The direct-form (unaugmented) CRC register after n >= 16 bytes, starting
// from crc; for a reflected CRC both registers are in its mirrored order.
// Call only when Available().
std::uint32_t FoldRun(const TFoldCrc& c, const std::uint8_t* bytes, std::size_t n,
                      std::uint32_t crc);

// The Xmodem CRC in its table form (UpdateCrc16's register, which holds the
// last two bytes unreduced) after n >= 18 bytes. Call only when Available().
std::uint16_t FoldCrc16TableRun(const std::uint8_t* bytes, std::size_t n, std::uint16_t crc);

}  // namespace qor::crc_folding
