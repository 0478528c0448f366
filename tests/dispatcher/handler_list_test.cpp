// The handler list on its own: who is told of a trigger, in which order, and
// what a removal or a stop during a notification does.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "comm/dispatcher/handler_list.hpp"

namespace qor::testing {
namespace {

// Procedure handlers are plain functions: they log to a global.
std::string g_calls;
THandlerList* g_list = nullptr;

void ProcA(std::uint32_t, std::uintptr_t, std::intptr_t) { g_calls += "a"; }
void ProcB(std::uint32_t, std::uintptr_t, std::intptr_t) { g_calls += "b"; }
void RemovesA(std::uint32_t, std::uintptr_t, std::intptr_t) {
  g_calls += "r";
  g_list->RemoveProc(&ProcA);
}
void Throws(std::uint32_t, std::uintptr_t, std::intptr_t) { throw std::runtime_error("handler"); }

void Method(void* tag, std::uint32_t, std::uintptr_t, std::intptr_t) {
  g_calls += *static_cast<const char*>(tag);
}

// Counts the handlers it brackets; stops after `stop_after` of them.
class CountingRound final : public THandlerList::TRound {
 public:
  void BeforeHandler() override { ++before; }
  bool AfterHandler() override { return ++after != stop_after; }
  void Completed() override { completed = true; }
  int before = 0;
  int after = 0;
  int stop_after = -1;
  bool completed = false;
};

class HandlerListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_list = &list;
  }
  // A message window that logs `tag` when told of anything.
  platform::WindowHandle Window(char tag) {
    const platform::WindowHandle w =
        platform::CreateMessageWindow([tag](std::uint32_t, std::uintptr_t, std::intptr_t) {
          g_calls += tag;
          return std::intptr_t{0};
        });
    windows_.push_back(w);
    return w;
  }
  void TearDown() override {
    for (const platform::WindowHandle w : windows_) platform::DestroyMessageWindow(w);
  }

  THandlerList list;
  std::vector<platform::WindowHandle> windows_;
};

TEST_F(HandlerListTest, MethodsThenProceduresThenWindowsEachInTheOrderAdded) {
  static const char m = 'm';
  list.AddWindow(Window('W'));
  list.AddProc(&ProcB);
  list.AddMethod({const_cast<char*>(&m), &Method}, false);
  list.AddProc(&ProcA);
  // The port's own window alone is told only when the port wants its events.
  CountingRound round;
  EXPECT_TRUE(list.Notify(1, 0, 0, round));
  EXPECT_EQ(g_calls, "mba");
  EXPECT_EQ(round.before, 3);
  EXPECT_EQ(round.after, 3);
  EXPECT_TRUE(round.completed);
  list.RecomputeFlags(1);
  g_calls.clear();
  EXPECT_TRUE(list.Notify(1, 0, 0, round));
  EXPECT_EQ(g_calls, "mbaW");
  // A second window: all windows are told, wanted or not.
  list.RecomputeFlags(2);
  list.AddWindow(Window('X'));
  g_calls.clear();
  EXPECT_TRUE(list.Notify(1, 0, 0, round));
  EXPECT_EQ(g_calls, "mbaWX");
}

TEST_F(HandlerListTest, NotifyNeededFollowsTheHandlersAndThePortsWish) {
  const platform::WindowHandle port = Window('W');
  EXPECT_FALSE(list.NotifyNeeded());
  list.AddWindow(port);
  EXPECT_TRUE(list.NotifyNeeded());  // until recomputed
  list.RecomputeFlags(0);
  EXPECT_FALSE(list.NotifyNeeded());  // the port's window alone, not wanted
  list.RecomputeFlags(1);
  EXPECT_TRUE(list.NotifyNeeded());
  list.RecomputeFlags(2);
  EXPECT_FALSE(list.NotifyNeeded());
  list.AddProc(&ProcA);
  list.RecomputeFlags(2);
  EXPECT_TRUE(list.NotifyNeeded());
  EXPECT_TRUE(list.RemoveProc(&ProcA));
  EXPECT_FALSE(list.RemoveProc(&ProcA));  // none left: the flags are recomputed
  EXPECT_FALSE(list.NotifyNeeded());
}

TEST_F(HandlerListTest, AHandlerRemovedDuringANoticeIsSkippedAndGoneAfterIt) {
  list.AddProc(&RemovesA);
  list.AddProc(&ProcA);
  list.AddProc(&ProcB);
  CountingRound round;
  EXPECT_TRUE(list.Notify(1, 0, 0, round));
  EXPECT_EQ(g_calls, "rb");
  EXPECT_EQ(round.before, 3);  // the marked entry still counts as a place
  EXPECT_FALSE(list.Running());
  g_calls.clear();
  CountingRound again;
  EXPECT_TRUE(list.Notify(1, 0, 0, again));
  EXPECT_EQ(g_calls, "rb");
  EXPECT_EQ(again.before, 2);  // removed at the end of the first notice
}

TEST_F(HandlerListTest, ARoundThatStopsEndsTheNoticeThere) {
  list.AddProc(&ProcA);
  list.AddProc(&ProcB);
  list.RecomputeFlags(1);
  list.AddWindow(Window('W'));
  CountingRound round;
  round.stop_after = 1;
  EXPECT_FALSE(list.Notify(1, 0, 0, round));
  EXPECT_EQ(g_calls, "a");
  EXPECT_FALSE(round.completed);
  EXPECT_FALSE(list.Running());
}

TEST_F(HandlerListTest, AHandlersExceptionPassesThroughAFinishedNotice) {
  list.AddProc(&RemovesA);
  list.AddProc(&ProcA);
  list.AddProc(&Throws);
  list.AddProc(&ProcB);
  CountingRound round;
  EXPECT_THROW(list.Notify(1, 0, 0, round), std::runtime_error);
  EXPECT_FALSE(list.Running());
  EXPECT_FALSE(round.completed);
  EXPECT_EQ(g_calls, "r");
  EXPECT_FALSE(list.RemoveProc(&ProcA));  // purged on the way out
}

}  // namespace
}  // namespace qor::testing
