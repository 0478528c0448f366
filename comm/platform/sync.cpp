#include "comm/platform/sync.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

namespace qor::platform {

static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t) &&
              std::atomic<std::int32_t>::is_always_lock_free);

void SleepWhileHeld(std::atomic<std::int32_t>& word, std::int32_t value) {
#if defined(__linux__)
  // A spurious or interrupted return is fine: the caller looks again.
  syscall(SYS_futex, reinterpret_cast<std::int32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr,
          nullptr, 0);
#else
  word.wait(value, std::memory_order_relaxed);
#endif
}

bool SleepWhileHeldUntil(std::atomic<std::int32_t>& word, std::int32_t value,
                         const Deadline& deadline) {
  if (deadline.Infinite()) {
    SleepWhileHeld(word, value);
    return true;
  }
#if defined(__linux__)
  // The steady clock is CLOCK_MONOTONIC, the clock of a bitset wait's
  // absolute time limit.
  const auto since_epoch = deadline.At().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  timespec at{};
  at.tv_sec = static_cast<time_t>(seconds.count());
  at.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
  if (syscall(SYS_futex, reinterpret_cast<std::int32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, value,
              &at, nullptr, FUTEX_BITSET_MATCH_ANY) == 0) {
    return true;
  }
  return errno != ETIMEDOUT;
#else
  // Without a timed wait on the word: look again every millisecond.
  while (word.load(std::memory_order_relaxed) == value) {
    if (deadline.Expired()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
#endif
}

void WakeOne(std::atomic<std::int32_t>& word) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<std::int32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr,
          nullptr, 0);
#else
  word.notify_one();
#endif
}

namespace detail {

// One waiting thread, registered with every object it waits on. Lives on the
// waiting thread's stack; an object only touches it under the object's lock,
// and it unregisters under that lock before it goes away.
struct Waiter {
  explicit Waiter(std::span<Waitable* const> objects) : objects_(objects) {
    try {
      for (; registered_ < objects_.size(); ++registered_) {
        Waitable& object = *objects_[registered_];
        std::lock_guard lock(object.lock_);
        object.waiters_.push_back(this);
      }
    } catch (...) {
      Unregister();
      throw;
    }
  }

  ~Waiter() { Unregister(); }

  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  // Takes the first signaled object; an auto-reset one stops being signaled.
  static std::optional<std::size_t> AcquireFirst(std::span<Waitable* const> objects) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      Waitable& object = *objects[i];
      std::lock_guard lock(object.lock_);
      if (object.signaled_) {
        if (!object.manual_reset_) object.signaled_ = false;
        return i;
      }
    }
    return std::nullopt;
  }

  static void WakeAll(Waitable& object) {  // object.lock_ held
    // The waiter cannot leave meanwhile: it unregisters under object.lock_.
    for (Waiter* waiter : object.waiters_) {
      waiter->woken_.store(1, std::memory_order_release);
      WakeOne(waiter->woken_);
    }
  }

  void ClearWoken() { woken_.store(0, std::memory_order_relaxed); }

  // False when the deadline passed without a wake-up.
  bool Sleep(const Deadline& deadline) {
    while (woken_.load(std::memory_order_acquire) == 0) {
      if (!SleepWhileHeldUntil(woken_, 0, deadline)) {
        return woken_.load(std::memory_order_acquire) != 0;
      }
    }
    return true;
  }

 private:
  void Unregister() {
    for (std::size_t i = 0; i < registered_; ++i) {
      Waitable& object = *objects_[i];
      std::lock_guard lock(object.lock_);
      // One entry per registration, so an object listed twice is handled too.
      object.waiters_.erase(std::find(object.waiters_.begin(), object.waiters_.end(), this));
    }
    registered_ = 0;
  }

  std::span<Waitable* const> objects_;
  std::size_t registered_ = 0;
  // A word of its own to sleep on, not a mutex and condition: a waiter woken
  // there first has to take the condition's mutex back, which the signaling
  // thread still holds, and mostly sleeps again at once.
  std::atomic<std::int32_t> woken_{0};
};

}  // namespace detail

void Waitable::Signal() {
  std::lock_guard lock(lock_);
  signaled_ = true;
  // Every waiter retries: one that is woken may take another object instead,
  // so waking a single one could leave an auto-reset signal unnoticed.
  detail::Waiter::WakeAll(*this);
}

void Waitable::Unsignal() {
  std::lock_guard lock(lock_);
  signaled_ = false;
}

WaitResult Waitable::WaitFor(std::uint32_t ms) {
  Waitable* const self[] = {this};
  return WaitForAny(self, ms) == 0 ? WaitResult::Signaled : WaitResult::Timeout;
}

std::size_t WaitForAny(std::span<Waitable* const> objects, std::uint32_t ms) {
  if (const auto index = detail::Waiter::AcquireFirst(objects)) return *index;
  if (ms == 0) return kWaitTimeout;
  const Deadline deadline(ms);
  detail::Waiter waiter(objects);
  for (;;) {
    // Cleared before looking, so a signal arriving after the look still wakes us.
    waiter.ClearWoken();
    if (const auto index = detail::Waiter::AcquireFirst(objects)) return *index;
    if (!waiter.Sleep(deadline)) return kWaitTimeout;
  }
}

}  // namespace qor::platform
