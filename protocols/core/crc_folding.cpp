// A run of bytes as a polynomial, folded 128 bits at a time: the block so
// far times x^128 is congruent (mod P) to its high half times x^192 mod P
// plus its low half times x^128 mod P, each a 64 x 32 bit carry-less
// product, so the state never grows past 128 bits. A final Barrett step
// gives the register. Reflected CRCs mirror each byte on loading.
#include "protocols/core/crc_folding.hpp"

#include <immintrin.h>

namespace qor::crc_folding {

namespace {

constexpr std::uint64_t Mask(int width) { return (std::uint64_t{1} << width) - 1; }

constexpr std::uint32_t Mirror(std::uint32_t v, int width) {
  v = (v >> 1 & 0x55555555u) | (v & 0x55555555u) << 1;
  v = (v >> 2 & 0x33333333u) | (v & 0x33333333u) << 2;
  v = (v >> 4 & 0x0F0F0F0Fu) | (v & 0x0F0F0F0Fu) << 4;
  v = (v >> 8 & 0x00FF00FFu) | (v & 0x00FF00FFu) << 8;
  v = v >> 16 | v << 16;
  return v >> (32 - width);
}

static_assert(Mirror(0x1, 8) == 0x80 && Mirror(0x8408, 16) == 0x1021);

// Sixteen bytes as a polynomial, the first byte's first bit highest: the
// bytes reversed, and for a reflected CRC each byte mirrored (a nibble at a
// time, by table lookups within the register).
__attribute__((target("pclmul,ssse3"))) __m128i LoadBlock(const std::uint8_t* p, bool reflected) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (reflected) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    // A nibble mirrored, placed high for the low nibble and low for the high one.
    const __m128i mirror_low = _mm_setr_epi8(0x00, char(0x80), 0x40, char(0xC0), 0x20, char(0xA0),
                                             0x60, char(0xE0), 0x10, char(0x90), 0x50, char(0xD0),
                                             0x30, char(0xB0), 0x70, char(0xF0));
    const __m128i mirror_high = _mm_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5,
                                              0xD, 0x3, 0xB, 0x7, 0xF);
    v = _mm_or_si128(_mm_shuffle_epi8(mirror_low, _mm_and_si128(v, nibble)),
                     _mm_shuffle_epi8(mirror_high, _mm_and_si128(_mm_srli_epi16(v, 4), nibble)));
  }
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(v, reverse);
}

__extension__ using U128 = unsigned __int128;

__attribute__((target("pclmul,ssse3"))) U128 ToU128(__m128i v) {
  const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
  const auto high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
  return U128{high} << 64 | low;
}

__attribute__((target("pclmul,ssse3"))) __m128i FromU128(U128 v) {
  return _mm_set_epi64x(static_cast<long long>(v >> 64), static_cast<long long>(v));
}

// a x^128, reduced mod P to under 128 bits.
__attribute__((target("pclmul,ssse3"))) __m128i TimesX128(__m128i a, const TFoldCrc& c) {
  const __m128i fold =
      _mm_set_epi64x(static_cast<long long>(c.X192), static_cast<long long>(c.X128));
  return _mm_xor_si128(_mm_clmulepi64_si128(a, fold, 0x11), _mm_clmulepi64_si128(a, fold, 0x00));
}

// The direct-form register (normal order) of n >= 16 bytes with `head`
// added to the first sixteen: the starting register's share of the sum.
__attribute__((target("pclmul,ssse3"))) std::uint64_t FoldBytes(const TFoldCrc& c,
                                                                 const std::uint8_t* bytes,
                                                                 std::size_t n, __m128i head) {
  const std::size_t blocks = n / 16;
  __m128i a = _mm_xor_si128(LoadBlock(bytes, c.Reflected), head);
  for (std::size_t i = 1; i < blocks; ++i) {
    a = _mm_xor_si128(TimesX128(a, c), LoadBlock(bytes + 16 * i, c.Reflected));
  }
  // The last bytes: a x^(8k) plus them. What a x^(8k) carries past 128 bits
  // comes back in times x^128; the bytes are the low end of the last sixteen.
  if (const int shift = static_cast<int>(n % 16) * 8; shift != 0) {
    const U128 sum = ToU128(a);
    const U128 tail = ToU128(LoadBlock(bytes + n - 16, c.Reflected)) & ((U128{1} << shift) - 1);
    a = _mm_xor_si128(TimesX128(FromU128(sum >> (128 - shift)), c),
                      FromU128(sum << shift ^ tail));
  }
  // Under 64 bits, in two steps of the high half times x^64 mod P.
  const __m128i x64 = _mm_set_epi64x(0, static_cast<long long>(c.X64));
  a = _mm_xor_si128(_mm_clmulepi64_si128(a, x64, 0x01), _mm_move_epi64(a));
  a = _mm_xor_si128(_mm_clmulepi64_si128(a, x64, 0x01), _mm_move_epi64(a));
  // Barrett: the register is (m x^W) mod P = q P mod x^W, q = m + (m mu) div x^64.
  const std::uint64_t m = static_cast<std::uint64_t>(_mm_cvtsi128_si64(a));
  const U128 mu_product = ToU128(_mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(m)),
                                                      _mm_set_epi64x(0, static_cast<long long>(c.Mu)),
                                                      0x00));
  const std::uint64_t q = m ^ static_cast<std::uint64_t>(mu_product >> 64);
  const __m128i qp = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(q)),
                                          _mm_set_epi64x(0, c.Poly), 0x00);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(qp)) & Mask(c.Width);
}

// The starting register r x^(8n) is r x^(8n-W) in the message: the first
// block's top W bits.
__attribute__((target("pclmul,ssse3"))) std::uint64_t FoldFromRegister(const TFoldCrc& c,
                                                                        const std::uint8_t* bytes,
                                                                        std::size_t n,
                                                                        std::uint64_t r) {
  return FoldBytes(c, bytes, n, _mm_set_epi64x(static_cast<long long>(r << (64 - c.Width)), 0));
}

// The table form's register A is the message's last two bytes still to be
// reduced: the direct register (A x^16) mod P, whose share of the sum is
// A x^(8n), A x^128 to the first block.
__attribute__((target("pclmul,ssse3"))) std::uint64_t FoldFromTableForm(const std::uint8_t* bytes,
                                                                         std::size_t n,
                                                                         std::uint16_t a) {
  const TFoldCrc& c = kCrc16Xmodem;
  return FoldBytes(c, bytes, n, TimesX128(_mm_set_epi64x(0, a), c));
}

}  // namespace

bool Available() {
  static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return available;
}

std::uint32_t FoldRun(const TFoldCrc& c, const std::uint8_t* bytes, std::size_t n,
                      std::uint32_t crc) {
  const std::uint64_t r = c.Reflected ? Mirror(crc, c.Width) : crc;
  const auto folded = static_cast<std::uint32_t>(FoldFromRegister(c, bytes, n, r));
  return c.Reflected ? Mirror(folded, c.Width) : folded;
}

std::uint16_t FoldCrc16TableRun(const std::uint8_t* bytes, std::size_t n, std::uint16_t crc) {
  const auto tail = static_cast<std::uint16_t>(bytes[n - 2] << 8 | bytes[n - 1]);
  const auto direct = FoldFromTableForm(bytes, n - 2, crc);
  return static_cast<std::uint16_t>(direct ^ tail);
}

}  // namespace qor::crc_folding
