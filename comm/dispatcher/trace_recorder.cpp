/*
 * Records port traffic as two-byte entries (kind, byte) in a ring that overwrites the oldest
 * entries, all under one lock. Write turns the ring into text blocks, one per run of the same
 * kind, then empties it and turns recording back on.
 */
#include "comm/dispatcher/trace_recorder.hpp"

#include "comm/dispatcher/dump_items.hpp"
#include "comm/dispatcher/text_file.hpp"
#include "comm/errors/error_codes.hpp"

namespace qor {

using platform::Locker;

namespace {

constexpr std::int32_t kMaxTraceEntries = 4000000;
constexpr std::int32_t kEntrySize = 2;

std::string TraceHeader(std::uint8_t kind) {
  if (kind == 'R') return "Receive: ";
  if (kind == 'T') return "Transmit: ";
  return std::string("Special-") + static_cast<char>(kind) + ": ";
}

}  // namespace

// An existing buffer is only emptied and the size is ignored. A new one takes entries * 2 bytes,
// so the maximum is 8000000 bytes.
std::int32_t TTraceRecorder::Start(std::int32_t entries) {
  Locker lock(lock_);
  if (entries_.Capacity() != 0) {
    entries_.Reset();
  } else {
    if (entries > kMaxTraceEntries || entries < 0) return ecBadArgument;
    entries_.Allocate(entries * kEntrySize);
  }
  on_ = true;
  return 0;
}

void TTraceRecorder::Clear() {
  Locker lock(lock_);
  entries_.Reset();
}

void TTraceRecorder::Stop() {
  Locker lock(lock_);
  on_ = false;
  entries_.Release();
}

void TTraceRecorder::Resume() {
  Locker lock(lock_);
  if (entries_.Capacity() != 0) on_ = true;
}

void TTraceRecorder::Pause() {
  Locker lock(lock_);
  on_ = false;
}

// AddAll does not check on_; a full ring drops its oldest entries.
void TTraceRecorder::AddAll(char kind, const std::uint8_t* bytes, std::int32_t n) {
  Locker lock(lock_);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint8_t entry[kEntrySize] = {static_cast<std::uint8_t>(kind), bytes[i]};
    entries_.PutOverwriting(entry, kEntrySize);
  }
}

std::int32_t TTraceRecorder::Write(const std::string& file_name, bool append, bool in_hex,
                                   bool all_hex) {
  // Held throughout, so that bytes traced meanwhile wait rather than being
  // wiped by the restart below.
  Locker lock(lock_);
  // An empty buffer returns 0 and leaves on_ as it is.
  if (entries_.Used() == 0) return 0;
  TTextFile file;
  if (const std::int32_t opened = file.Open(file_name, append); opened != 0) {
    // Stop takes lock_ again while it is already held, so the lock must be re-entrant.
    Stop();
    return opened;
  }
  TItemLine line(file, kTraceWrap);
  int previous_kind = -1;  // none yet
  for (std::int32_t at = 0; at < entries_.Used(); at += kEntrySize) {
    const std::uint8_t kind = entries_.Peek(at);
    if (kind != previous_kind) {
      if (previous_kind >= 0) {
        file.EndLine();  // and an empty line between blocks
        file.EndLine();
      }
      file.Write(TraceHeader(kind));
      file.EndLine();
      line.Restart();
      previous_kind = kind;
    }
    line.Add(DumpItem(entries_.Peek(at + 1), in_hex, all_hex));
  }
  const std::int32_t result = file.Close();
  // Emptied, and on from here (a paused trace too).
  entries_.Reset();
  on_ = true;
  return result;
}

}  // namespace qor
