#pragma once
// The block checks one byte at a time. Inline, because the packet and frame
// readers fold in every byte that comes off the line.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qor {

namespace check_tables {
// Slices[0] is the byte table; the other seven serve the runs (UpdateCrc32Run
// and the others), eight bytes a step.
extern const std::array<std::array<std::uint16_t, 256>, 8> kCrc16Slices;
extern const std::array<std::array<std::uint32_t, 256>, 8> kCrc32Slices;
extern const std::array<std::array<std::uint16_t, 256>, 8> kCrcKermitSlices;
}  // namespace check_tables

inline std::uint32_t UpdateChecksum(std::uint8_t byte, std::uint32_t sum) { return sum + byte; }

// The message must be followed by two zero bytes to give the Xmodem CRC.
inline std::uint16_t UpdateCrc16(std::uint8_t byte, std::uint16_t crc) {
  return static_cast<std::uint16_t>(check_tables::kCrc16Slices[0][crc >> 8] ^ (crc << 8) ^ byte);
}

inline std::uint32_t UpdateCrc32(std::uint8_t byte, std::uint32_t crc) {
  return check_tables::kCrc32Slices[0][(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

inline std::uint16_t UpdateCrcKermit(std::uint8_t byte, std::uint16_t crc) {
  return static_cast<std::uint16_t>(check_tables::kCrcKermitSlices[0][(crc ^ byte) & 0xFF] ^
                                    (crc >> 8));
}

}  // namespace qor
