// The trace and the dispatch log as the com port drives them.
#include "comm/dispatcher/base_dispatcher.hpp"

namespace qor {

using platform::Locker;

std::int32_t TQorBaseDispatcher::StartTrace(std::int32_t size) { return trace_.Start(size); }

std::int32_t TQorBaseDispatcher::ClearTrace() {
  trace_.Clear();
  return 0;
}

void TQorBaseDispatcher::StopTrace() { trace_.Stop(); }
void TQorBaseDispatcher::ResumeTrace() { trace_.Resume(); }
void TQorBaseDispatcher::PauseTrace() { trace_.Pause(); }

std::int32_t TQorBaseDispatcher::WriteTrace(const std::string& file_name, bool append,
                                            bool in_hex, bool all_hex) {
  return trace_.Write(file_name, append, in_hex, all_hex);
}

void TQorBaseDispatcher::StartLog(std::int32_t limit) { log_.Start(limit); }
void TQorBaseDispatcher::ClearLog() { log_.Clear(); }
void TQorBaseDispatcher::StopLog() { log_.Stop(); }
void TQorBaseDispatcher::ResumeLog() { log_.Resume(); }
void TQorBaseDispatcher::PauseLog() { log_.Pause(); }

std::int32_t TQorBaseDispatcher::WriteLog(const std::string& file_name, bool append, bool in_hex,
                                          bool all_hex) {
  // StateLock held, so that the dispatch thread, which adds entries under it
  // too, cannot keep the dump from reaching the queue's end.
  Locker lock(state_lock_);
  return log_.Write(file_name, DeviceName(), append, in_hex, all_hex);
}

}  // namespace qor
