#pragma once
// The receiving steps that Xmodem and Ymodem's header share: finding where
// a block starts, collecting it, and judging and answering it.
#include <cstdint>

#include "protocols/xymodem/xymodem_common.hpp"

namespace qor {

enum class TBlockStart {
  Waiting,    // nothing decisive yet (an EOT answered with NAK, noise, a CAN)
  Block,      // SOH or STX: BlockLength is set, collecting may begin
  EndOfFile,  // the second EOT, acknowledged: status 4714
  Cancelled,  // the third CAN in a row: cancel sequence sent, status 4713
};

// Asks with NAK from now on: the sender may know only checksums.
void AskForChecksums(TProtocolData& data, TXYmodemData& xy);
// Sends the reply character again and waits HandshakeWait for an answer.
void AskAgain(TProtocolData& data, TXYmodemData& xy);

// Reads what waits until a block starts or the sender ends.
TBlockStart ScanBlockStart(TProtocolData& data, TXYmodemData& xy);

// Collects the block that started; true once all of it is in.
bool CollectBlock(TProtocolData& data, TXYmodemData& xy);
// The bytes the block that started still lacks.
std::int32_t BlockBytesLeft(const TProtocolData& data, const TXYmodemData& xy);

// Judges the collected block against BlockNumber. Status 4700 for the
// expected block, which the caller stores before Accept; 4711 for a
// duplicate, acknowledged again (not while streaming); 4709 for a damaged
// block (a bad check, or a number that does not match its complement: most
// often a data byte taken for a block start), counted as an error and not
// answered: the caller purges the line first. A block out of sequence sends
// the cancel sequence and reports -6009.
void JudgeCollected(TProtocolData& data, TXYmodemData& xy);
// After a damaged block: a block error too many (-6008, cancel sequence
// sent), or the purge begins; false then (the caller waits in its
// handshake-reply state, which purges).
bool TooManyBadBlocks(TProtocolData& data, TXYmodemData& xy);
// One event of a purge: the waiting bytes are read away while they keep
// coming; once the line has been quiet for a moment (or a purge has read
// as much as two long blocks), the reply character (NAK) goes out and
// HandshakeWait runs. True while the purge goes on.
bool Purging(TProtocolData& data, TXYmodemData& xy, TEvent event);
// The expected block is stored: counters move on and the sender hears ACK.
void AcceptCollected(TProtocolData& data, TXYmodemData& xy);

}  // namespace qor
