/*
 * Keeps a dispatcher's timer, status and data triggers in three vectors, with handles drawn from
 * NewHandle. Find turns a handle into a list and an index, which Delete, Timer, ArmTimer and
 * ArmStatus go through. The dispatch thread's checks walk the lists: FireExpiredTimer and
 * FireStatus each return one fired trigger per call and disarm it. FeedData marks data triggers as
 * matched until TakeDataMatch collects them.
 */
#include "comm/dispatcher/trigger_table.hpp"

#include <algorithm>
#include <cctype>

#include "comm/errors/error_codes.hpp"

namespace qor {

namespace {

// counter_ starts at 1, so fresh handles are counter_ times 8: 8, 16, 24 and on; once counter_
// reaches this value, the scan in NewHandle reuses free multiples of 8 up to it.
constexpr std::int32_t kHandleCount = 4096;  // handles 8 to 4096 step 8

template <class List, class Pred>
bool AnyOf(const List& list, Pred pred) {
  return std::any_of(list.begin(), list.end(), pred);
}

template <class List, class Pred>
std::size_t IndexOf(const List& list, Pred pred) {
  return static_cast<std::size_t>(std::find_if(list.begin(), list.end(), pred) - list.begin());
}

bool IsOutputKind(std::int32_t kind) { return kind == stOutFree || kind == stOutUsed; }

}  // namespace

std::int32_t TTriggerTable::NewHandle() {
  if (counter_ < kHandleCount) return counter_++ * 8;
  // Status handles are compared without their three kind bits, so status handle 19 keeps 16 taken.
  for (std::int32_t h = 8; h <= kHandleCount; h += 8) {
    const bool used =
        AnyOf(timers_, [h](const TTimerTrigger& t) { return t.Handle == h; }) ||
        AnyOf(status_, [h](const TStatusTrigger& t) { return (t.Handle & ~7) == h; }) ||
        AnyOf(data_, [h](const TDataTrigger& t) { return t.Handle == h; });
    if (!used) return h;
  }
  return 0;
}

std::int32_t TTriggerTable::AddTimer() {
  const std::int32_t handle = NewHandle();
  if (handle == 0) return ecNoMoreTriggers;
  TTimerTrigger t;
  t.Handle = handle;
  timers_.push_back(t);
  return handle;
}

std::int32_t TTriggerTable::AddStatus(std::int32_t kind) {
  if (kind < 0 || kind >= 6) return ecBadArgument;
  // When NewHandle gives 0, the result is the kind alone, below 8, which is how running out shows;
  // otherwise, for example, kind 3 on handle 16 gives 19.
  const std::int32_t handle = NewHandle() | kind;
  if (handle < 8) return ecNoMoreTriggers;
  TStatusTrigger t;
  t.Handle = handle;
  t.Kind = kind;
  status_.push_back(t);
  return handle;
}

std::int32_t TTriggerTable::AddData(const std::string& text, bool ignore_case) {
  if (text.empty()) return ecBadArgument;
  // Checked before a handle is taken, so a refused text uses none; the empty check means every
  // data trigger added here has a non-zero Length.
  if (text.size() > static_cast<std::size_t>(kDataTriggerCursors)) return ecTriggerTooLong;
  const std::int32_t handle = NewHandle();
  if (handle == 0) return ecNoMoreTriggers;
  TDataTrigger t;
  t.Handle = handle;
  t.Length = static_cast<std::int32_t>(text.size());
  t.IgnoreCase = ignore_case;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Upper-cased through unsigned char, so bytes above 127 reach toupper as non-negative values.
    t.String[i] = static_cast<char>(ignore_case ? std::toupper(c) : c);
  }
  data_.push_back(t);
  return handle;
}

TTriggerKind TTriggerTable::Find(std::int32_t handle, std::size_t& index) const {
  if (handle < 2) return tkNone;
  index = IndexOf(timers_, [handle](const TTimerTrigger& t) { return t.Handle == handle; });
  if (index < timers_.size()) return tkTimer;
  index = IndexOf(status_, [handle](const TStatusTrigger& t) { return t.Handle == handle; });
  if (index < status_.size()) return tkStatus;
  index = IndexOf(data_, [handle](const TDataTrigger& t) { return (t.Handle & ~7) == handle; });
  if (index < data_.size()) return tkData;
  return tkNone;
}

