/*
 * Turns raw port traffic into Zmodem events and frames. Outgoing headers and subpackets are built
 * into the shared Wire buffer and sent as one block. Incoming bytes are copied from the dispatcher
 * a stretch at a time and fed to the Reader, and only the bytes it consumed are taken. Every
 * helper that touches the line goes through DispatcherOf, so a missing or closed port makes it do
 * nothing. ArmTimeout, NoteVainWait, NoteHeard and PeerGone share ArmedAt, Silent, SilentSince and
 * Heard to tell a dead peer from a slow one, and CountRetry acts on that.
 */
#include "protocols/zmodem/zmodem_line.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <thread>

#include "comm/comport/com_port.hpp"
#include "comm/dispatcher/dispatch_log_codes.hpp"
#include "comm/errors/error_codes.hpp"
#include "comm/platform/message_queue.hpp"
#include "comm/platform/clock.hpp"
#include "comm/platform/sync.hpp"
#include "comm/ticks.hpp"
#include "protocols/core/protocol_core.hpp"

namespace qor {

namespace {

constexpr std::int32_t kPauseTicks = 18;
constexpr std::uint16_t kBreakTicks = 5;
constexpr std::uint16_t kStateLogBase = 160;
constexpr std::uint8_t kBackspace = 8;
constexpr int kCancelLength = 8;
constexpr std::int32_t kDeadPeerSeconds = 40;

// A zero handle never matches, so an unset trigger cannot claim a message.
bool IsTrigger(std::uintptr_t wparam, std::int32_t handle) {
  return handle != 0 && wparam == static_cast<std::uintptr_t>(handle);
}

void Send(TProtocolData& data, const std::vector<std::uint8_t>& bytes) {
  data.ComPort->SendBlock(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
}

// Null when there is no port or it is closed; the line helpers then skip the port entirely.
TQorBaseDispatcher* DispatcherOf(TProtocolData& data) {
  return data.ComPort != nullptr && data.ComPort->Open() ? data.ComPort->Dispatcher() : nullptr;
}

}  // namespace

TZEvent EventOf(const TProtocolData& data, std::uint32_t msg, std::uintptr_t wparam) {
  // A message of 0 counts as data, so a call made without any trigger runs the steps as though
  // bytes had arrived.
  if (msg == 0 || msg == kMsgTriggerAvail) return TZEvent::Data;
  if (msg == kMsgTriggerTimer && IsTrigger(wparam, data.TimeoutTrigger)) return TZEvent::Timeout;
  if (msg == kMsgTriggerStatus && IsTrigger(wparam, data.OutBuffFreeTrigger)) return TZEvent::OutFree;
  if (msg == kMsgTriggerStatus && IsTrigger(wparam, data.OutBuffUsedTrigger)) {
    return TZEvent::OutEmpty;
  }
  return TZEvent::OtherTrigger;
}

void SendHexHeader(TProtocolData& data, std::uint8_t type, const TZHeaderBytes& bytes) {
  TZmodemData& zd = Zmodem(data);
  zd.Wire.clear();
  BuildHexHeader(type, bytes, zd.Wire);
  // The escaper is told the last byte sent, so the escaping of the next frame follows what
  // actually went out on the line.
  zd.Escaper.Wrote(zd.Wire.back());
  Send(data, zd.Wire);
}

void SendBinaryHeader(TProtocolData& data, std::uint8_t type, const TZHeaderBytes& bytes) {
  TZmodemData& zd = Zmodem(data);
  zd.Wire.clear();
  BuildBinaryHeader(type, bytes, zd.UseCrc32, zd.Escaper, zd.Wire);
  Send(data, zd.Wire);
}

void SendSubpacket(TProtocolData& data, const std::uint8_t* bytes, std::int32_t len,
                   std::uint8_t end, bool crc32) {
  TZmodemData& zd = Zmodem(data);
  // Wire is first sized for the worst case, then cut back to where the builder stopped, so exactly
  // the built bytes are sent.
  zd.Wire.resize(static_cast<std::size_t>(SubpacketRoom(len)));
  const std::uint8_t* stop = BuildSubpacket(bytes, len, end, crc32, zd.Escaper, zd.Wire.data());
  zd.Wire.resize(static_cast<std::size_t>(stop - zd.Wire.data()));
  Send(data, zd.Wire);
}

void SendAttention(TProtocolData& data) {
  TZmodemData& zd = Zmodem(data);
  for (const std::uint8_t c : zd.Attention) {
    if (c == 0) break;
    if (c == kAttnBreak) {
      data.ComPort->SendBreak(kBreakTicks, true);
    } else if (c == kAttnPause) {
      // Messages to this thread keep moving while it waits.
      platform::Event never(true, false);
      const std::uint32_t start = platform::TimeGetTime();
      const std::uint32_t ms = kPauseTicks * kMsPerTick;
      // The time left is recomputed after each wake, so pumped messages do not stretch the total
      // wait beyond kPauseTicks * kMsPerTick ms; the event is never set, and any result other than
      // a time-out ends the pause early.
      for (std::uint32_t gone = 0; gone < ms; gone = platform::TimeGetTime() - start) {
        if (platform::WaitPumping(never, ms - gone) != platform::PumpWaitResult::Timeout) break;
      }
    } else {
      data.ComPort->SendChar(c);
    }
  }
}

void ZmodemCancel(TProtocolData& data) {
  if (DispatcherOf(data) != nullptr) {
    const std::int32_t used = data.ComPort->OutputUsed();
    const std::int32_t block = std::max<std::int32_t>(data.BlockLength, 1);
    // Each queued block carries Overhead bytes that are not file data. For example, 2100 bytes
    // used with a block of 1024 and an overhead of 20 give 2100 - 2*20 = 2060, which is taken off
    // TransferredCount. The result never goes below zero.
    const std::int32_t unsent = used - used / block * data.Overhead;
    if (unsent > 0) data.TransferredCount = std::max<std::int32_t>(0, data.TransferredCount - unsent);
    data.ComPort->ClearOutput();
    std::uint8_t seq[2 * kCancelLength];
    std::fill_n(seq, kCancelLength, ZDLE);
    std::fill_n(seq + kCancelLength, kCancelLength, kBackspace);
    data.ComPort->SendBlock(seq, sizeof seq);
  }
  data.ProtocolStatus = psCancelRequested;
}

void ArmTimeout(TProtocolData& data, std::int32_t ticks) {
  data.ComPort->ArmTimerTrigger(data.TimeoutTrigger, ticks, true);
  // This marks the start of the wait; NoteVainWait takes it as the start of any silence.
  Zmodem(data).ArmedAt = NowTicks();
}

void NoteVainWait(TZmodemData& zd) {
  // Only the first vain wait after something was heard sets SilentSince, so later time-outs do not
  // move the start forward.
  if (zd.Silent) return;
  zd.Silent = true;
  zd.SilentSince = zd.ArmedAt;
}

bool InputWaiting(TProtocolData& data) {
  TQorBaseDispatcher* d = DispatcherOf(data);
  return d != nullptr && d->HasInput();
}

void DiscardInput(TProtocolData& data) {
  if (DispatcherOf(data) != nullptr) data.ComPort->ClearInput();
}

void DiscardOutput(TProtocolData& data) {
  if (DispatcherOf(data) != nullptr) data.ComPort->ClearOutput();
}

namespace {

void NoteHeard(TZmodemData& zd) {
  zd.Heard = true;
  zd.Silent = false;
}

// Only waits count: a sender streaming a long file hears nothing for a long
// time, and that is no silence.
bool PeerGone(const TProtocolData& data, const TZmodemData& zd) {
  // The limit is whichever is larger: 40 seconds, or two handshake waits. With HandshakeWait at
  // 1092, that is 2184 ticks unless 40 s is longer.
  const std::int32_t limit = std::max<std::int32_t>(SecsToTicks(kDeadPeerSeconds),
                                                    2 * static_cast<std::int32_t>(data.HandshakeWait));
  // A peer that has never been heard from is not treated as gone here.
  return zd.Heard && zd.Silent && NowTicks() - zd.SilentSince >= limit;
}

// Feeds the waiting characters to feed until it gives a result; More when
// they ran out first.
// Looks at the waiting bytes a stretch at a time and takes exactly those
// that were fed, so what follows a frame stays for the next reader.
template <class Feed>
TZRead ReadWith(TProtocolData& data, Feed feed) {
  TQorBaseDispatcher* d = DispatcherOf(data);
  if (d == nullptr) return TZRead::More;
  std::array<std::uint8_t, 512> stretch;
  for (;;) {
    const std::int32_t n =
        d->CopyWaitingInput(stretch.data(), static_cast<std::int32_t>(stretch.size()));
    // Nothing is waiting, so the caller keeps its partial state and resumes with the next notice.
    if (n == 0) return TZRead::More;
    NoteHeard(Zmodem(data));
    for (std::int32_t i = 0; i < n; ++i) {
      const TZRead got = feed(stretch[static_cast<std::size_t>(i)]);
      if (got != TZRead::More) {
        // Only the bytes up to and including the one that completed the result are consumed, so
        // the bytes after it stay queued.
        d->TakeWaitingInput(i + 1);
        return got;
      }
    }
    d->TakeWaitingInput(n);
  }
}

// The status of a result that is neither More, Header nor Data.
std::int32_t FaultStatus(TZRead got) {
  switch (got) {
    case TZRead::TooLong: return psLongPacket;
    case TZRead::Cancel: return psCancelRequested;
    default: return psBlockCheckError;
  }
}

std::int32_t MarkerStatus(std::uint8_t marker) {
  switch (marker) {
    case ZCRCE: return psGotCrcE;
    case ZCRCG: return psGotCrcG;
    case ZCRCQ: return psGotCrcQ;
    default: return psGotCrcW;
  }
}

}  // namespace

void ReadHeader(TProtocolData& data, TZmodemData& zd) {
  const TZRead got = ReadWith(data, [&zd](std::uint8_t c) {
    const TZRead r = zd.Reader.FeedHeader(c);
    // An end of file that overtook our request to go back is stale.
    if (r == TZRead::Header && zd.Reader.Type == ZEOF && zd.State == rzStartData &&
        zd.Position != HeaderPosition(zd)) {
      return TZRead::More;
    }
    return r;
  });
  // More means the bytes ran out before a header was complete.
  data.ProtocolStatus = got == TZRead::More     ? psNoHeader
                        : got == TZRead::Header ? psGotHeader
                                                : FaultStatus(got);
}

void StartReadingData(TProtocolData& data, TZmodemData& zd) {
  zd.Reader.StartData(data.DataBlock, zd.StdBlockLen);
}

std::int32_t ReadData(TProtocolData& data, TZmodemData& zd) {
  TZRead got = TZRead::More;
  std::int32_t taken = 0;
  if (TQorBaseDispatcher* d = DispatcherOf(data)) {
    std::array<std::uint8_t, 2048> stretch;
    for (;;) {
      const std::int32_t n =
          d->CopyWaitingInput(stretch.data(), static_cast<std::int32_t>(stretch.size()));
      if (n == 0) break;
      NoteHeard(zd);
      std::size_t used = 0;
      got = zd.Reader.FeedDataRun(stretch.data(), static_cast<std::size_t>(n), used);
      // Only the bytes the reader used are taken, so anything after the subpacket's check bytes
      // stays for the header reader.
      d->TakeWaitingInput(static_cast<std::int32_t>(used));
      taken += static_cast<std::int32_t>(used);
      if (got != TZRead::More) break;
    }
  }
  data.ProtocolStatus = got == TZRead::More   ? psOK
                        : got == TZRead::Data ? MarkerStatus(zd.Reader.Marker)
                                              : FaultStatus(got);
  return taken;
}

bool CountRetry(TProtocolData& data, std::uint32_t limit) {
  data.ForceStatus = true;
  ++data.BlockErrors;
  ++data.TotalErrors;
  const bool gone = PeerGone(data, Zmodem(data));
  // For example, with a limit of 10, errors 1 to 10 return false and the 11th cancels. A gone peer
  // cancels at any count.
  if (!gone && static_cast<std::uint32_t>(data.BlockErrors) <= limit) return false;
  ZmodemCancel(data);
  ReportProtocolError(data, gone ? ecFatalTimeout : ecTooManyErrors);
  return true;
}

void LogZmodemState(TProtocolData& data, const TZmodemData& zd) {
  TQorBaseDispatcher* d = data.ComPort != nullptr ? data.ComPort->Dispatcher() : nullptr;
  if (d == nullptr || !d->Logging()) return;
  // The thread id's hash is cut to 32 bits to fit the log entry.
  const auto thread = static_cast<std::uint32_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  // The entry code is kStateLogBase plus the state number.
  d->AddLogEntry(dlkZModem, static_cast<std::uint16_t>(kStateLogBase + zd.State), thread);
}

}  // namespace qor
