#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "comm/dispatcher/io_queue.hpp"

namespace qor {

// What a dispatcher and the engines on it do, as timestamped entries queued
// until they are written out as a text table on request. The queue's own
// lock is all it needs.
class TDispatchLog {
 public:
  // Emptied, at most limit data bytes kept from now on (0: no limit), and on.
  void Start(std::int32_t limit);
  void Clear() { queue_.Clear(); }
  // Off and emptied.
  void Stop();
  void Resume() { on_ = true; }
  void Pause() { on_ = false; }
  bool On() const { return on_.load(); }
  // Entry times count from now.
  void RestartClock();
  // Queues an entry while the log is on, dropping the oldest while the data
  // bytes queued exceed the limit.
  void Add(std::uint8_t kind, std::uint16_t sub_kind, const std::uint8_t* data,
           std::uint32_t size, std::uint32_t number);
  TIOQueue& Queue() { return queue_; }
  // Writes a header and every entry, taking them off the queue (entries
  // added meanwhile too): 0, or the negated error number, the entries then
  // kept. An empty log writes no file.
  std::int32_t Write(const std::string& file_name, const std::string& device_name, bool append,
                     bool in_hex, bool all_hex);

 private:
  std::atomic<bool> on_{false};
  TIOQueue queue_;
  std::atomic<std::uint32_t> max_{0};
  std::atomic<std::uint32_t> time_base_{0};
};

}  // namespace qor
