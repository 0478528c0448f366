#pragma once
// Zmodem's part of the protocol record, its frame types, special bytes and states.
#include <array>
#include <cstdint>
#include <vector>

#include "protocols/core/protocol_data.hpp"
#include "protocols/zmodem/zmodem_frames.hpp"
#include "protocols/zmodem/zmodem_reader.hpp"

namespace qor {

inline constexpr std::int32_t kZmodemBlockLen = 1024;
inline constexpr std::int32_t kZmodem8KBlockLen = 8192;
inline constexpr std::int32_t kZmodemMinBlockLen = 256;  // halving stops here
inline constexpr std::int32_t kZmodemGoodBlocksToGrow = 5;
inline constexpr std::int32_t kZmodemAttentionSize = 32;
inline constexpr std::uint8_t kZmodemDefaultFileOption = 5;  // zfoWriteNewer
inline constexpr std::uint8_t kZmodemSkipNoFile = 0x80;
inline constexpr std::uint8_t kZmodemResume = 3;  // ZF0 of ZFILE: continue a partial file

// Capability flags of ZRINIT (ZF0).
inline constexpr std::uint8_t kZCanFullDuplex = 0x01;
inline constexpr std::uint8_t kZCanOverlapIO = 0x02;
inline constexpr std::uint8_t kZCanBreak = 0x04;
inline constexpr std::uint8_t kZCanCrc32 = 0x20;
inline constexpr std::uint8_t kZEscapeControl = 0x40;
inline constexpr std::uint8_t kZReceiverFlags = kZCanFullDuplex | kZCanOverlapIO | kZCanBreak |
                                                kZCanCrc32;  // 39

// Attention string bytes with a meaning of their own.
inline constexpr std::uint8_t kAttnBreak = 221;
inline constexpr std::uint8_t kAttnPause = 222;

// Transmit states 0-18, receive states 19-38 (their numbers go to the
// dispatch log), and the receiver's wait for the sender's file CRC.
enum TZmodemState : std::uint8_t {
  tzInitial,        // sends ZRQINIT
  tzHandshake,      // waits for the receiver's ZRINIT
  tzGetFile,        // finds the next file to send
  tzSendFile,       // sends ZFILE with the file's information
  tzCheckFile,      // waits for ZRPOS, ZSKIP or ZCRC about the file
  tzStartData,      // sends ZDATA at the position asked for
  tzEscapeData,     // reads a block and builds its escaped subpacket
  tzSendData,       // writes the subpacket once the output has room
  tzWaitAck,        // waits for the ZACK a ZCRCW subpacket asks for
  tzSendEof,        // sends ZEOF
  tzDrainEof,       // waits until ZEOF has left
  tzCheckEof,       // waits for the ZRINIT that takes the file
  tzSendFinish,     // sends ZFIN
  tzChkFinish,      // waits for the receiver's ZFIN, then says "OO"
  tzError,          // tells the receiver we give up
  tzCleanup,        // closes the file, logs, ends
  tzDone,           // nothing more to do
  tzSendSInit,      // sends ZSINIT with the attention string
  tzWaitSInitAck,   // waits for ZSINIT's ZACK
  rzRqstFile,       // sends ZRINIT, asking for a file
  rzDelay,          // the pause before the first ZRINIT
  rzWaitFile,       // waits for ZFILE, ZSINIT, ZFIN or ZRQINIT
  rzCollFile,       // collects ZFILE's data subpacket
  rzSendInit,       // takes ZSINIT's attention string, answers ZACK
  rzSndBlkPrp,      // skips the bytes before ZSINIT's subpacket
  rzSendBlock,      // collects ZSINIT's data subpacket
  rzSync,           // sends ZRPOS at our position
  rzStartFile,      // opens the file (or skips or refuses it)
  rzStartData,      // waits for ZDATA at our position (or ZEOF)
  rzCollData,       // collects data subpackets and writes them
  rzGotData,        // (not entered: numbered for the dispatch log)
  rzWaitEof,        // waits for ZEOF after a ZCRCE subpacket
  rzEndOfFile,      // (not entered: numbered for the dispatch log)
  rzSendFinish,     // answers ZFIN with ZFIN
  rzCollFin,        // waits for the sender's "OO"
  rzError,          // tells the sender we give up
  rzWaitCancel,     // goes on to the clean-up
  rzCleanup,        // closes the file, logs, ends
  rzDone,           // nothing more to do
  rzWaitCrc,        // waits for the sender's CRC of what we hold (resume)
};

struct TZmodemData : TEngineData {
  // Settings (the component's options).
  bool Use8K = false;
  std::int32_t StdBlockLen = kZmodemBlockLen;
  bool OptionOverride = false;
  bool Recover = false;
  bool EscControlRequested = false;
  std::uint8_t FileOption = kZmodemDefaultFileOption;  // low 7 bits, 0x80 skip when absent
  std::uint8_t FinishRetry = 3;
  std::array<std::uint8_t, kZmodemAttentionSize> Attention{};  // NUL-terminated

