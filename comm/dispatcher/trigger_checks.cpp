// The trigger checks of the dispatch thread. Trigger records are examined
// under the locks, one step at a time; no lock is held while a handler runs,
// and after every notice the lists are looked at afresh.
#include <algorithm>

#include "comm/dispatcher/base_dispatcher.hpp"
#include "comm/ticks.hpp"

namespace qor {

using platform::Locker;

std::int32_t TQorBaseDispatcher::InputBeforeAnyTrigger() {
  Locker recv(recv_lock_);
  Locker state(state_lock_);
  const std::int32_t threshold = triggers_.AvailThreshold();
  if (threshold <= 1 || triggers_.MatchingData()) return 1;
  return std::max(1, threshold - recv_ring_.Used());
}

bool TQorBaseDispatcher::CheckRecvTriggers() {
  std::int32_t match_pos = -1;
  std::int32_t avail_count = -1;
  std::size_t data_count = 0;
  std::uint32_t purges = 0;
  {
    Locker recv(recv_lock_);
    Locker state(state_lock_);
    if (recv_ring_.Capacity() == 0) return false;
    purges = input_purges_;
    const std::int32_t threshold = triggers_.AvailThreshold();
    const std::int32_t head = recv_ring_.Head();
    // Without a data trigger to feed there is nothing to look at byte by byte.
    std::int32_t p = triggers_.MatchingData() ? scan_pos_ : head;
    for (; p != head; p = recv_ring_.Advance(p)) {
      std::int32_t longest = 0;
      if (!triggers_.FeedData(recv_ring_.At(p), longest)) continue;
      if (threshold != 0 && avail_notified_at_ != p) {
        // The bytes in front of the matched string.
        const std::int32_t through_p = (p - recv_ring_.Tail() + kRecvRingSize) % kRecvRingSize + 1;
        const std::int32_t before = through_p - longest;
        if (before >= threshold) {
          avail_count = before;
          scan_pos_ = avail_notified_at_ = p;
        }
      }
      match_pos = p;
      data_count = triggers_.DataCount();
      break;
    }
    if (match_pos < 0) {
      scan_pos_ = p;
      const std::int32_t used = WaitingLocked();
      if (threshold == 0 || avail_notified_at_ == p || used < threshold) return false;
      avail_notified_at_ = p;
      avail_count = used;
    }
    if (avail_count >= 0) {
      AddLogEntry(dlkTrigger, dlsAvail, static_cast<std::uint32_t>(avail_count));
    }
  }

  bool result = false;
  if (avail_count >= 0) {
    result = NotifyHandlers(kMsgTriggerAvail, static_cast<std::uintptr_t>(avail_count), 0);
  }
  if (match_pos < 0) return result;

  // Every matched data trigger, last first; stop if the list has shrunk.
  for (std::size_t i = data_count; i-- > 0;) {
    std::int32_t handle = 0;
    std::int32_t length = 0;
    {
      Locker state(state_lock_);
      if (i >= triggers_.DataCount()) break;
      if (!triggers_.TakeDataMatch(i, handle, length)) continue;
      AddLogEntry(dlkTrigger, dlsData, static_cast<std::uint32_t>(handle));
    }
    result = NotifyHandlers(kMsgTriggerData, static_cast<std::uintptr_t>(handle),
                            static_cast<std::uint16_t>(length));
  }
  Locker recv(recv_lock_);
  // A handler that purged the input has moved the scan past what it purged.
  if (input_purges_ == purges) scan_pos_ = recv_ring_.Advance(match_pos);
  return result;
}

bool TQorBaseDispatcher::CheckStatusTriggers() {
  TLineLook look;
  bool wants_output_counts = false;
  {
    Locker state(state_lock_);
    wants_output_counts = triggers_.OutputTriggerArmed();
  }
  // The output counts take SendLock, which must not be taken under StateLock.
  if (wants_output_counts) OutputCounts(look.OutputUsed, look.OutputFree);

  std::int32_t handle = 0;
  std::uint16_t low_word = 0;
  {
    Locker state(state_lock_);
    look.ModemBits = modem_bits_;
    look.LineErrorBits = line_error_bits_;
    look.Sent = &sent_flag_;
    handle = triggers_.FireStatus(look, low_word);
    if (handle == 0) return false;
    AddLogEntry(dlkTrigger, dlsStatus, static_cast<std::uint32_t>(handle));
  }
  return NotifyHandlers(kMsgTriggerStatus, static_cast<std::uintptr_t>(handle), low_word);
}

bool TQorBaseDispatcher::CheckTimerTriggers() {
  std::int32_t handle = 0;
  {
    Locker state(state_lock_);
    handle = triggers_.FireExpiredTimer(NowTicks());
    if (handle == 0) return false;
    AddLogEntry(dlkTrigger, dlsTimer, static_cast<std::uint32_t>(handle));
  }
  return NotifyHandlers(kMsgTriggerTimer, static_cast<std::uintptr_t>(handle), 0);
}

void TQorBaseDispatcher::CheckTimersAndStatus() {
  if (close_pending_ || handlers_.Running()) return;
  {
    Locker state(state_lock_);
    triggers_.ClearStatusHitSeen();
  }
  while ((CheckStatusTriggers() || CheckTimerTriggers()) && !close_pending_) {
  }
  bool hit_seen = false;
  {
    Locker state(state_lock_);
    hit_seen = triggers_.StatusHitSeen();
  }
  if (hit_seen) ResetStatusHits();
}

}  // namespace qor
