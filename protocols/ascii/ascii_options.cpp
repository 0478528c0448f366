/*
 * Creates and releases the ASCII engine's data on a TProtocolData and sets its pacing, line-end
 * and end-of-file options. Every function holds data.Lock while it runs. Each setter looks up the
 * ASCII part through AsciiPart and returns ecNotSupported when there is none, so AsciiInit must
 * have run first.
 */
#include <memory>

#include "comm/errors/error_codes.hpp"
#include "protocols/ascii/ascii.hpp"
#include "protocols/core/protocol_core.hpp"

namespace qor {

std::int32_t AsciiInit(TProtocolData& data) {
  platform::Locker lock(data.Lock);
  // Any engine data already on the record is replaced by a fresh TAsciiData.
  data.Engine = std::make_unique<TAsciiData>();
  data.ProtocolType = ptAscii;
  data.BlockLength = kAsciiBlockLength;
  data.BlockCheckMethod = bcmNone;
  SetDefaultFileProcs(data);
  return 0;
}

void AsciiDone(TProtocolData& data) {
  platform::Locker lock(data.Lock);
  // Only ASCII data is released, so another protocol's engine left on the record is untouched.
  if (dynamic_cast<TAsciiData*>(data.Engine.get()) != nullptr) data.Engine.reset();
}

std::int32_t SetAsciiDelays(TProtocolData& data, std::uint32_t char_delay_ms,
                            std::uint32_t line_delay_ms) {
  platform::Locker lock(data.Lock);
  TAsciiData* ad = AsciiPart(data);
  if (ad == nullptr) return ecNotSupported;
  ad->CharDelay = char_delay_ms;
  ad->LineDelay = line_delay_ms;
  // Both the millisecond values and their tick equivalents are kept, the latter for the timers.
  ad->CharDelayTicks = DelayTicks(char_delay_ms);
  ad->LineDelayTicks = DelayTicks(line_delay_ms);
  return 0;
}

std::int32_t SetAsciiEOLChar(TProtocolData& data, std::uint8_t c) {
  platform::Locker lock(data.Lock);
  TAsciiData* ad = AsciiPart(data);
  if (ad == nullptr) return ecNotSupported;
  ad->EOLChar = c;
  return 0;
}

std::int32_t SetAsciiEOLTranslation(TProtocolData& data, TAsciiEOLTranslation cr,
                                    TAsciiEOLTranslation lf) {
  platform::Locker lock(data.Lock);
  TAsciiData* ad = AsciiPart(data);
  if (ad == nullptr) return ecNotSupported;
  ad->CRTranslation = cr;
  ad->LFTranslation = lf;
  return 0;
}

std::int32_t SetAsciiEOFTimeout(TProtocolData& data, std::uint32_t ticks) {
  platform::Locker lock(data.Lock);
  TAsciiData* ad = AsciiPart(data);
  if (ad == nullptr) return ecNotSupported;
  // Unlike the delays, the end-of-file wait is given in ticks, not milliseconds.
  ad->EOFTimeout = static_cast<std::int32_t>(ticks);
  return 0;
}

}  // namespace qor