TTriggerKind TTriggerTable::Delete(std::int32_t handle, std::int32_t& status_kind) {
  std::size_t index = 0;
  const TTriggerKind kind = Find(handle, index);
  const auto at = static_cast<std::ptrdiff_t>(index);
  switch (kind) {
    case tkTimer:
      timers_.erase(timers_.begin() + at);
      break;
    case tkStatus:
      // status_kind is written only here; for other kinds it keeps the caller's value.
      status_kind = status_[index].Kind;
      status_.erase(status_.begin() + at);
      break;
    case tkData:
      data_.erase(data_.begin() + at);
      break;
    case tkNone:
      break;
  }
  return kind;
}

void TTriggerTable::Clear() {
  avail_threshold_ = 0;
  timers_.clear();
  data_.clear();
  status_.clear();
  // Handles start again at 8, so a handle kept from before Clear may later name a new trigger.
  counter_ = 1;
}

void TTriggerTable::Snapshot(TriggerSnapshot& snapshot) const {
  snapshot.AvailThreshold = avail_threshold_;
  snapshot.Timers = timers_;
  snapshot.Data = data_;
  snapshot.Status = status_;
}

// counter_ and status_hit_seen_ are neither saved in the snapshot nor restored here, so new
// handles keep coming from the current counter.
void TTriggerTable::Reload(const TriggerSnapshot& snapshot) {
  avail_threshold_ = snapshot.AvailThreshold;
  timers_ = snapshot.Timers;
  data_ = snapshot.Data;
  status_ = snapshot.Status;
}

const TTimerTrigger* TTriggerTable::Timer(std::int32_t handle) const {
  std::size_t index = 0;
  return Find(handle, index) == tkTimer ? &timers_[index] : nullptr;
}

const TTimerTrigger* TTriggerTable::ArmTimer(std::int32_t handle, std::int32_t ticks,
                                             bool activate, std::int32_t now_ticks) {
  std::size_t index = 0;
  if (Find(handle, index) != tkTimer) return nullptr;
  TTimerTrigger& t = timers_[index];
  if (activate) {
    // Ticks of 0 restart the timer with the interval it last had.
    if (ticks != 0) t.Interval = ticks;
    StartTickTimer(t.Timer, t.Interval, now_ticks);
  }
  t.Active = activate;
  return &t;
}

const TStatusTrigger* TTriggerTable::ArmStatus(std::int32_t handle, std::int32_t value,
                                               bool activate, std::uint8_t modem_bits) {
  std::size_t index = 0;
  if (Find(handle, index) != tkStatus) return nullptr;
  TStatusTrigger& t = status_[index];
  if (activate) {
    switch (t.Kind) {
      case stModem: {
        const auto mask = static_cast<std::uint8_t>(value);
        t.Condition = static_cast<std::uint16_t>((mask << 8) | (mask & modem_bits));
        break;
      }
      case stLine: {
        std::uint16_t mask = 0;
        // Each of value's low four bits moves up one place: value 5 gives 2 | 8 = 10.
        if ((value & 1) != 0) mask |= 2;
        if ((value & 2) != 0) mask |= 4;
        if ((value & 4) != 0) mask |= 8;
        if ((value & 8) != 0) mask |= 16;
        t.Condition = mask;
        break;
      }
      case stOutFree:
      case stOutUsed:
        // Kept to 16 bits: a value of 70000 becomes 4464.
        t.Condition = static_cast<std::uint16_t>(value);
        break;
      default:
        break;
    }
  }
  t.Armed = activate;
  return &t;
}

bool TTriggerTable::OutputTriggerArmed() const {
  return AnyOf(status_, [](const TStatusTrigger& t) {
    return t.Armed && !t.Hit && IsOutputKind(t.Kind);
  });
}

