#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "comm/platform/deadline.hpp"

namespace qor::platform {

// Sleeps while word holds value (or until woken); wakes one such sleeper. On
// Linux a private futex: no spinning, no yields, no shared hash.
void SleepWhileHeld(std::atomic<std::int32_t>& word, std::int32_t value);
void WakeOne(std::atomic<std::int32_t>& word);

// Re-entrant lock: the owning thread may lock it again. Works with
// std::lock_guard and std::unique_lock.
//
// One atomic word with the owner and the depth beside it: the dispatch
// thread takes these locks some seventy times per notification, nearly
// always uncontended, where the C library's recursive mutex costs several
// times as much per pair. A waiter sleeps on the word (a futex on Linux).
class CriticalSection {
 public:
  void lock() {
    const std::thread::id self = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return;
    }
    std::int32_t seen = kFree;
    if (!state_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire)) {
      // Contended: mark the word as having sleepers before each sleep, so
      // that the unlock that frees it wakes one.
      if (seen != kHeldWithWaiters) {
        seen = state_.exchange(kHeldWithWaiters, std::memory_order_acquire);
      }
      while (seen != kFree) {
        SleepWhileHeld(state_, kHeldWithWaiters);
        seen = state_.exchange(kHeldWithWaiters, std::memory_order_acquire);
      }
    }
    Own(self);
  }
  void unlock() {
    if (--depth_ != 0) return;
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
    if (state_.exchange(kFree, std::memory_order_release) == kHeldWithWaiters) WakeOne(state_);
  }
  bool try_lock() {
    const std::thread::id self = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return true;
    }
    std::int32_t seen = kFree;
    if (!state_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire)) return false;
    Own(self);
    return true;
  }

 private:
  static constexpr std::int32_t kFree = 0;
  static constexpr std::int32_t kHeld = 1;
  static constexpr std::int32_t kHeldWithWaiters = 2;

  void Own(std::thread::id self) {
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }

  std::atomic<std::int32_t> state_{kFree};
  // A thread finds its own id here only while it holds the lock: only it
  // writes that id, and it clears it before letting go.
  std::atomic<std::thread::id> owner_{};
  std::uint32_t depth_ = 0;  // touched only by the owner
};

using Locker = std::lock_guard<CriticalSection>;

// Both return the new value.
inline std::int32_t InterlockedIncrement(std::atomic<std::int32_t>& value) { return ++value; }
inline std::int32_t InterlockedDecrement(std::atomic<std::int32_t>& value) { return --value; }

enum class WaitResult { Signaled, Timeout };

// WaitForAny's result when the time limit passed.
inline constexpr std::size_t kWaitTimeout = static_cast<std::size_t>(-1);

namespace detail {
struct Waiter;
}

// Something a thread can wait for: signaled or not. A manual-reset object stays
// signaled for every waiter until it is reset; an auto-reset one is taken by the
// first wait that sees it, so each signal releases exactly one wait.
// The owner must keep it alive while any thread waits on it.
class Waitable {
 public:
  Waitable(const Waitable&) = delete;
  Waitable& operator=(const Waitable&) = delete;

  // ms may be kInfinite.
  WaitResult WaitFor(std::uint32_t ms);

 protected:
  Waitable(bool manualReset, bool initialState) : manualReset_(manualReset), signaled_(initialState) {}
  ~Waitable() = default;

  void Signal();
  void Unsignal();

 private:
  friend struct detail::Waiter;

  std::mutex mutex_;  // taken before any waiter's mutex, never after
  const bool manualReset_;
  bool signaled_;
  std::vector<detail::Waiter*> waiters_;
};

// Waits until one of the objects is signaled and returns its index (the lowest
// when several are; only that one is taken if it is auto-reset), or kWaitTimeout
// once ms have passed. ms may be kInfinite.
std::size_t WaitForAny(std::span<Waitable* const> objects, std::uint32_t ms);

class Event final : public Waitable {
 public:
  Event(bool manualReset, bool initialState) : Waitable(manualReset, initialState) {}

  void Set() { Signal(); }
  void Reset() { Unsignal(); }
};

}  // namespace qor::platform
