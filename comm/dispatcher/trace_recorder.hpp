#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "comm/dispatcher/byte_ring.hpp"
#include "comm/platform/sync.hpp"

namespace qor {

// Every byte a port reads ('R') or writes ('T'), newest kept, in a ring of
// two-byte entries (kind, character) that is written out as text on request.
// Its own lock is the innermost: nothing else is taken under it.
class TTraceRecorder {
 public:
  // Room for entries (at most 4000000, else ecBadArgument) and recording on;
  // with a buffer already there, it is emptied and the size ignored.
  std::int32_t Start(std::int32_t entries);
  // Empties the buffer.
  void Clear();
  // Off, and the buffer freed.
  void Stop();
  // On again, if there is a buffer.
  void Resume();
  // Off; the buffer stays.
  void Pause();
  bool On() const { return on_.load(); }
  // Callers record only while it is on.
  void Add(char kind, std::uint8_t c) { AddAll(kind, &c, 1); }
  void AddAll(char kind, const std::uint8_t* bytes, std::int32_t n);
  // Writes the entries, oldest first, as blocks of one kind, and starts
  // afresh, recording: 0, or the negated error number (a file that cannot be opened
  // also stops the trace).
  std::int32_t Write(const std::string& file_name, bool append, bool in_hex, bool all_hex);

 private:
  platform::CriticalSection lock_;
  std::atomic<bool> on_{false};
  TByteRing entries_;
};

}  // namespace qor
