#pragma once
#include <cstdint>
#include <memory>

#include "comm/dispatcher/handler_list.hpp"
#include "comm/platform/sync.hpp"
#include "comm/platform/thread.hpp"

namespace qor {

class TQorBaseDispatcher;

// A thread of a dispatcher. The dispatcher owns it; its body ends with
// ThreadGone. Created stopped so that the dispatcher can store it first.
class TQorDispatcherThread {
 public:
  explicit TQorDispatcherThread(TQorBaseDispatcher& dispatcher) : dispatcher_(dispatcher) {}
  virtual ~TQorDispatcherThread();
  TQorDispatcherThread(const TQorDispatcherThread&) = delete;
  TQorDispatcherThread& operator=(const TQorDispatcherThread&) = delete;

  // Creates and starts the thread, then attaches its handle under handle_lock,
  // the lock under which Handle() is read: the thread may already run before.
  void Start(platform::Priority priority, platform::CriticalSection& handle_lock);
  // Runs method(msg, wParam, lParam) in the main thread and waits until it has
  // returned; false when there is no main thread loop to run it.
  static bool RunSynchronized(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam,
                              const TTriggerMethod& method);
  // Null until Start has attached it.
  platform::Thread* Handle() { return thread_.get(); }

 protected:
  virtual int Execute() = 0;
  TQorBaseDispatcher& dispatcher_;

 private:
  std::unique_ptr<platform::Thread> thread_;
};

}  // namespace qor
