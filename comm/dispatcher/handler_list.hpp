#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "comm/platform/message_queue.hpp"
#include "comm/platform/sync.hpp"

namespace qor {

// A trigger handler that is a plain function.
using TTriggerProc = void (*)(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

// A method bound to an object: Code is called with Data first.
struct TTriggerMethod {
  void* Data = nullptr;
  void (*Code)(void* data, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) = nullptr;
  bool operator==(const TTriggerMethod&) const = default;
};

// The handlers told of a dispatcher's triggers, and the delivery of one
// trigger message to all of them: methods, then procedures, then windows,
// each in the order added. A handler removed while a notification runs is
// only marked, and skipped; the end of the notification removes it. Its own
// lock is held only for the bookkeeping, never while a handler runs.
class THandlerList {
 public:
  // What the dispatcher does around each handler of one notification.
  class TRound {
   public:
    virtual void BeforeHandler() = 0;
    // False stops the notification: no further handler is called.
    virtual bool AfterHandler() = 0;
    // Every handler has run; called before the handlers count as finished.
    virtual void Completed() = 0;

   protected:
    ~TRound() = default;
  };

  void AddWindow(platform::WindowHandle window);
  void AddProc(TTriggerProc proc);
  void AddMethod(const TTriggerMethod& method, bool synchronize);
  // Each removes the first equal entry; false when there is none (the flags
  // are then recomputed as by RecomputeFlags(0)).
  bool RemoveWindow(platform::WindowHandle window);
  bool RemoveProc(TTriggerProc proc);
  bool RemoveMethod(const TTriggerMethod& method);

  // Mode 0: notify when a handler other than the port's own window is
  // there, or the port wants its events; 1: the port wants its events; 2: it
  // no longer does.
  void RecomputeFlags(std::int32_t mode);
  // Whether a notification reaches anyone.
  bool NotifyNeeded() const { return notify_needed_.load(); }
  // A notification is running.
  bool Running() const { return running_.load(); }

  // Delivers (msg, wParam, lParam) to every handler: a method with the
  // synchronize flag in the main thread, a window with a send that waits at
  // most 3000 ms for it (only when the port wants its events or another
  // window is there), the others directly. False when the round stopped it.
  // A handler's exception passes through, after the round has been ended.
  bool Notify(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam, TRound& round);

 private:
  struct WindowHandler {
    platform::WindowHandle window;
    bool deleted = false;
  };
  struct ProcHandler {
    TTriggerProc proc;
    bool deleted = false;
  };
  struct MethodHandler {
    TTriggerMethod method;
    bool synchronize = false;
    bool deleted = false;
  };

  template <class List, class Match>
  bool Remove(List& list, Match match);
  // Ends a notification: removes what was marked meanwhile.
  void Finish();

  platform::CriticalSection lock_;
  std::vector<WindowHandler> windows_;
  std::vector<ProcHandler> procs_;
  std::vector<MethodHandler> methods_;
  bool port_wants_events_ = false;
  bool purge_pending_ = false;
  std::atomic<bool> notify_needed_{false};
  std::atomic<bool> running_{false};
};

}  // namespace qor
