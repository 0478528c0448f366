#pragma once
// The Kermit engine as the protocol component sees it: the record part, the
// option setters and the prepare routines and handlers of both directions.
#include <cstdint>

#include "protocols/kermit/kermit_data.hpp"

namespace qor {

// Puts a fresh Kermit part into the record with its buffers; returns 0.
std::int32_t KermitInit(TProtocolData& data);
// Releases the Kermit part and its buffers.
void KermitDone(TProtocolData& data);

// Option setters: -6015 when the record is not Kermit's, -1002 for a value
// out of range, else 0. They apply between transfers.
std::int32_t SetKermitMaxLen(TProtocolData& data, std::uint32_t len);
std::int32_t SetKermitMaxLongLen(TProtocolData& data, std::uint32_t len);
std::int32_t SetKermitMaxWindows(TProtocolData& data, std::uint32_t windows);
std::int32_t SetKermitSWCTurnDelay(TProtocolData& data, std::uint32_t ms);
std::int32_t SetKermitTimeoutSecs(TProtocolData& data, std::uint32_t seconds);
std::int32_t SetKermitPadding(TProtocolData& data, std::uint8_t pad_char, std::uint32_t count);
std::int32_t SetKermitTerminator(TProtocolData& data, std::uint8_t c);
std::int32_t SetKermitCtlPrefix(TProtocolData& data, std::uint8_t c);
std::int32_t SetKermitHibitPrefix(TProtocolData& data, std::uint8_t c);
std::int32_t SetKermitRepeatPrefix(TProtocolData& data, std::uint8_t c);
// Transmit: before the first packet, wait until nothing has been heard for
// ms (at most kKermitQuietStartLimitMs in all); 0 starts at once.
std::int32_t SetKermitQuietStart(TProtocolData& data, std::uint32_t ms);
// Receive: the highest block check type agreed to ('1'..'3'); a sender that
// proposes a higher one gets type 1, as from a receiver that knows no other.
std::int32_t SetKermitHighestCheck(TProtocolData& data, std::uint8_t check_type);

// The check type character ('1'..'3') of a check type number 1..3.
constexpr std::uint8_t CheckTypeChar(std::uint32_t check) {
  return static_cast<std::uint8_t>('0' + check);
}

// Transmit: StartProtocol(data, ptKermit, KermitTransmitHandler, KermitPrepareTransmit).
void KermitPrepareTransmit(TProtocolData& data);
void KermitTransmitHandler(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam);

// Receive: StartProtocol(data, ptKermit, KermitReceiveHandler, KermitPrepareReceive).
void KermitPrepareReceive(TProtocolData& data);
void KermitReceiveHandler(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam);
// The engine's FinishWritingProc: closes the received file, and deletes it
// when the sender asked to discard it.
void KermitFinishWriting(TProtocolData& data);

// Sliding-window slots now holding an unacknowledged packet.
std::int32_t KermitWindowsInUse(TProtocolData& data);
// The transmitter's packets over the whole transfer, and those sent again.
std::int32_t KermitPacketsSent(TProtocolData& data);
std::int32_t KermitPacketsResent(TProtocolData& data);

}  // namespace qor
