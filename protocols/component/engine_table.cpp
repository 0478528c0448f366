/*
 * Maps each protocol type to the table of its engine's init, release, prepare and handler
 * functions. EngineFor returns null for ptNoProtocol, which callers read as no engine. It returns
 * kMissing for any other type not listed; kMissing's Init answers ecNotSupported and its prepare
 * and handler slots are null. The Init wrappers fit each engine's own init to one (data, type)
 * signature, turning the type variant into flags.
 */
#include "protocols/component/engine_table.hpp"

#include "comm/errors/error_codes.hpp"
#include "protocols/ascii/ascii.hpp"
#include "protocols/kermit/kermit.hpp"
#include "protocols/xymodem/xymodem.hpp"
#include "protocols/zmodem/zmodem.hpp"

namespace qor {

namespace {

std::int32_t NotSupported(TProtocolData&, TProtocolType) { return ecNotSupported; }
void NothingToRelease(TProtocolData&) {}

std::int32_t InitKermit(TProtocolData& data, TProtocolType) { return KermitInit(data); }
// The flags follow the type: ptXmodem gives (false, false, false), ptXmodemCRC (true, false,
// false), ptXmodem1K (true, true, false) and ptXmodem1KG (true, false, true).
std::int32_t InitXmodem(TProtocolData& data, TProtocolType type) {
  return XmodemInit(data, type != ptXmodem, type == ptXmodem1K, type == ptXmodem1KG);
}
// The second flag is always true; the third is true only for ptYmodemG.
std::int32_t InitYmodem(TProtocolData& data, TProtocolType type) {
  return YmodemInit(data, true, type == ptYmodemG);
}
std::int32_t InitZmodem(TProtocolData& data, TProtocolType) { return ZmodemInit(data); }

// kMissing's Done does nothing, so releasing it is harmless.
constexpr TEngineEntry kMissing{&NotSupported, &NothingToRelease, nullptr, nullptr, nullptr,
                                nullptr};
constexpr TEngineEntry kKermit{&InitKermit,          &KermitDone,
                               &KermitPrepareTransmit, &KermitTransmitHandler,
                               &KermitPrepareReceive,  &KermitReceiveHandler};
constexpr TEngineEntry kXmodem{&InitXmodem,           &XYmodemDone,
                               &XmodemPrepareTransmit, &XmodemTransmitHandler,
                               &XmodemPrepareReceive,  &XmodemReceiveHandler};
constexpr TEngineEntry kYmodem{&InitYmodem,           &XYmodemDone,
                               &YmodemPrepareTransmit, &YmodemTransmitHandler,
                               &YmodemPrepareReceive,  &YmodemReceiveHandler};
constexpr TEngineEntry kZmodem{&InitZmodem,          &ZmodemDone,
                               &ZmodemPrepareTransmit, &ZmodemTransmitHandler,
                               &ZmodemPrepareReceive,  &ZmodemReceiveHandler};

std::int32_t InitAscii(TProtocolData& data, TProtocolType) { return AsciiInit(data); }
constexpr TEngineEntry kAscii{&InitAscii,           &AsciiDone,
                              &AsciiPrepareTransmit, &AsciiTransmitHandler,
                              &AsciiPrepareReceive,  &AsciiReceiveHandler};

}  // namespace

const TEngineEntry* EngineFor(TProtocolType type) {
  switch (type) {
    case ptNoProtocol:
      return nullptr;
    case ptKermit:
      return &kKermit;
    // All four Xmodem variants share one table, and the variant is told apart only by the type
    // passed to Init.
    case ptXmodem:
    case ptXmodemCRC:
    case ptXmodem1K:
    case ptXmodem1KG:
      return &kXmodem;
    case ptYmodem:
    case ptYmodemG:
      return &kYmodem;
    case ptZmodem:
      return &kZmodem;
    case ptAscii:
      return &kAscii;
    default:
      return &kMissing;
  }
}

}  // namespace qor
