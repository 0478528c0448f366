#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/dispatcher/triggers.hpp"

namespace qor {

// What a trigger handle names: the kind of trigger, and so the list it is in.
enum TTriggerKind : std::int32_t {
  tkNone = 0,
  tkTimer = 2,
  tkData = 3,
  tkStatus = 4,
};

// What a status trigger's condition is tested against, looked up once for a
// pass over the status triggers.
struct TLineLook {
  std::uint8_t ModemBits = 0;
  std::uint32_t LineErrorBits = 0;
  std::int32_t OutputUsed = 0;  // looked up only while an output trigger is armed
  std::int32_t OutputFree = 0;
  std::atomic<bool>* Sent = nullptr;  // something was sent; taken by the trigger that fires on it
};

// The triggers of one dispatcher: the avail threshold and the timer, data
// and status trigger lists, with the handles they are known by. Operations
// return a handle or 0, or a negative library error code. Not locked: the
// dispatcher holds its StateLock around every use.
class TTriggerTable {
 public:
  std::int32_t AvailThreshold() const { return avail_threshold_; }
  void SetAvailThreshold(std::int32_t count) { avail_threshold_ = count; }

  // ---- Creating and deleting
  std::int32_t AddTimer();
  // Kind 0 to 5; the handle carries the kind in its low three bits.
  std::int32_t AddStatus(std::int32_t kind);
  // 1 to 22 characters.
  std::int32_t AddData(const std::string& text, bool ignore_case);
  // The kind of trigger the handle names, and its place in that kind's list.
  // Timers are searched first, then status triggers, then data triggers
  // (whose handle is compared without the low three bits); handles below 2
  // are never found.
  TTriggerKind Find(std::int32_t handle, std::size_t& index) const;
  // Removes the trigger; its kind (tkNone: there was none) and, for a status
  // trigger, the status kind.
  TTriggerKind Delete(std::int32_t handle, std::int32_t& status_kind);
  // Everything gone, the avail trigger off; handles count from the start.
  void Clear();
  void Snapshot(TriggerSnapshot& snapshot) const;
  void Reload(const TriggerSnapshot& snapshot);

  // ---- Arming: nullptr when the handle names no trigger of that kind.
  // Activating starts the timer for the interval, replaced first by a
  // non-zero ticks.
  const TTimerTrigger* ArmTimer(std::int32_t handle, std::int32_t ticks, bool activate,
                                std::int32_t now_ticks);
  const TTimerTrigger* Timer(std::int32_t handle) const;
  // Activating sets the condition from value: kind 1 a mask, and the
  // reference of the modem bits under it; kind 2 the line-error bits that
  // value's bits 1, 2, 4, 8 stand for; kinds 3 and 4 a byte count.
  const TStatusTrigger* ArmStatus(std::int32_t handle, std::int32_t value, bool activate,
                                  std::uint8_t modem_bits);

  // ---- For the dispatch thread's checks
  // An output-free or output-used trigger is armed and has not fired.
  bool OutputTriggerArmed() const;
  // An armed status trigger waits for something found only by looking (the
  // modem lines, line errors, output sent, output above zero).
  bool LookedForTriggerArmed() const;
  // Milliseconds until the earliest armed timer is due, at most ms.
  std::uint32_t MsToEarliestTimer(std::uint32_t now_ms, std::uint32_t ms) const;
  // The first armed timer that has expired, now inactive; its handle or 0.
  std::int32_t FireExpiredTimer(std::int32_t now_ticks);
  // The first armed status trigger whose condition holds, now disarmed and
  // marked as fired in this pass; its handle (0: none) and the message's
  // lParam low word.
  std::int32_t FireStatus(const TLineLook& look, std::uint16_t& low_word);
  bool StatusHitSeen() const { return status_hit_seen_; }
  void ClearStatusHitSeen() { status_hit_seen_ = false; }
  // Every status trigger may fire again once armed.
  void ResetStatusHits();

  // A data trigger looks for a string.
  bool MatchingData() const;
  // Feeds a received byte to every data trigger; true when one (or more) now
  // matches, with the longest matched length.
  bool FeedData(std::uint8_t c, std::int32_t& longest);
  std::size_t DataCount() const { return data_.size(); }
  // The i-th data trigger, when it has matched: its handle and length, and
  // the mark cleared. False when it has not (or is no longer there).
  bool TakeDataMatch(std::size_t i, std::int32_t& handle, std::int32_t& length);
  // Partial matches forgotten (the bytes they began in are gone).
  void ResetDataCursors();

 private:
  // The next free handle, a multiple of 8; 0 when none is left.
  std::int32_t NewHandle();

  std::int32_t avail_threshold_ = 0;
  std::vector<TTimerTrigger> timers_;
  std::vector<TDataTrigger> data_;
  std::vector<TStatusTrigger> status_;
  std::int32_t counter_ = 1;
  bool status_hit_seen_ = false;
};

}  // namespace qor
