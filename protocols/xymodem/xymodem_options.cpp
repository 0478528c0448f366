// The Xmodem/Ymodem part's life and its switches.
#include <memory>

#include "comm/errors/error_codes.hpp"
#include "protocols/core/protocol_core.hpp"
#include "protocols/xymodem/xymodem.hpp"

namespace qor {

namespace {

// Used as the record's TurnDelay whenever streaming is switched off; the streaming variants set
// TurnDelay to 0 instead.
constexpr std::int32_t kTurnDelayMs = 1000;
// Set as the record's Overhead by XmodemInit only; YmodemInit leaves Overhead as it was.
constexpr std::int32_t kOverhead = 5;

// Returns nullptr unless the record's type lies between ptXmodem and ptYmodemG and its engine
// really is a TXYmodemData, so a switch on another protocol's record fails with ecNotSupported.
TXYmodemData* Part(TProtocolData& data) {
  if (data.ProtocolType < ptXmodem || data.ProtocolType > ptYmodemG) return nullptr;
  return dynamic_cast<TXYmodemData*>(data.Engine.get());
}

// Applies one change under the record's lock, then recomputes ProtocolType from the flags, so the
// next switch's ApplyCrc already sees the type the previous one produced.
template <class Change>
std::int32_t Switch(TProtocolData& data, Change change) {
  TXYmodemData* xy = Part(data);
  if (xy == nullptr) return ecNotSupported;
  platform::Locker lock(data.Lock);
  change(data, *xy);
  data.ProtocolType = XYmodemTypeOf(*xy);
  return 0;
}

void ApplyCrc(TProtocolData& data, TXYmodemData& xy, bool on) {
  // Only plain Xmodem may do without: the 1K types and Ymodem always check with a CRC.
  const std::int32_t type = data.ProtocolType;
  // Example: with the type at ptXmodem1K, on=false still leaves Crc true and the check at
  // bcmCrc16.
  xy.Crc = type == ptXmodem || type == ptXmodemCRC ? on : true;
  data.BlockCheckMethod = xy.Crc ? bcmCrc16 : bcmChecksum;
}

// Switching 1K off does not clear Crc: 1K on then off leaves a CRC check, and the type becomes
// ptXmodemCRC.
void Apply1K(TProtocolData& data, TXYmodemData& xy, bool on) {
  xy.OneK = on;
  data.BlockLength = on ? kLongBlock : kShortBlock;
  xy.StartChar = on ? kStx : kSoh;
  if (on) {
    xy.Crc = true;
    data.BlockCheckMethod = bcmCrc16;
  }
}

// Streaming forces 1K and CRC; MaxBlockErrors is only reset here when streaming goes off.
void ApplyG(TProtocolData& data, TXYmodemData& xy, bool on) {
  xy.Streaming = on;
  if (on) {
    Apply1K(data, xy, true);
    data.TurnDelay = 0;
  } else {
    data.TurnDelay = kTurnDelayMs;
    xy.MaxBlockErrors = kDefaultMaxBlockErrors;
  }
}

// DataBlock is pointed into the new part's TxBlock before the part moves into Engine; the object
// itself does not move, so the pointer stays valid until XYmodemDone.
void InstallPart(TProtocolData& data, std::unique_ptr<TXYmodemData> xy, TProtocolType type) {
  platform::Locker lock(data.Lock);
  data.DataBlock = xy->TxBlock.data();
  data.Engine = std::move(xy);
  data.ProtocolType = type;
  data.FileOffset = 0;
  SetDefaultFileProcs(data);
}

}  // namespace

// Without both CRC and 1K, the type falls back to ptXmodem or ptXmodemCRC; otherwise Ymodem and
// Streaming pick among the four 1K types.
TProtocolType XYmodemTypeOf(const TXYmodemData& xy) {
  if (!xy.Crc || !xy.OneK) return xy.Crc ? ptXmodemCRC : ptXmodem;
  if (xy.Ymodem) return xy.Streaming ? ptYmodemG : ptYmodem;
  return xy.Streaming ? ptXmodem1KG : ptXmodem1K;
}

// Order matters: the type is ptXmodem when SetXmodemCrc runs, so crc is honoured. Example:
// crc=false, one_k=true gives Crc false, then 1K turns it on, giving ptXmodem1K.
std::int32_t XmodemInit(TProtocolData& data, bool crc, bool one_k, bool streaming) {
  InstallPart(data, std::make_unique<TXYmodemData>(), ptXmodem);
  SetXmodemCrc(data, crc);
  SetXmodem1K(data, one_k);
  SetXmodemG(data, streaming);
  data.Overhead = kOverhead;
  data.FinishWait = 0;
  return 0;
}

std::int32_t YmodemInit(TProtocolData& data, bool one_k, bool streaming) {
  auto xy = std::make_unique<TXYmodemData>();
  xy->Ymodem = true;
  xy->Header.assign(kBlockBufferSize, 0);
  InstallPart(data, std::move(xy), ptYmodem);
  SetXmodemCrc(data, true);
  SetXmodem1K(data, one_k);
  SetXmodemG(data, streaming);
  return 0;
}

// DataBlock is cleared before the part is freed, so it never points into released memory; a record
// holding another engine is left untouched.
void XYmodemDone(TProtocolData& data) {
  platform::Locker lock(data.Lock);
  if (dynamic_cast<TXYmodemData*>(data.Engine.get()) == nullptr) return;
  data.DataBlock = nullptr;
  data.Engine.reset();
}

std::int32_t SetXmodemCrc(TProtocolData& data, bool on) {
  return Switch(data, [on](TProtocolData& d, TXYmodemData& xy) { ApplyCrc(d, xy, on); });
}

std::int32_t SetXmodem1K(TProtocolData& data, bool on) {
  return Switch(data, [on](TProtocolData& d, TXYmodemData& xy) { Apply1K(d, xy, on); });
}

std::int32_t SetXmodemG(TProtocolData& data, bool on) {
  return Switch(data, [on](TProtocolData& d, TXYmodemData& xy) { ApplyG(d, xy, on); });
}

std::int32_t SetXYmodemBlockWait(TProtocolData& data, std::uint32_t ticks) {
  return Switch(data, [ticks](TProtocolData&, TXYmodemData& xy) {
    xy.BlockWait = static_cast<std::int32_t>(ticks);
  });
}

}  // namespace qor
