/*
 * Entries are stamped with milliseconds since RestartClock and queued while the log is on. Write
 * drains the queue into a text file behind a header, and leaves the entries queued when the file
 * cannot be opened.
 */
#include "comm/dispatcher/dispatch_log.hpp"

#include "comm/dispatcher/log_lines.hpp"
#include "comm/dispatcher/text_file.hpp"
#include "comm/platform/clock.hpp"

namespace qor {

void TDispatchLog::Start(std::int32_t limit) {
  Clear();
  // A negative limit counts as 0, which Add treats as no limit.
  max_ = static_cast<std::uint32_t>(limit < 0 ? 0 : limit);
  on_ = true;
}

void TDispatchLog::Stop() {
  on_ = false;
  Clear();
}

void TDispatchLog::RestartClock() { time_base_ = platform::TimeGetTime(); }

void TDispatchLog::Add(std::uint8_t kind, std::uint16_t sub_kind, const std::uint8_t* data,
                       std::uint32_t size, std::uint32_t number) {
  if (!on_) return;
  const std::uint32_t limit = max_;
  while (limit != 0 && queue_.BytesQueued() > limit) queue_.Pop();
  // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond clock.
  const std::uint32_t time = platform::TimeGetTime() - time_base_;
  queue_.Push(std::make_unique<TLogBuffer>(kind, sub_kind, time, number, data, size));
}

std::int32_t TDispatchLog::Write(const std::string& file_name, const std::string& device_name,
                                 bool append, bool in_hex, bool all_hex) {
  if (queue_.Empty()) return 0;
  TTextFile file;
  // On failure the entries stay queued for another try.
  if (const std::int32_t opened = file.Open(file_name, append); opened != 0) return opened;
  WriteLogHeader(file, device_name);
  // Entries added while writing are taken too.
  while (const auto item = queue_.Pop()) {
    // Items that are not log entries are popped and dropped unwritten.
    if (const auto* entry = dynamic_cast<const TLogBuffer*>(item.get())) {
      WriteLogEntry(file, *entry, in_hex, all_hex);
    }
  }
  return file.Close();
}

}  // namespace qor
