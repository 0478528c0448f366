// Creating, arming and deleting triggers: the trigger table's operations
// under StateLock, each logged, and the dispatch thread woken where a change
// needs a look sooner than its wait would end.
#include <cstring>

#include "comm/dispatcher/base_dispatcher.hpp"
#include "comm/errors/error_codes.hpp"
#include "comm/platform/clock.hpp"
#include "comm/ticks.hpp"

namespace qor {

using platform::Locker;

namespace {

void LogUint32(TQorBaseDispatcher& d, std::uint8_t kind, std::uint16_t sub_kind,
               std::uint32_t value, std::uint32_t number) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &value, sizeof bytes);
  d.AddLogEntry(kind, sub_kind, bytes, sizeof bytes, number);
}

}  // namespace

std::int32_t TQorBaseDispatcher::CreateTimerTrigger() {
  Locker lock(state_lock_);
  const std::int32_t handle = triggers_.AddTimer();
  if (handle > 0) AddLogEntry(dlkTriggerAlloc, dlsTimerTrigger, static_cast<std::uint32_t>(handle));
  return handle;
}

std::int32_t TQorBaseDispatcher::CreateStatusTrigger(std::int32_t kind) {
  Locker lock(state_lock_);
  const std::int32_t handle = triggers_.AddStatus(kind);
  if (handle > 0) {
    const auto kind_byte = static_cast<std::uint8_t>(kind);
    AddLogEntry(dlkTriggerAlloc, dlsStatusTrigger, &kind_byte, 1,
                static_cast<std::uint32_t>(handle));
  }
  return handle;
}

std::int32_t TQorBaseDispatcher::AddDataTrigger(const std::string& text, bool ignore_case) {
  Locker lock(state_lock_);
  const std::int32_t handle = triggers_.AddData(text, ignore_case);
  if (handle > 0) AddLogEntry(dlkTriggerAlloc, dlsDataTrigger, static_cast<std::uint32_t>(handle));
  return handle;
}

std::int32_t TQorBaseDispatcher::DeleteTrigger(std::int32_t handle) {
  Locker lock(state_lock_);
  if (handle == kAvailTriggerHandle) {
    triggers_.SetAvailThreshold(0);
    return 0;
  }
  std::int32_t status_kind = 0;
  const auto number = static_cast<std::uint32_t>(handle);
  switch (triggers_.Delete(handle, status_kind)) {
    case tkNone:
      return ecBadTriggerHandle;
    case tkTimer:
      AddLogEntry(dlkTriggerDispose, dlsTimer, number);
      break;
    case tkStatus: {
      const auto kind_byte = static_cast<std::uint8_t>(status_kind);
      AddLogEntry(dlkTriggerDispose, dlsStatusTrigger, &kind_byte, 1, number);
      break;
    }
    case tkData:
      AddLogEntry(dlkTriggerDispose, dlsData, number);
      break;
  }
  return 0;
}

std::int32_t TQorBaseDispatcher::ArmTimerTrigger(std::int32_t handle, std::int32_t ticks,
                                                 bool activate) {
  Locker lock(state_lock_);
  // One reading of the clock for the start and the wake-up's due time.
  const std::uint32_t now_ms = platform::TimeGetTime();
  const TTimerTrigger* t =
      triggers_.ArmTimer(handle, ticks, activate, static_cast<std::int32_t>(now_ms / kMsPerTick));
  if (t == nullptr) return ecBadTriggerHandle;
  if (activate) LookBy(now_ms + TickTimerMsLeft(t->Timer, now_ms));
  if (Logging()) {
    if (activate) {
      LogUint32(*this, dlkTriggerDataChange, dlsTimerTrigger, static_cast<std::uint32_t>(ticks),
                static_cast<std::uint32_t>(handle));
    } else {
      static constexpr char kText[] = "Deactivated";
      AddLogEntry(dlkTriggerDataChange, dlsTimerTrigger,
                  reinterpret_cast<const std::uint8_t*>(kText), sizeof kText - 1,
                  static_cast<std::uint32_t>(handle));
    }
  }
  return 0;
}

std::int32_t TQorBaseDispatcher::TimerTicksLeft(std::int32_t handle, std::int32_t& ticks) {
  Locker lock(state_lock_);
  const TTimerTrigger* t = triggers_.Timer(handle);
  if (t == nullptr) return ecBadTriggerHandle;
  ticks = TickTimerRemaining(t->Timer, NowTicks());
  return 0;
}

std::int32_t TQorBaseDispatcher::ArmStatusTrigger(std::int32_t handle, std::int32_t value,
                                                  bool activate) {
  std::int32_t armed_kind = 0;
  bool hit_this_pass = false;
  {
    Locker lock(state_lock_);
    const TStatusTrigger* t = triggers_.ArmStatus(handle, value, activate, modem_bits_);
    if (t == nullptr) return ecBadTriggerHandle;
    armed_kind = t->Kind;
    hit_this_pass = t->Hit;
    if (activate) LookBy(platform::TimeGetTime());  // from now on it is looked at every pass
    LogUint32(*this, dlkTriggerDataChange, dlsStatusTrigger, t->Condition,
              static_cast<std::uint32_t>(handle));
  }
  // The dispatch thread looks at the triggers again after every notice before
  // it waits, but passes over one that fired in the current pass until the
  // pass ends. Re-armed in that time (by its own handler, say), the trigger
  // may find the output already where it waits for it, with the writer's
  // last "output empty" event gone before: wake the dispatch thread to look,
  // rather than leave it to its next periodic check.
  // (The counts take SendLock, so not under StateLock.)
  const std::int32_t condition = static_cast<std::uint16_t>(value);  // as the trigger keeps it
  if (activate && hit_this_pass &&
      ((armed_kind == stOutFree && OutputFree() >= condition) ||
       (armed_kind == stOutUsed && OutputUsed() <= condition))) {
    input_queue_.Push(std::make_unique<TStatusBuffer>(kEvTxEmpty));
  }
  return 0;
}

void TQorBaseDispatcher::SetAvailThreshold(std::int32_t count) {
  Locker lock(state_lock_);
  triggers_.SetAvailThreshold(count);
  LookBy(platform::TimeGetTime());  // bytes already received may now be enough
  AddLogEntry(dlkTriggerDataChange, dlsAvailTrigger, static_cast<std::uint32_t>(count));
}

std::int32_t TQorBaseDispatcher::AvailThreshold() {
  Locker lock(state_lock_);
  return triggers_.AvailThreshold();
}

void TQorBaseDispatcher::ClearTriggers() {
  Locker lock(state_lock_);
  triggers_.Clear();
}

void TQorBaseDispatcher::SnapshotTriggers(TriggerSnapshot& snapshot) {
  Locker lock(state_lock_);
  triggers_.Snapshot(snapshot);
}

void TQorBaseDispatcher::ReloadTriggers(const TriggerSnapshot& snapshot) {
  Locker lock(state_lock_);
  triggers_.Reload(snapshot);
  LookBy(platform::TimeGetTime());
}

void TQorBaseDispatcher::ResetStatusHits() {
  Locker lock(state_lock_);
  triggers_.ResetStatusHits();
}

bool TQorBaseDispatcher::OutputTriggerArmed() {
  Locker state(state_lock_);
  return triggers_.OutputTriggerArmed();
}

}  // namespace qor
