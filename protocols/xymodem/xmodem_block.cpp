/*
 * Frames and checks Xmodem blocks. BuildBlock appends the start byte, the block number, its
 * complement, the data, and either a big-endian CRC-16 or an 8-bit sum. JudgeBlock checks a
 * received block in the same layout, starting from its number byte.
 */
#include "protocols/xymodem/xmodem_block.hpp"

#include <numeric>

#include "protocols/core/protocol_core.hpp"

namespace qor {

std::uint16_t BlockCrc(const std::uint8_t* bytes, std::int32_t count) {
  const std::uint16_t crc = UpdateCrc16Run(bytes, static_cast<std::size_t>(count), 0);
  // The table form yields the Xmodem CRC once two zero bytes have passed.
  return UpdateCrc16(0, UpdateCrc16(0, crc));
}

std::uint8_t BlockChecksum(const std::uint8_t* bytes, std::int32_t count) {
  // Summed in one run rather than a call per byte: this is on every block's path.
  return static_cast<std::uint8_t>(std::accumulate(bytes, bytes + count, std::uint32_t{0}));
}

void BuildBlock(std::uint8_t start, std::uint8_t number, const std::uint8_t* bytes,
                std::int32_t count, bool crc, std::vector<std::uint8_t>& out) {
  out.push_back(start);
  out.push_back(number);
  // The complement lets the receiver check the number: JudgeBlock rejects a block whose second
  // byte is not ~number.
  out.push_back(static_cast<std::uint8_t>(~number));
  out.insert(out.end(), bytes, bytes + count);
  if (crc) {
    const std::uint16_t value = BlockCrc(bytes, count);
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  } else {
    out.push_back(BlockChecksum(bytes, count));
  }
}

TBlockVerdict JudgeBlock(const std::uint8_t* block, std::int32_t count, bool crc,
                         std::int32_t expected) {
  // block starts at the number byte, without the start byte, and must hold count data bytes plus 1
  // or 2 check bytes.
  const std::uint8_t number = block[0];
  if (block[1] != static_cast<std::uint8_t>(~number)) return TBlockVerdict::BadNumber;
  const std::uint8_t* bytes = block + 2;
  const std::uint8_t* check = bytes + count;
  const bool intact = crc ? (check[0] << 8 | check[1]) == BlockCrc(bytes, count)
                          : check[0] == BlockChecksum(bytes, count);
  if (!intact) return TBlockVerdict::BadCheck;
  // Comparison is done as uint8_t, so with expected 0, a block numbered 255 counts as the
  // duplicate.
  if (number == static_cast<std::uint8_t>(expected - 1)) return TBlockVerdict::Duplicate;
  if (number == static_cast<std::uint8_t>(expected)) return TBlockVerdict::Expected;
  return TBlockVerdict::OutOfOrder;
}

}  // namespace qor
