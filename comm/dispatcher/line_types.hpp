#pragma once
#include <cstdint>

// The line as the dispatcher and its device layer describe it: the device
// control block, the device status, the comm-event bits of status buffers,
// and the option bits of opening and of flow control.
namespace qor {

// The device control block: line settings as the device holds them.
struct TDeviceControlBlock {
  std::uint32_t BaudRate = 0;
  std::uint32_t Flags = 0;  // kDcb... bits
  std::uint16_t XonLim = 0;
  std::uint16_t XoffLim = 0;
  std::uint8_t ByteSize = 8;
  std::uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
  std::uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
  std::uint8_t XonChar = 17;
  std::uint8_t XoffChar = 19;
  bool operator==(const TDeviceControlBlock&) const = default;
};

inline constexpr std::uint32_t kDcbBinary = 0x0001;
inline constexpr std::uint32_t kDcbParity = 0x0002;
inline constexpr std::uint32_t kDcbOutxCtsFlow = 0x0004;
inline constexpr std::uint32_t kDcbOutxDsrFlow = 0x0008;
inline constexpr std::uint32_t kDcbDtrControlMask = 0x0030;  // 0 off, 1 on, 2 handshake
inline constexpr std::uint32_t kDcbDsrSensitivity = 0x0040;
inline constexpr std::uint32_t kDcbTXContinueOnXoff = 0x0080;
inline constexpr std::uint32_t kDcbOutX = 0x0100;
inline constexpr std::uint32_t kDcbInX = 0x0200;
inline constexpr std::uint32_t kDcbNull = 0x0800;
inline constexpr std::uint32_t kDcbRtsControlMask = 0x3000;  // 0 off, 1 on, 2 handshake, 3 toggle
inline constexpr int kDcbDtrControlShift = 4;
inline constexpr int kDcbRtsControlShift = 12;
enum TLineControl : std::uint32_t { lcDisable = 0, lcEnable = 1, lcHandshake = 2, lcToggle = 3 };

// What DeviceEscape asks of the device's modem lines.
enum TEscapeFunction : std::int32_t { efSetRts = 3, efClrRts = 4, efSetDtr = 5, efClrDtr = 6 };

// Device error bits and queue counts.
struct TDeviceStatus {
  std::uint32_t Errors = 0;
  std::uint32_t InQueue = 0;
  std::uint32_t OutQueue = 0;
};

// Comm-event mask bits of status buffers.
inline constexpr std::uint32_t kEvRxChar = 0x0001;
inline constexpr std::uint32_t kEvTxEmpty = 0x0004;  // the output ring was emptied
inline constexpr std::uint32_t kEvCts = 0x0008;
inline constexpr std::uint32_t kEvDsr = 0x0010;
inline constexpr std::uint32_t kEvRlsd = 0x0020;
inline constexpr std::uint32_t kEvBreak = 0x0040;
inline constexpr std::uint32_t kEvErr = 0x0080;
inline constexpr std::uint32_t kEvRing = 0x0100;
inline constexpr std::uint32_t kEvRingTe = 0x2000;

// OpenPort option bits.
inline constexpr std::uint32_t kOpenDtrOn = 1;
inline constexpr std::uint32_t kOpenRtsOn = 2;
inline constexpr std::uint32_t kOpenDtrByFlow = 16;
inline constexpr std::uint32_t kOpenRtsByFlow = 32;

// Hardware and software flow options.
inline constexpr std::uint32_t hwfUseDTR = 1;
inline constexpr std::uint32_t hwfUseRTS = 2;
inline constexpr std::uint32_t hwfRequireDSR = 4;
inline constexpr std::uint32_t hwfRequireCTS = 8;
inline constexpr std::uint32_t kSwFlowTransmit = 1;  // stop sending on a received XOFF
inline constexpr std::uint32_t kSwFlowReceive = 2;   // send XOFF/XON for received data

}  // namespace qor
