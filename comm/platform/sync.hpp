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
// The same with a time limit: false once the deadline has passed.
bool SleepWhileHeldUntil(std::atomic<std::int32_t>& word, std::int32_t value,
                         const Deadline& deadline);
void WakeOne(std::atomic<std::int32_t>& word);

// A plain lock in one atomic word, for sections that hold it a few hundred
// instructions at most. A thread that finds it held spins briefly first: the
// holder is most often running on another processor and about to let go, and
// a sleep and wake-up costs far more than the wait (on a virtual machine a
// wake-up of an idle processor costs tens of microseconds). After that it
// sleeps on the word (a futex on Linux).
class BriefLock {
 public:
  void lock() {
    std::int32_t seen = kFree;
    if (state_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire)) return;
    for (int spin = 0; spin < kSpins; ++spin) {
      CpuRelax();
      seen = state_.load(std::memory_order_relaxed);
      if (seen == kFree &&
          state_.compare_exchange_weak(seen, kHeld, std::memory_order_acquire)) {
        return;
      }
    }
    // Mark the word as having sleepers before each sleep, so that the unlock
    // that frees it wakes one.
    if (seen != kHeldWithWaiters) {
      seen = state_.exchange(kHeldWithWaiters, std::memory_order_acquire);
    }
    while (seen != kFree) {
      SleepWhileHeld(state_, kHeldWithWaiters);
      seen = state_.exchange(kHeldWithWaiters, std::memory_order_acquire);
    }
  }
  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kHeldWithWaiters) WakeOne(state_);
  }
  bool try_lock() {
    std::int32_t seen = kFree;
    return state_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire);
  }

 private:
  static constexpr std::int32_t kFree = 0;
  static constexpr std::int32_t kHeld = 1;
  static constexpr std::int32_t kHeldWithWaiters = 2;
  // A few microseconds of spinning.
  static constexpr int kSpins = 100;

  static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  std::atomic<std::int32_t> state_{kFree};
};

// Re-entrant lock: the owning thread may lock it again. Works with
// std::lock_guard and std::unique_lock.
//
// A BriefLock with the owner and the depth beside it: the dispatch thread
// takes these locks some seventy times per notification, nearly always
// uncontended, where the C library's recursive mutex costs several times as
// much per pair.
class CriticalSection {
 public:
  void lock() {
    const std::thread::id self = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return;
    }
    word_.lock();
    Own(self);
  }
  void unlock() {
    if (--depth_ != 0) return;
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
    word_.unlock();
  }
  bool try_lock() {
    const std::thread::id self = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return true;
    }
    if (!word_.try_lock()) return false;
    Own(self);
    return true;
  }

 private:
  void Own(std::thread::id self) {
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }

  BriefLock word_;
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
  Waitable(bool manualReset, bool initialState) : manual_reset_(manualReset), signaled_(initialState) {}
  ~Waitable() = default;

  void Signal();
  void Unsignal();

 private:
  friend struct detail::Waiter;

  BriefLock lock_;  // held only to look at or change the fields below
  const bool manual_reset_;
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
