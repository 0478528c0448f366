// termios2 (TCGETS2/TCSETS2) instead of <termios.h>: it carries any rate as a
// number, which the C library's speed codes cannot. The two headers clash, so
// this file includes only the kernel's.
#include "comm/device/line_settings.hpp"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>

#include "comm/device/device_open.hpp"
#include "comm/errors/error_codes.hpp"

namespace qor::device {

namespace {

// One standard rate and its termios speed code. RateOf reads the table from code to rate, and
// WriteLineSettings from rate to code.
struct RateCode {
  std::uint32_t bps;
  tcflag_t code;
};

constexpr RateCode kRates[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},
    {150, B150},       {200, B200},       {300, B300},         {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},     {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// A UART still frames correctly within about 2 % of the rate asked for.
constexpr std::uint32_t kRateTolerancePercent = 2;

// DTR handshake is a value of the DTR control field, not a bit of its own, so it is tested apart
// from this mask.
constexpr std::uint32_t kUnsupportedFlags = kDcbOutxDsrFlow | kDcbDsrSensitivity | kDcbNull;

std::uint32_t DtrControl(const TDeviceControlBlock& dcb) {
  return (dcb.Flags & kDcbDtrControlMask) >> kDcbDtrControlShift;
}

std::uint32_t RtsControl(const TDeviceControlBlock& dcb) {
  return (dcb.Flags & kDcbRtsControlMask) >> kDcbRtsControlShift;
}

std::uint32_t RateOf(const termios2& t) {
  const tcflag_t code = t.c_cflag & CBAUD;
  // BOTHER means the rate is held as a number in c_ospeed, which is how custom rates set by
  // WriteLineSettings come back.
  if (code == BOTHER) return t.c_ospeed;
  for (const RateCode& r : kRates) {
    if (r.code == code) return r.bps;
  }
  return 0;  // B0: the line is hung up
}

void SetFlag(std::uint32_t& flags, std::uint32_t bit, bool on) {
  flags = on ? (flags | bit) : (flags & ~bit);
}

}  // namespace

bool HasUnsupportedFlags(const TDeviceControlBlock& dcb) {
  return (dcb.Flags & kUnsupportedFlags) != 0 || DtrControl(dcb) == lcHandshake;
}

TDeviceControlBlock WithoutUnsupportedFlags(TDeviceControlBlock dcb) {
  dcb.Flags &= ~kUnsupportedFlags;
  if (DtrControl(dcb) == lcHandshake) {
    dcb.Flags = (dcb.Flags & ~kDcbDtrControlMask) | (lcEnable << kDcbDtrControlShift);
  }
  return dcb;
}

std::int32_t ReadLineSettings(int fd, TDeviceControlBlock& dcb) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return DeviceErrorCode(errno);
  dcb.BaudRate = RateOf(t);
  // Only 5 to 7 are named; anything else reads as 8.
  switch (t.c_cflag & CSIZE) {
    case CS5: dcb.ByteSize = 5; break;
    case CS6: dcb.ByteSize = 6; break;
    case CS7: dcb.ByteSize = 7; break;
    default: dcb.ByteSize = 8; break;
  }
  // Parity codes: 0 none, 1 odd, 2 even, 3 mark, 4 space, the same numbering that
  // WriteLineSettings writes.
  if ((t.c_cflag & PARENB) == 0) {
    dcb.Parity = 0;
  } else if ((t.c_cflag & CMSPAR) != 0) {
    dcb.Parity = (t.c_cflag & PARODD) != 0 ? 3 : 4;
  } else {
    dcb.Parity = (t.c_cflag & PARODD) != 0 ? 1 : 2;
  }
  if ((t.c_cflag & CSTOPB) == 0) {
    dcb.StopBits = 0;
  } else {
    dcb.StopBits = dcb.ByteSize == 5 ? 1 : 2;  // the UART makes 1.5 of two with 5 bits
  }
  // Only these four bits of Flags follow the device; every other bit stays as the caller had it.
  SetFlag(dcb.Flags, kDcbParity, (t.c_iflag & INPCK) != 0);
  SetFlag(dcb.Flags, kDcbOutxCtsFlow, (t.c_cflag & CRTSCTS) != 0);
  SetFlag(dcb.Flags, kDcbOutX, (t.c_iflag & IXON) != 0);
  SetFlag(dcb.Flags, kDcbInX, (t.c_iflag & IXOFF) != 0);
  dcb.XonChar = t.c_cc[VSTART];
  dcb.XoffChar = t.c_cc[VSTOP];
  return 0;
}

std::int32_t WriteLineSettings(int fd, const TDeviceControlBlock& dcb) {
  // Both checks come before the device is read, so a bad value changes nothing. ByteSize being 5
  // to 8 also keeps the kSizes index below in range.
  if (dcb.ByteSize < 5 || dcb.ByteSize > 8) return ecByteSize;
  if (dcb.Parity > 4 || dcb.StopBits > 2) return ecBadArgument;
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return DeviceErrorCode(errno);

  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // Only the fields set below are cleared; every other termios bit keeps the device's value.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= kSizes[dcb.ByteSize - 5] | CLOCAL | CREAD;
  switch (dcb.Parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;  // mark
    case 4: t.c_cflag |= PARENB | CMSPAR; break;           // space
    default: break;
  }
  if (dcb.StopBits != 0) t.c_cflag |= CSTOPB;
  if ((dcb.Flags & kDcbOutxCtsFlow) != 0 || RtsControl(dcb) == lcHandshake) t.c_cflag |= CRTSCTS;

  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
  // A 7-bit line's bytes have no eighth bit: where the device passes one on
  // (a pseudo-terminal, some adapters), it is the parity bit, not data.
  if (dcb.ByteSize < 8) t.c_iflag |= ISTRIP;
  if ((dcb.Flags & kDcbOutX) != 0) t.c_iflag |= IXON;
  if ((dcb.Flags & kDcbInX) != 0) t.c_iflag |= IXOFF;
  if ((dcb.Flags & kDcbParity) != 0) t.c_iflag |= INPCK;
  t.c_cc[VSTART] = dcb.XonChar;
  t.c_cc[VSTOP] = dcb.XoffChar;

  const auto bps = static_cast<std::uint32_t>(
      TQorBaseDispatcher::BitsPerSecond(static_cast<std::int32_t>(dcb.BaudRate)));
  bool custom = false;
  // With bps 0 the speed fields stay as read, which leaves the device's rate unchanged.
  if (bps != 0) {
    tcflag_t code = BOTHER;
    // A rate found in the table is set by its code; any other rate stays BOTHER, with the number
    // in the speed fields.
    for (const RateCode& r : kRates) {
      if (r.bps == bps) code = r.code;
    }
    custom = code == BOTHER;
    // CIBAUD 0: input at the output rate.
    t.c_cflag = (t.c_cflag & ~(CBAUD | CIBAUD)) | code;
    t.c_ispeed = t.c_ospeed = bps;
  }
  if (ioctl(fd, TCSETS2, &t) != 0) {
    // A driver that refuses a custom rate answers EINVAL, which is reported as a refused rate
    // rather than a general failure.
    return custom && errno == EINVAL ? ecBaudRate : DeviceErrorCode(errno);
  }
  // The driver may round a custom rate, so the read-back must lie within 2 %. Asking 250000 and
  // getting 245000 is off by 5000, and 500000 is not above 500000, so it passes; 244000 fails.
  if (custom) {
    termios2 got{};
    if (ioctl(fd, TCGETS2, &got) != 0) return DeviceErrorCode(errno);
    const auto off = std::llabs(static_cast<long long>(RateOf(got)) - static_cast<long long>(bps));
    if (off * 100 > static_cast<long long>(bps) * kRateTolerancePercent) return ecBaudRate;
  }
  // The line is already written at this point; unsupported flags only change the code returned.
  return HasUnsupportedFlags(dcb) ? ecNotSupportedByDriver : 0;
}

}  // namespace qor::device
