// The trigger table on its own: handles and kinds, arming, and which trigger
// fires on what, without a dispatch thread in the way.
#include <gtest/gtest.h>

#include <atomic>

#include "comm/dispatcher/trigger_table.hpp"

namespace qor::testing {
namespace {

// Handles step by 8 from 8 in order of creation across all kinds, so the first timer, status and
// data triggers get 8, 16 and 24. Only a status handle also carries its kind in bits 0 to 2.
TEST(TriggerTable, AHandleNamesItsKindAndDeletingForgetsIt) {
  TTriggerTable table;
  const std::int32_t timer = table.AddTimer();
  const std::int32_t status = table.AddStatus(stOutUsed);
  const std::int32_t data = table.AddData("OK", false);
  EXPECT_EQ(timer, 8);
  EXPECT_EQ(status, 16 | stOutUsed);  // the kind rides in the low three bits
  EXPECT_EQ(data, 24);
  // Starting at 99 rather than 0 makes the check below prove that Find wrote the index.
  std::size_t index = 99;
  EXPECT_EQ(table.Find(timer, index), tkTimer);
  // The index counts within the trigger's own kind, so the first timer sits at 0 although its
  // handle is 8.
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(table.Find(status, index), tkStatus);
  EXPECT_EQ(table.Find(status & ~7, index), tkNone);  // a status trigger needs its kind bits
  EXPECT_EQ(table.Find(data, index), tkData);
  EXPECT_EQ(table.Find(1, index), tkNone);  // the avail trigger is no record
  EXPECT_EQ(table.Find(0, index), tkNone);

  // Delete hands back the kind of a status trigger it removed through its second argument.
  std::int32_t status_kind = 0;
  EXPECT_EQ(table.Delete(status, status_kind), tkStatus);
  EXPECT_EQ(status_kind, stOutUsed);
  // Once deleted, the handle is unknown, so a second Delete finds nothing.
  EXPECT_EQ(table.Delete(status, status_kind), tkNone);
  EXPECT_EQ(table.Delete(timer, status_kind), tkTimer);
  // A deleted timer can no longer be armed: ArmTimer returns nullptr as for any unknown handle.
  EXPECT_EQ(table.ArmTimer(timer, 1, true, 0), nullptr);
  // Deleting triggers of other kinds changes neither the data trigger's handle nor its index.
  EXPECT_EQ(table.Find(data, index), tkData);
  EXPECT_EQ(index, 0u);
}

// Status kinds 6 and -1 and an empty pattern give -1002, the code CheckResult turns into
// EBadArgument. A pattern of 23 characters gives -5002 while 22 is accepted, so 22 is the longest
// pattern.
TEST(TriggerTable, BadArgumentsAreRefused) {
  TTriggerTable table;
  EXPECT_EQ(table.AddStatus(6), -1002);
  EXPECT_EQ(table.AddStatus(-1), -1002);
  EXPECT_EQ(table.AddData("", false), -1002);
  EXPECT_EQ(table.AddData(std::string(23, 'x'), false), -5002);
  EXPECT_GT(table.AddData(std::string(22, 'x'), false), 0);
  EXPECT_EQ(table.ArmStatus(8, 1, true, 0), nullptr);  // no such status trigger
}

// The arguments after the handle are ticks, enable and the current tick. A timer armed at 100 for
// n ticks is due at 100 + n + 1, so the 1-tick timer comes at 102 and the 2-tick one at 103.
TEST(TriggerTable, ATimerFiresOnceWhenItsTicksHavePassed) {
  TTriggerTable table;
  const std::int32_t first = table.AddTimer();
  const std::int32_t second = table.AddTimer();
  ASSERT_NE(table.ArmTimer(first, 2, true, 100), nullptr);
  ASSERT_NE(table.ArmTimer(second, 1, true, 100), nullptr);
  EXPECT_EQ(table.FireExpiredTimer(101), 0);  // expired only after the last tick
  EXPECT_EQ(table.FireExpiredTimer(102), second);
  // Each call returns at most one handle, and a fired timer is not returned again, so firing
  // disarms it.
  EXPECT_EQ(table.FireExpiredTimer(102), 0);
  EXPECT_EQ(table.FireExpiredTimer(103), first);
  // Both timers fired once; a late tick brings neither back.
  EXPECT_EQ(table.FireExpiredTimer(200), 0);
  // Re-armed with 0 ticks: the interval it had.
  const TTimerTrigger* t = table.ArmTimer(first, 0, true, 200);
  ASSERT_NE(t, nullptr);
  // With the stored interval of 2, re-armed at 200 it is due at 203, so 202 is still early.
  EXPECT_EQ(t->Interval, 2);
  EXPECT_EQ(table.FireExpiredTimer(202), 0);
  // Disarming keeps the record; even far past its due tick the timer does not fire.
  table.ArmTimer(first, 0, false, 202);  // disarmed
  EXPECT_EQ(table.FireExpiredTimer(300), 0);
}

// From these cases, the used kind compares the look's third field and the free kind its fourth,
// and the notice's low word echoes the field compared. For example, used at most 3 stays quiet at
// 4 and fires at 3 with low 3.
TEST(TriggerTable, EachStatusKindFiresOnItsConditionOncePerArming) {
  struct Case {
    const char* name;
    std::int32_t kind;
    std::int32_t value;
    TLineLook quiet;    // the condition does not hold
    TLineLook fires;    // it does
    std::uint16_t low;  // the notice's lParam low word
  };
  std::atomic<bool> sent{false};
  const Case cases[] = {
      // CTS watched while it was off: it comes on.
      {"modem", stModem, 0x10, {0x20, 0, 0, 0, &sent}, {0x30, 0, 0, 0, &sent}, 0},
      // Value bit 2 stands for the parity error bit 4.
      {"line", stLine, 2, {0, 2 | 16, 0, 0, &sent}, {0, 4, 0, 0, &sent}, 0},
      {"output free", stOutFree, 10, {0, 0, 55, 9, &sent}, {0, 0, 54, 10, &sent}, 10},
      {"output used", stOutUsed, 3, {0, 0, 4, 60, &sent}, {0, 0, 3, 61, &sent}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTriggerTable table;
    const std::int32_t handle = table.AddStatus(c.kind);
    // The last argument is the modem bits at arming, taken from the quiet look, so a modem trigger
    // judges the change against that state.
    ASSERT_NE(table.ArmStatus(handle, c.value, true, c.quiet.ModemBits), nullptr);
    // 0xFFFF makes the cases that expect 0 prove that FireStatus wrote the low word.
    std::uint16_t low = 0xFFFF;
    EXPECT_EQ(table.FireStatus(c.quiet, low), 0);
    EXPECT_EQ(table.FireStatus(c.fires, low), handle);
    EXPECT_EQ(low, c.low);
    // The hit flag outlives the firing and stays set until ResetStatusHits clears it.
    EXPECT_TRUE(table.StatusHitSeen());
    EXPECT_EQ(table.FireStatus(c.fires, low), 0);  // disarmed by firing
    table.ResetStatusHits();
    EXPECT_FALSE(table.StatusHitSeen());
    // Resetting the hit flag does not re-arm the trigger.
    EXPECT_EQ(table.FireStatus(c.fires, low), 0);  // until armed again
    table.ArmStatus(handle, c.value, true, c.quiet.ModemBits);
    EXPECT_EQ(table.FireStatus(c.fires, low), handle);
  }
}

// The sent flag starts set. The modem trigger fires first and leaves the flag alone; only the
// armed output-sent trigger consumes it, clearing it as it fires.
TEST(TriggerTable, OutputSentIsTakenOnlyByTheTriggerThatFiresOnIt) {
  TTriggerTable table;
  std::atomic<bool> sent{true};
  const std::int32_t modem = table.AddStatus(stModem);
  const std::int32_t output_sent = table.AddStatus(stOutSent);
  table.ArmStatus(modem, 0x80, true, 0);
  TLineLook look{0x80, 0, 0, 0, &sent};  // DCD came on
  std::uint16_t low = 0;
  EXPECT_EQ(table.FireStatus(look, low), modem);
  EXPECT_TRUE(sent);  // not armed, so not looked at
  table.ArmStatus(output_sent, 0, true, 0);
  // The modem trigger is already disarmed by its firing, so the same look now goes to the
  // output-sent trigger.
  EXPECT_EQ(table.FireStatus(look, low), output_sent);
  EXPECT_FALSE(sent);
}

TEST(TriggerTable, ALineTriggerKeepsTheErrorsThatFiredIt) {
  TTriggerTable table;
  const std::int32_t handle = table.AddStatus(stLine);
  const TStatusTrigger* t = table.ArmStatus(handle, 1 | 2 | 4 | 8, true, 0);
  ASSERT_NE(t, nullptr);
  // Each value bit is stored one place higher: 1, 2, 4 and 8 become 2, 4, 8 and 16.
  EXPECT_EQ(t->Condition, 2 | 4 | 8 | 16);
  std::uint16_t low = 0;
  EXPECT_EQ(table.FireStatus({0, 8 | 1, 0, 0, nullptr}, low), handle);
  // Once fired, Condition holds the error bits seen, here 8 and also 1, which stood for no watched
  // bit.
  EXPECT_EQ(t->Condition, 8 | 1);
}

// Which armed triggers the dispatch thread must look for, and which come
// with an "output empty" event.
TEST(TriggerTable, WhatAnArmedStatusTriggerWaitsFor) {
  struct Case {
    std::int32_t kind;
    std::int32_t value;
    bool looked_for;
    bool output;
  };
  // By these cases, output-free triggers and output-used with 0 come with the output-empty event
  // alone. Output-used with 5 needs both. Modem, line and output-sent are only looked for.
  const Case cases[] = {
      {stModem, 0x10, true, false},  {stLine, 1, true, false},
      {stOutFree, 100, false, true}, {stOutUsed, 0, false, true},
      {stOutUsed, 5, true, true},    {stOutSent, 0, true, false},
  };
  for (const Case& c : cases) {
    // Kind times 1000 plus value tells each case apart in the trace.
    SCOPED_TRACE(c.kind * 1000 + c.value);
    TTriggerTable table;
    const std::int32_t handle = table.AddStatus(c.kind);
    EXPECT_FALSE(table.LookedForTriggerArmed());
    EXPECT_FALSE(table.OutputTriggerArmed());
    table.ArmStatus(handle, c.value, true, 0);
    EXPECT_EQ(table.LookedForTriggerArmed(), c.looked_for);
    EXPECT_EQ(table.OutputTriggerArmed(), c.output);
  }
}

// The trailing argument sets case-insensitive matching, so "NOK" is matched regardless of case.
// Fed "n", "O", "K", the "K" completes both "nOK" and "OK", and longest reports the 3 of the
// longer one.
TEST(TriggerTable, DataMatchesAreTakenLongestFirstAndPurgesForgetPartialOnes) {
  TTriggerTable table;
  const std::int32_t ok = table.AddData("OK", false);
  const std::int32_t nok = table.AddData("NOK", true);
  std::int32_t longest = 0;
  EXPECT_FALSE(table.FeedData('n', longest));
  EXPECT_FALSE(table.FeedData('O', longest));
  EXPECT_TRUE(table.FeedData('K', longest));
  EXPECT_EQ(longest, 3);
  std::int32_t handle = 0;
  std::int32_t length = 0;
  // The first argument is the index among data triggers: 1 is NOK, the second added.
  ASSERT_TRUE(table.TakeDataMatch(1, handle, length));
  EXPECT_EQ(handle, nok);
  EXPECT_EQ(length, 3);
  ASSERT_TRUE(table.TakeDataMatch(0, handle, length));
  EXPECT_EQ(handle, ok);
  // Each completed match can be taken once.
  EXPECT_FALSE(table.TakeDataMatch(0, handle, length));  // taken
  EXPECT_FALSE(table.TakeDataMatch(2, handle, length));  // no such trigger

  // "O" opens a partial match of OK; ResetDataCursors drops it, so the next "K" completes nothing.
  EXPECT_FALSE(table.FeedData('O', longest));
  table.ResetDataCursors();
  EXPECT_FALSE(table.FeedData('K', longest));
}

TEST(TriggerTable, ASnapshotCarriesEverythingAcrossAClear) {
  TTriggerTable table;
  table.SetAvailThreshold(7);
  const std::int32_t timer = table.AddTimer();
  table.ArmTimer(timer, 5, true, 0);
  const std::int32_t status = table.AddStatus(stOutFree);
  table.AddData("AT", false);
  TriggerSnapshot snapshot;
  table.Snapshot(snapshot);
  table.Clear();
  std::size_t index = 0;
  EXPECT_EQ(table.AvailThreshold(), 0);
  EXPECT_EQ(table.Find(timer, index), tkNone);
  // Handle 8 is given out again after the clear. Reload still brings back the snapshot's timer
  // under 8 with interval 5, so the snapshot's records win over what was added in between.
  EXPECT_EQ(table.AddTimer(), 8);  // handles count from the start again
  table.Reload(snapshot);
  EXPECT_EQ(table.AvailThreshold(), 7);
  ASSERT_NE(table.Timer(timer), nullptr);
  EXPECT_EQ(table.Timer(timer)->Interval, 5);
  EXPECT_EQ(table.Find(status, index), tkStatus);
  // MatchingData shows the data trigger came back with the reload.
  EXPECT_TRUE(table.MatchingData());
}

}  // namespace
}  // namespace qor::testing