  // This transfer.
  std::uint8_t State = tzInitial;
  bool EscapeAll = false;
  bool UseCrc32 = false;           // for what we send
  std::int32_t ReceiverBufLen = 0;  // from ZRINIT; 0: no limit
  std::int32_t SinceAck = 0;        // bytes sent since the last ZCRCW
  bool ReducedBlock = false;
  std::int32_t GoodBlocks = 0;
  std::int32_t Position = 0;
  // Receive: the file offset of the stream's first byte (the old length when
  // appending, else 0). Position counts the stream, which the sender knows.
  std::int32_t FileBase = 0;
  bool TxEof = false;
  std::int32_t OCount = 0;
  bool FileOffered = false;
  std::uint8_t Conversion = 0;  // ZF0 of the received ZFILE
  std::uint8_t FileManagement = 0;  // the option in force for the received file
  std::uint8_t SInitFlags = 0;      // ZF0 of the received ZSINIT
  std::uint8_t Transport = 0;   // ZF2
  std::int32_t IncomingDate = 0;  // seconds since 1970 of the file being received
  bool IncomingDated = false;
  std::uint8_t FrameToSend = 1;  // ZRINIT, or ZSKIP after a skipped file
  // The start-up pause ended because the line brought something: a
  // ZRQINIT there gets its ZRINIT, no other is sent unless none comes.
  bool InitOwed = false;
  // The error of the first file that could not be stored (skipped, while the
  // session went on): the session's result unless a later error ends it.
  std::int32_t Refusal = 0;
  std::uint8_t EndMarker = 0;    // of the block being sent
  std::int32_t EscapedLen = 0;
  std::int32_t BlockBytes = 0;   // raw bytes of the block being sent
  std::int32_t ResumeAt = 0;     // the receiver's candidate resume position
  std::int32_t SkipChars = 0;    // rzSndBlkPrp: line end of a hex header
  // Whether the other side has been heard from at all; when the protocol
  // timer was last armed (ticks); and, while nothing has come since a wait
  // ran out, when the first of those vain waits began.
  bool Heard = false;
  std::int32_t ArmedAt = 0;
  bool Silent = false;
  std::int32_t SilentSince = 0;
  // Receiving file data: the bytes the next notice waits for (0 or 1: every
  // piece of the line), and whether the sender has kept streaming every
  // time we waited for more than one (see CollData).
  std::int32_t InputWanted = 0;
  bool MayHoldInput = true;

  std::array<std::uint8_t, 4> TxHeader{};  // P0..P3 of the header being sent
  TZmodemReader Reader;                    // headers and subpackets as they arrive
  TZEscaper Escaper;                       // for what we send

  std::vector<std::uint8_t> DataBuffer;    // StdBlockLen; what DataBlock points at
  std::vector<std::uint8_t> EscapeBuffer;  // twice StdBlockLen plus the trailer
  std::vector<std::uint8_t> Wire;          // a frame being built
};

inline TZmodemData& Zmodem(TProtocolData& data) { return data.EngineAs<TZmodemData>(); }

// Block length and buffers for the 8K flag.
void SizeZmodemBuffers(TProtocolData& data, TZmodemData& zd);

}  // namespace qor