bool TTriggerTable::LookedForTriggerArmed() const {
  // Room in the output ring and empty output come with an "output empty"
  // event; everything else is found by looking.
  return AnyOf(status_, [](const TStatusTrigger& t) {
    return t.Armed && t.Kind != stOutFree && !(t.Kind == stOutUsed && t.Condition == 0);
  });
}

std::uint32_t TTriggerTable::MsToEarliestTimer(std::uint32_t now_ms, std::uint32_t ms) const {
  for (const TTimerTrigger& t : timers_) {
    // ms is the ceiling and comes back unchanged when no timer is active.
    if (t.Active) ms = std::min(ms, TickTimerMsLeft(t.Timer, now_ms));
  }
  return ms;
}

std::int32_t TTriggerTable::FireExpiredTimer(std::int32_t now_ticks) {
  for (TTimerTrigger& t : timers_) {
    if (!t.Active || !TickTimerExpired(t.Timer, now_ticks)) continue;
    // Cleared before returning, so repeated calls hand out each expired timer once, in list order,
    // then 0.
    t.Active = false;
    return t.Handle;
  }
  return 0;
}

std::int32_t TTriggerTable::FireStatus(const TLineLook& look, std::uint16_t& low_word) {
  for (TStatusTrigger& t : status_) {
    if (!t.Armed || t.Hit) continue;
    bool fired = false;
    // Reset for every trigger tried, so it belongs to the one returned and stays 0 for the
    // non-output kinds.
    low_word = 0;
    switch (t.Kind) {
      case stModem:
        fired = (((t.Condition & 0xFF) ^ look.ModemBits) & (t.Condition >> 8)) != 0;
        break;
      case stLine:
        fired = (t.Condition & look.LineErrorBits) != 0;
        // Overwritten with every error bit seen, not only the watched ones; arming again rebuilds
        // the mask from value.
        if (fired) t.Condition = static_cast<std::uint16_t>(look.LineErrorBits);
        break;
      case stOutFree:
        fired = look.OutputFree >= t.Condition;
        low_word = static_cast<std::uint16_t>(look.OutputFree);
        break;
      case stOutUsed:
        fired = look.OutputUsed <= t.Condition;
        low_word = static_cast<std::uint16_t>(look.OutputUsed);
        break;
      case stOutSent:
        // exchange takes the flag, so one send fires at most one output-sent trigger.
        fired = look.Sent != nullptr && look.Sent->exchange(false);
        break;
      default:
        break;
    }
    if (!fired) continue;
    t.Armed = false;
    // Even if armed again at once, Hit keeps it skipped until ResetStatusHits.
    t.Hit = true;
    status_hit_seen_ = true;
    return t.Handle;
  }
  return 0;
}

void TTriggerTable::ResetStatusHits() {
  for (TStatusTrigger& t : status_) t.Hit = false;
  status_hit_seen_ = false;
}

bool TTriggerTable::MatchingData() const {
  return AnyOf(data_, [](const TDataTrigger& t) { return t.Length != 0; });
}

bool TTriggerTable::FeedData(std::uint8_t c, std::int32_t& longest) {
  bool any = false;
  longest = 0;
  for (TDataTrigger& t : data_) {
    if (t.Length == 0) continue;
    // Once Matched is set, the short-circuit stops feeding that trigger until TakeDataMatch clears
    // the mark.
    t.Matched = t.Matched || MatchDataTrigger(t.Cursors, c, t.Length, t.IgnoreCase, t.String);
    if (t.Matched) {
      any = true;
      longest = std::max(longest, t.Length);
    }
  }
  return any;
}

bool TTriggerTable::TakeDataMatch(std::size_t i, std::int32_t& handle, std::int32_t& length) {
  if (i >= data_.size() || !data_[i].Matched) return false;
  TDataTrigger& t = data_[i];
  t.Matched = false;
  handle = t.Handle;
  length = t.Length;
  return true;
}

void TTriggerTable::ResetDataCursors() {
  // Only the cursors are zeroed; a Matched mark already set survives.
  for (TDataTrigger& t : data_) t.Cursors.fill(0);
}

}  // namespace qor
