// Line control: line parameters, DTR and RTS, flow control, modem lines, line
// errors and breaks.
#include <algorithm>

#include "comm/dispatcher/base_dispatcher.hpp"
#include "comm/errors/error_codes.hpp"
#include "comm/platform/clock.hpp"

namespace qor {

using platform::Locker;

// 0xFEFF gives 115200. A value from 0xFF10 to 0xFF27 whose table entry is nonzero gives that
// entry, so 0xFF16 indexes entry 6 and gives 9600. Any other value, including the indexes with
// zero entries, is returned unchanged.
std::int32_t TQorBaseDispatcher::BitsPerSecond(std::int32_t baud) {
  static constexpr std::int32_t kLegacyRates[24] = {110,   300,   600,   1200, 2400, 4800,
                                                    9600,  14400, 19200, 0,    0,    38400,
                                                    0,     0,     0,     56000, 0,   0,
                                                    0,     128000, 0,    0,    0,    256000};
  if (baud == 0xFEFF) return 115200;
  if (baud >= 0xFF10 && baud < 0xFF10 + 24 && kLegacyRates[baud - 0xFF10] != 0) {
    return kLegacyRates[baud - 0xFF10];
  }
  return baud;
}

// Two framing bits, plus the data bits, plus one for any parity, plus one for any nonzero StopBits
// code. So 8 data bits, no parity and StopBits 0 give 10, and 7 data bits, even parity and
// StopBits 2 give 11.
std::int32_t TQorBaseDispatcher::BitsPerCharacter(const TDeviceControlBlock& dcb) {
  return dcb.ByteSize + 2 + (dcb.Parity != 0 ? 1 : 0) + (dcb.StopBits != 0 ? 1 : 0);
}

// A baud of 0, parity 5, data_bits 9 and stop_bits 3 each keep the current value. When nothing
// would change, it returns 0 without draining output or touching the device.
std::int32_t TQorBaseDispatcher::SetLineParams(std::int32_t baud, std::uint8_t parity,
                                               std::uint8_t data_bits, std::uint8_t stop_bits) {
  TDeviceControlBlock want;
  {
    Locker lock(state_lock_);
    GetDeviceState(dcb_);
    want = dcb_;
    // These flags are forced on every call, so a device block holding other values here counts as
    // a change even when the four parameters match.
    want.Flags |= kDcbBinary | kDcbTXContinueOnXoff;
    want.Flags &= ~(kDcbParity | kDcbDsrSensitivity | kDcbNull);
    if (baud != 0) want.BaudRate = static_cast<std::uint32_t>(baud);
    if (parity != 5) want.Parity = parity;
    if (data_bits != 9) {
      want.ByteSize = data_bits;
      if (data_bits == 5) want.StopBits = 1;
    }
    if (stop_bits != 3) {
      // stop_bits 0 or 1 give code 0, and 2 or above 3 give code 2. With 5 data bits the code is
      // forced to 1, as the data_bits branch also does.
      const std::uint8_t stops = stop_bits == 0 ? 1 : (stop_bits > 3 ? 2 : stop_bits);
      want.StopBits = stops == 1 ? 0 : 2;
      if (want.ByteSize == 5) want.StopBits = 1;
    }
    if (want.BaudRate == dcb_.BaudRate && want.Parity == dcb_.Parity &&
        want.ByteSize == dcb_.ByteSize && want.StopBits == dcb_.StopBits &&
        want.Flags == dcb_.Flags) {
      return 0;
    }
  }
  // WaitOutputDrained takes state_lock_ itself and sleeps, so it runs with no lock held. The
  // device block is then read afresh, and only the five chosen fields are copied into it.
  WaitOutputDrained();
  Locker lock(state_lock_);
  GetDeviceState(dcb_);
  dcb_.BaudRate = want.BaudRate;
  dcb_.Parity = want.Parity;
  dcb_.ByteSize = want.ByteSize;
  dcb_.StopBits = want.StopBits;
  dcb_.Flags = want.Flags;
  return WriteControlBlock(dcb_);
}

void TQorBaseDispatcher::WaitOutputDrained() {
  // Polls at most 5000 times, 2 ms apart, and then waits the tail time anyway.
  for (int i = 0; i < 5000 && OutputUsed() > 0; ++i) platform::Sleep(2);
  std::int64_t bits = 0;
  std::int32_t bps = 0;
  {
    Locker lock(state_lock_);
    GetDeviceState(dcb_);
    bits = BitsPerCharacter(dcb_);
    bps = BitsPerSecond(current_baud_);
  }
  if (bps <= 0) return;
  // 18 character times in units of 100 ns, doubled when very short.
  std::int64_t t = (10000000 / bps) * bits * 18;
  if (t < 10000) t *= 2;
  // Worked example: 9600 bps and 10 bits give 1041 * 10 * 18 = 187380, so there is no doubling and
  // the sleep is 19 ms, rounded up.
  platform::Sleep(static_cast<std::uint32_t>((t + 9999) / 10000));
}

// Unless flow control owns DTR or RTS, the manual state overwrites that line's control field.
// After the write, the lines are driven again through SetDtr and SetRts. Callers already hold
// state_lock_ here, so the lock must be re-entrant.
std::int32_t TQorBaseDispatcher::WriteControlBlock(TDeviceControlBlock& dcb) {
  Locker lock(state_lock_);
  if (!dtr_by_flow_) {
    dcb.Flags = (dcb.Flags & ~kDcbDtrControlMask) |
                ((dtr_state_ ? lcEnable : lcDisable) << kDcbDtrControlShift);
  }
  if (!rts_by_flow_) {
    dcb.Flags = (dcb.Flags & ~kDcbRtsControlMask) |
                ((rts_state_ ? lcEnable : lcDisable) << kDcbRtsControlShift);
  }
  const std::int32_t result = SetDeviceState(dcb);
  current_baud_ = static_cast<std::int32_t>(dcb.BaudRate);
  SetDtr(dtr_state_);
  if (!rs485_mode_) SetRts(rts_state_);
  return result;
}

void TQorBaseDispatcher::GetLineParams(std::int32_t& baud, std::uint8_t& parity,
                                       std::uint8_t& data_bits, std::uint8_t& stop_bits) {
  Locker lock(state_lock_);
  GetDeviceState(dcb_);
  baud = BitsPerSecond(static_cast<std::int32_t>(dcb_.BaudRate));
  parity = dcb_.Parity;
  data_bits = dcb_.ByteSize;
  // Both code 1 and code 2 report as 2 stop bits.
  stop_bits = dcb_.StopBits == 0 ? 1 : 2;
}

std::int32_t TQorBaseDispatcher::CurrentBaud() {
  Locker lock(state_lock_);
  return current_baud_;
}

// Returns 1 and does nothing while handshaking owns DTR. Otherwise dtr_state_ is stored even if
// the escape fails, so WriteControlBlock asserts it again. A negative result becomes
// ecBadArgument.
std::int32_t TQorBaseDispatcher::SetDtr(bool on) {
  Locker lock(state_lock_);
  if (dtr_by_flow_) return 1;
  const std::int32_t result = DeviceEscape(on ? efSetDtr : efClrDtr);
  dtr_state_ = on;
  return result < 0 ? ecBadArgument : result;
}

std::int32_t TQorBaseDispatcher::SetRts(bool on) {
  Locker lock(state_lock_);
  if (rts_by_flow_) return 1;
  const std::int32_t result = DeviceEscape(on ? efSetRts : efClrRts);
  rts_state_ = on;
  return result < 0 ? ecBadArgument : result;
}

std::int32_t TQorBaseDispatcher::SetHWFlow(std::int32_t buffer_full, std::int32_t buffer_resume,
                                           std::uint32_t options) {
  // buffer_full must lie between buffer_resume and in_size_. Both line fields and both output-flow
  // bits are cleared first, so the options replace the earlier setup instead of adding to it.
  if (buffer_full < buffer_resume || buffer_full > in_size_) return ecBadArgument;
  Locker lock(state_lock_);
  dcb_.Flags &= ~(kDcbDtrControlMask | kDcbRtsControlMask | kDcbOutxCtsFlow | kDcbOutxDsrFlow);
  dtr_by_flow_ = rts_by_flow_ = false;
  if ((options & hwfUseDTR) != 0) {
    dcb_.Flags |= lcHandshake << kDcbDtrControlShift;
    dtr_by_flow_ = true;
  } else if (dtr_state_) {
    dcb_.Flags |= lcEnable << kDcbDtrControlShift;
  }
  if ((options & hwfUseRTS) != 0) {
    dcb_.Flags |= lcHandshake << kDcbRtsControlShift;
    rts_by_flow_ = true;
  } else if (rts_state_) {
    dcb_.Flags |= lcEnable << kDcbRtsControlShift;
  }
  // RS485 mode overrides hwfUseRTS and the manual RTS state with toggle mode. It also marks RTS as
  // owned, so SetRts leaves it alone.
  if (rs485_mode_) {
    dcb_.Flags = (dcb_.Flags & ~kDcbRtsControlMask) | (lcToggle << kDcbRtsControlShift);
    rts_by_flow_ = true;
  }
  // With in_size_ 4096, buffer_full 3000 and buffer_resume 1000, XoffLim is 1096 and XonLim is
  // 1000.
  dcb_.XoffLim = static_cast<std::uint16_t>(in_size_ - buffer_full);
  dcb_.XonLim = static_cast<std::uint16_t>(buffer_resume);
  if ((options & hwfRequireDSR) != 0) dcb_.Flags |= kDcbOutxDsrFlow;
  if ((options & hwfRequireCTS) != 0) dcb_.Flags |= kDcbOutxCtsFlow;
  return WriteControlBlock(dcb_);
}

// Options only add flags; earlier ones stay until DisableSWFlow. Each chosen direction resets the
// characters to 17 and 19, so SetFlowChars must come afterwards.
std::int32_t TQorBaseDispatcher::EnableSWFlow(std::int32_t buffer_full,
                                              std::int32_t buffer_resume, std::uint32_t options) {
  if (buffer_full < buffer_resume || buffer_full > in_size_) return ecBadArgument;
  Locker lock(state_lock_);
  if ((options & kSwFlowReceive) != 0) {
    dcb_.Flags |= kDcbInX;
    dcb_.XoffLim = static_cast<std::uint16_t>(in_size_ - buffer_full);
    dcb_.XonLim = static_cast<std::uint16_t>(buffer_resume);
    dcb_.XonChar = 17;
    dcb_.XoffChar = 19;
  }
  if ((options & kSwFlowTransmit) != 0) {
    dcb_.Flags |= kDcbOutX;
    dcb_.XonChar = 17;
    dcb_.XoffChar = 19;
  }
  return WriteControlBlock(dcb_);
}

std::int32_t TQorBaseDispatcher::DisableSWFlow() {
  Locker lock(state_lock_);
  dcb_.Flags &= ~(kDcbInX | kDcbOutX);
  return WriteControlBlock(dcb_);
}

std::int32_t TQorBaseDispatcher::SetFlowChars(std::uint8_t xon, std::uint8_t xoff) {
  Locker lock(state_lock_);
  dcb_.XonChar = xon;
  dcb_.XoffChar = xoff;
  return WriteControlBlock(dcb_);
}

// Read from the cached dcb_, not from the device. RTS toggle mode does not show as hwfUseRTS.
void TQorBaseDispatcher::GetFlowOptions(std::uint32_t& hw_options, std::uint32_t& sw_options,
                                        std::uint8_t& xon, std::uint8_t& xoff) {
  Locker lock(state_lock_);
  hw_options = 0;
  if (((dcb_.Flags & kDcbDtrControlMask) >> kDcbDtrControlShift) == lcHandshake) hw_options |= hwfUseDTR;
  if (((dcb_.Flags & kDcbRtsControlMask) >> kDcbRtsControlShift) == lcHandshake) hw_options |= hwfUseRTS;
  if ((dcb_.Flags & kDcbOutxDsrFlow) != 0) hw_options |= hwfRequireDSR;
  if ((dcb_.Flags & kDcbOutxCtsFlow) != 0) hw_options |= hwfRequireCTS;
  sw_options = 0;
  if ((dcb_.Flags & kDcbInX) != 0) sw_options |= kSwFlowReceive;
  if ((dcb_.Flags & kDcbOutX) != 0) sw_options |= kSwFlowTransmit;
  xon = dcb_.XonChar;
  xoff = dcb_.XoffChar;
}

void TQorBaseDispatcher::SetOptionBits(std::uint32_t bits) {
  Locker lock(state_lock_);
  option_bits_ |= bits;
}

void TQorBaseDispatcher::ClearOptionBits(std::uint32_t bits) {
  Locker lock(state_lock_);
  option_bits_ &= ~bits;
}

std::uint32_t TQorBaseDispatcher::OptionBits() {
  Locker lock(state_lock_);
  return option_bits_;
}

bool TQorBaseDispatcher::RS485Mode() {
  Locker lock(state_lock_);
  return rs485_mode_;
}

// Records the mode and sets the write thread's priority. RTS toggle mode is put into the control
// block by SetHWFlow, not here.
void TQorBaseDispatcher::SetRS485(bool on) {
  Locker lock(state_lock_);
  rs485_mode_ = on;
  if (write_thread_ && write_thread_->Handle() != nullptr) {
    write_thread_->Handle()->SetPriority(BoostedPriority(on ? 1 : 0));
  }
}

// ---------------------------------------------------------------- modem and line errors

std::uint8_t TQorBaseDispatcher::ReadModemBits(std::uint8_t keep_mask) {
  // The upper four bits are the current lines. The lower four are change bits that persist until
  // keep_mask clears them. A pending ring adds 0x04 once.
  const std::uint8_t lines = DeviceModemStatus() & 0xF0;
  Locker lock(state_lock_);
  modem_bits_ = static_cast<std::uint8_t>(lines | (modem_bits_ & 0x0F));
  if (ring_seen_) {
    ring_seen_ = false;
    modem_bits_ |= 0x04;
  }
  const std::uint8_t result = modem_bits_;
  modem_bits_ &= keep_mask;
  return result;
}

void TQorBaseDispatcher::UpdateModemChanges() {
  std::uint8_t old = 0;
  {
    Locker lock(state_lock_);
    old = modem_bits_;
  }
  const std::uint8_t now = ReadModemBits(0xFF);
  Locker lock(state_lock_);
  // A flipped line sets the bit four places lower. For example, old 0x30 and new 0x10 set 0x02.
  modem_bits_ |= static_cast<std::uint8_t>(((now ^ old) & 0xF0) >> 4);
}

void TQorBaseDispatcher::RefreshLineErrors() {
  TDeviceStatus status;
  const std::uint32_t errors = ReadDeviceErrors(status);
  Locker lock(state_lock_);
  // The low five error bits are ORed in and stay set until TakeLineError or TakeLineBreak clears
  // them.
  line_error_bits_ |= errors & 0x1F;
  device_status_ = status;
}

// Returns one code per call, for the first bit set, and clears all four low bits together. So bits
// 0x06 return 2 once. A break alone returns 9 until TakeLineBreak clears it.
std::int32_t TQorBaseDispatcher::TakeLineError() {
  static constexpr struct {
    std::uint32_t bit;
    std::int32_t code;
  } kOrder[] = {{1, 1}, {2, 2}, {4, 3}, {8, 4}, {16, 9}};
  Locker lock(state_lock_);
  for (const auto& e : kOrder) {
    if ((line_error_bits_ & e.bit) != 0) {
      line_error_bits_ &= ~0x0Fu;  // the break bit stays for TakeLineBreak
      return e.code;
    }
  }
  return 0;
}

bool TQorBaseDispatcher::TakeLineBreak() {
  Locker lock(state_lock_);
  const bool seen = (line_error_bits_ & 16) != 0;
  line_error_bits_ &= ~16u;
  return seen;
}

void TQorBaseDispatcher::SendBreak(std::int32_t ticks, bool pump) {
  const bool rs485 = RS485Mode();
  if (rs485) SetRts(true);
  DeviceBreak(true);
  // Each tick is 55 ms, and negative ticks give 0, so 3 ticks hold the break for 165 ms.
  const std::uint32_t ms = static_cast<std::uint32_t>(ticks > 0 ? ticks : 0) * 55;
  if (pump) {
    platform::Event never(true, false);
    const std::uint32_t start = platform::TimeGetTime();
    for (;;) {
      const std::uint32_t elapsed = platform::TimeGetTime() - start;
      if (elapsed >= ms) break;
      // Unsigned subtraction keeps elapsed correct across counter wraparound. Any result other
      // than Timeout ends the wait early.
      if (platform::WaitPumping(never, ms - elapsed) != platform::PumpWaitResult::Timeout) break;
    }
  } else {
    platform::Sleep(ms);
  }
  DeviceBreak(false);
  // In RS485 mode RTS stays raised while output remains.
  if (rs485 && OutputUsed() == 0) SetRts(false);
}

}  // namespace qor
