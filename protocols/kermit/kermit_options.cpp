// The Kermit part's life, the option setters and the start of a transfer.
#include <memory>

#include "comm/errors/error_codes.hpp"
#include "protocols/core/protocol_core.hpp"
#include "protocols/kermit/kermit.hpp"
#include "protocols/kermit/kermit_params.hpp"
#include "protocols/kermit/kermit_status.hpp"
#include "protocols/kermit/kermit_window.hpp"

namespace qor {

namespace {


// Null unless the record's protocol type is Kermit and its engine really is a TKermitData. Every
// caller turns null into ecNotSupported.
TKermitData* KermitPart(TProtocolData& data) {
  if (data.ProtocolType != ptKermit) return nullptr;
  return dynamic_cast<TKermitData*>(data.Engine.get());
}

// Runs change on the settings under the record's lock. A transfer works on its
// own copy, so a change made while one runs takes effect with the next.
template <class Change>
std::int32_t ChangeSettings(TProtocolData& data, Change change) {
  TKermitData* kd = KermitPart(data);
  if (kd == nullptr) return ecNotSupported;
  platform::Locker lock(data.Lock);
  change(kd->Settings);
  // Reloading maps BlockCheckMethod back onto the check type and resizes the window buffer. A
  // setter that also changes the method or the lengths therefore sees it in LocalParams at once.
  if (data.InProgress == 0) LoadSettings(data);
  return 0;
}

// Runs change on the engine's own settings (those beside the Send-Init's)
// under the record's lock, when valid.
template <class Change>
std::int32_t ChangePart(TProtocolData& data, bool valid, Change change) {
  TKermitData* kd = KermitPart(data);
  if (kd == nullptr) return ecNotSupported;
  // The argument is checked before the lock is taken. These fields are not part of Settings, so no
  // reload follows.
  if (!valid) return ecBadArgument;
  platform::Locker lock(data.Lock);
  change(*kd);
  return 0;
}

}  // namespace

// Any character but '2' or '3', '1' included, maps to the one-character checksum.
std::int32_t CheckTypeToMethod(std::uint8_t check_type) {
  switch (check_type) {
    case '2':
      return bcmChecksum2;
    case '3':
      return bcmCrcK;
    default:
      return bcmChecksum;
  }
}

void AllocateWindowBuffer(TProtocolData& data) {
  TKermitData& kd = Kermit(data);
  // One zeroed slot of BlockLength bytes per table entry, with the product taken in std::size_t. A
  // table of 4 and a block length of 1000 give 4000 bytes.
  kd.WindowBuffer.assign(static_cast<std::size_t>(kd.TableSize) *
                             static_cast<std::size_t>(data.BlockLength),
                         0);
}

void SizeWindowFromParams(TProtocolData& data) {
  TKermitData& kd = Kermit(data);
  const TKermitParams& p = kd.LocalParams;
  // A MaxLongLen of 0 means no long packets, so the normal MaxLen sets the block length: MaxLen 80
  // gives 80.
  data.BlockLength = p.MaxLongLen != 0 ? p.MaxLongLen : p.MaxLen;
  kd.TableSize = p.WindowSize != 0 ? p.WindowSize : 1;
  AllocateWindowBuffer(data);
}

void LoadSettings(TProtocolData& data) {
  TKermitData& kd = Kermit(data);
  kd.LocalParams = kd.Settings;
  // The configured block check method overrides the check type copied from Settings. A method
  // outside the three leaves that type as it was.
  switch (data.BlockCheckMethod) {
    case bcmChecksum:
      kd.LocalParams.CheckType = '1';
      break;
    case bcmChecksum2:
      kd.LocalParams.CheckType = '2';
      break;
    case bcmCrcK:
      kd.LocalParams.CheckType = '3';
      break;
    default:
      break;
  }
  SizeWindowFromParams(data);
}

TKermitData* KermitPartToPrepare(TProtocolData& data, std::uint8_t first_state) {
  TKermitData* kd = KermitPart(data);
  if (kd == nullptr) {
    ReportProtocolError(data, ecNotSupported);
    return nullptr;
  }
  // Each transfer starts from the settings, not from what the last peer agreed to.
  LoadSettings(data);
  // Runs after LoadSettings, since a reload would undo the 7-bit adjustments it makes to
  // LocalParams.
  AskForSevenBitEncodingOnSevenBitLine(data);
  kd->Negotiated = false;
  kd->LongPacketsInUse = false;
  kd->HibitQuoting = false;
  kd->LockingShifts = false;
  kd->RepeatCompression = false;
  // Equal read and fill positions leave nothing buffered from an earlier transfer.
  kd->InRead = kd->InFill = 1;
  kd->ReceivingFile = false;
  kd->SayNoMore = false;
  kd->KermitState = first_state;
  kd->HeaderState = 0;
  ClearSlots(*kd);
  data.FileActive = false;
  data.SavedStatus = psOK;
  data.ForceStatus = true;
  KermitResetStatus(data);
  data.BlockNumber = 0;
  data.RemainingCount = 0;
  data.ProtocolStatus = psProtocolHandshake;
  return kd;
}

std::int32_t KermitInit(TProtocolData& data) {
  platform::Locker lock(data.Lock);
  // DataBlock points into DataBuffer's storage. Moving the unique_ptr into Engine leaves that
  // storage in place, so the pointer stays valid until KermitDone.
  auto kd = std::make_unique<TKermitData>();
  kd->InBuf.assign(kKermitInBufSize, 0);
  kd->WorkBlock.assign(kKermitDataSize, 0);
  kd->DataBuffer.assign(kKermitDataSize, 0);
  data.DataBlock = kd->DataBuffer.data();
  data.Engine = std::move(kd);
  data.ProtocolType = ptKermit;
  data.FileOffset = 0;
  data.EngineFlag = -1;
  SetDefaultFileProcs(data);
  data.FinishWritingProc = &KermitFinishWriting;
  // The method and window come from the check type and parameters a fresh engine starts with,
  // before any setter runs.
  data.BlockCheckMethod = CheckTypeToMethod(Kermit(data).LocalParams.CheckType);
  SizeWindowFromParams(data);
  return 0;
}

void KermitDone(TProtocolData& data) {
  platform::Locker lock(data.Lock);
  // A record whose engine is not Kermit is left untouched. DataBlock is cleared before the buffer
  // it points into is freed.
  if (dynamic_cast<TKermitData*>(data.Engine.get()) == nullptr) return;
  data.DataBlock = nullptr;
  data.Engine.reset();
}

std::int32_t SetKermitMaxLen(TProtocolData& data, std::uint32_t len) {
  // Below the minimum no data byte would fit beside the header and check.
  if (KermitPart(data) != nullptr && (len > kKermitMaxNormalLen || len < kKermitMinLen)) {
    return ecBadArgument;
  }
  return ChangeSettings(data, [len](TKermitParams& p) { p.MaxLen = static_cast<std::uint8_t>(len); });
}

std::int32_t SetKermitMaxLongLen(TProtocolData& data, std::uint32_t len) {
  // 0 switches long packets off. Any other length must lie between kKermitMinLen and
  // kKermitDataSize.
  if (KermitPart(data) != nullptr &&
      (len > static_cast<std::uint32_t>(kKermitDataSize) || (len != 0 && len < kKermitMinLen))) {
    return ecBadArgument;
  }
  // The lambda runs under the lock before LoadSettings. A checksum raised to bcmChecksum2 here
  // therefore becomes check type '2' in the reloaded LocalParams.
  return ChangeSettings(data, [&data, len](TKermitParams& p) {
    if (len != 0) {
      data.Options |= kOptKermitLongPackets;
      p.Capabilities |= kCapLongPackets;
      // Long packets deserve more than a one-character checksum.
      if (data.BlockCheckMethod == bcmChecksum) data.BlockCheckMethod = bcmChecksum2;
    } else {
      data.Options &= ~kOptKermitLongPackets;
      p.Capabilities &= static_cast<std::uint8_t>(~kCapLongPackets);
    }
    p.MaxLongLen = static_cast<std::int32_t>(len);
  });
}

std::int32_t SetKermitMaxWindows(TProtocolData& data, std::uint32_t windows) {
  // 0 switches sliding windows off; the stored size of 0 is then sized as a single slot.
  if (KermitPart(data) != nullptr && windows > static_cast<std::uint32_t>(kKermitMaxWindows)) {
    return ecBadArgument;
  }
  return ChangeSettings(data, [&data, windows](TKermitParams& p) {
    if (windows != 0) {
      data.Options |= kOptKermitSlidingWindows;
      p.Capabilities |= kCapSlidingWindows;
    } else {
      data.Options &= ~kOptKermitSlidingWindows;
      p.Capabilities &= static_cast<std::uint8_t>(~kCapSlidingWindows);
    }
    // Only the low five bits are kept, the same mask SendInitField applies.
    p.WindowSize = static_cast<std::uint8_t>(windows & 0x1F);
  });
}

std::int32_t SetKermitSWCTurnDelay(TProtocolData& data, std::uint32_t ms) {
  // Any delay is accepted. NegotiateParams copies it to TurnDelay when more than one window is
  // agreed.
  return ChangePart(data, true,
                    [ms](TKermitData& kd) { kd.SWCTurnDelay = static_cast<std::int32_t>(ms); });
}

std::int32_t SetKermitQuietStart(TProtocolData& data, std::uint32_t ms) {
  return ChangePart(data, ms <= static_cast<std::uint32_t>(kKermitQuietStartLimitMs),
                    [ms](TKermitData& kd) { kd.QuietStartMs = static_cast<std::int32_t>(ms); });
}

std::int32_t SetKermitHighestCheck(TProtocolData& data, std::uint8_t check_type) {
  // Only '1' to '3'. As receiver, NegotiateParams adopts the sender's check type only up to this
  // one, and '1' otherwise.
  return ChangePart(data, check_type >= '1' && check_type <= '3',
                    [check_type](TKermitData& kd) { kd.HighestCheckType = check_type; });
}

std::int32_t SetKermitTimeoutSecs(TProtocolData& data, std::uint32_t seconds) {
  return ChangeSettings(data,
                        [seconds](TKermitParams& p) { p.TimeoutSecs = static_cast<std::uint8_t>(seconds); });
}

std::int32_t SetKermitPadding(TProtocolData& data, std::uint8_t pad_char, std::uint32_t count) {
  // PadCount copies of PadChar precede each packet built with padding. Acknowledges and Send-Inits
  // go unpadded.
  return ChangeSettings(data, [pad_char, count](TKermitParams& p) {
    p.PadChar = pad_char;
    p.PadCount = static_cast<std::uint8_t>(count);
  });
}

std::int32_t SetKermitTerminator(TProtocolData& data, std::uint8_t c) {
  return ChangeSettings(data, [c](TKermitParams& p) { p.Terminator = c; });
}

std::int32_t SetKermitCtlPrefix(TProtocolData& data, std::uint8_t c) {
  // The prefixes are stored as given. NegotiateParams drops 8th-bit quoting or repeat compression
  // whose prefix clashes with another.
  return ChangeSettings(data, [c](TKermitParams& p) { p.CtlPrefix = c; });
}

std::int32_t SetKermitHibitPrefix(TProtocolData& data, std::uint8_t c) {
  return ChangeSettings(data, [c](TKermitParams& p) { p.HibitPrefix = c; });
}

std::int32_t SetKermitRepeatPrefix(TProtocolData& data, std::uint8_t c) {
  return ChangeSettings(data, [c](TKermitParams& p) { p.RepeatPrefix = c; });
}

}  // namespace qor
