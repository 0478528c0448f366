/*
 * Keeps the three handler lists under one lock and walks them in Notify. Removing an entry while a
 * walk runs only marks it, and Finish sweeps the marked entries once the walk ends. notify_needed_
 * is kept in step by the Add methods, RecomputeFlags and Finish, so that NotifyNeeded lets callers
 * skip a notification that would reach no one.
 */
#include "comm/dispatcher/handler_list.hpp"

#include "comm/dispatcher/dispatcher_thread.hpp"

namespace qor {

using platform::Locker;

namespace {
constexpr std::uint32_t kWindowSendTimeoutMs = 3000;
}  // namespace

void THandlerList::AddWindow(platform::WindowHandle window) {
  Locker lock(lock_);
  windows_.push_back({window});
  // Any added handler makes notifications needed, whatever the port wants.
  notify_needed_ = true;
}

void THandlerList::AddProc(TTriggerProc proc) {
  Locker lock(lock_);
  procs_.push_back({proc});
  notify_needed_ = true;
}

void THandlerList::AddMethod(const TTriggerMethod& method, bool synchronize) {
  Locker lock(lock_);
  methods_.push_back({method, synchronize});
  notify_needed_ = true;
}

template <class List, class Match>
bool THandlerList::Remove(List& list, Match match) {
  Locker lock(lock_);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!match(*it)) continue;
    // Notify reads the lists by index, so erasing an entry here would shift them under it; the
    // entry is only marked, skipped, and erased by Finish.
    if (running_) {
      it->deleted = true;
      purge_pending_ = true;
    } else {
      list.erase(it);
    }
    return true;
  }
  // This is reached only when no entry matched; a successful removal returns earlier and leaves
  // the flags as they were.
  RecomputeFlags(0);
  return false;
}

bool THandlerList::RemoveWindow(platform::WindowHandle window) {
  return Remove(windows_, [window](const WindowHandler& h) { return h.window == window; });
}

bool THandlerList::RemoveProc(TTriggerProc proc) {
  return Remove(procs_, [proc](const ProcHandler& h) { return h.proc == proc; });
}

bool THandlerList::RemoveMethod(const TTriggerMethod& method) {
  return Remove(methods_, [&method](const MethodHandler& h) { return h.method == method; });
}

void THandlerList::RecomputeFlags(std::int32_t mode) {
  Locker lock(lock_);
  // More than one window means there is one besides the port's own; with a single window, only
  // port_wants_events_ keeps notifications on.
  const bool others = windows_.size() > 1 || !procs_.empty() || !methods_.empty();
  switch (mode) {
    case 0:
      notify_needed_ = others || port_wants_events_;
      break;
    case 1:
      port_wants_events_ = true;
      notify_needed_ = true;
      break;
    case 2:
      port_wants_events_ = false;
      notify_needed_ = others;
      break;
    default:
      break;
  }
}

void THandlerList::Finish() {
  Locker lock(lock_);
  running_ = false;
  // If nothing was marked during the walk, there is nothing to sweep and the flags still hold.
  if (!purge_pending_) return;
  auto deleted = [](const auto& h) { return h.deleted; };
  std::erase_if(windows_, deleted);
  std::erase_if(procs_, deleted);
  std::erase_if(methods_, deleted);
  purge_pending_ = false;
  // The sweep may have emptied the lists, so the flags are recomputed.
  RecomputeFlags(0);
}

bool THandlerList::Notify(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam,
                          TRound& round) {
  {
    Locker lock(lock_);
    running_ = true;
  }
  // Each handler is copied under the lock and called without it; the list
  // may change meanwhile, and is looked at afresh for the next one.
  auto each = [&](auto& list, auto call) {
    // The size is read afresh at each step, so a handler appended during the round is still called
    // in it.
    for (std::size_t i = 0;; ++i) {
      typename std::remove_reference_t<decltype(list)>::value_type h{};
      {
        Locker lock(lock_);
        if (i >= list.size()) return true;
        h = list[i];
      }
      round.BeforeHandler();
      if (!h.deleted) call(h);
      // A false from the round ends this list, and the && below then skips the remaining lists as
      // well.
      if (!round.AfterHandler()) return false;
    }
  };
  bool completed = false;
  try {
    completed =
        each(methods_,
             [&](const MethodHandler& h) {
               if (h.synchronize) {
                 TQorDispatcherThread::RunSynchronized(msg, wParam, lParam, h.method);
               } else {
                 h.method.Code(h.method.Data, msg, wParam, lParam);
               }
             }) &&
        each(procs_, [&](const ProcHandler& h) { h.proc(msg, wParam, lParam); });
    if (completed) {
      bool windows_wanted = false;
      {
        Locker lock(lock_);
        // Windows are sent only when another window or the port's own wish makes it worthwhile,
        // matching the mode 0 rule.
        windows_wanted = windows_.size() > 1 || port_wants_events_;
      }
      if (windows_wanted) {
        completed = each(windows_, [&](const WindowHandler& h) {
          platform::SendMessageTimeout(h.window, msg, wParam, lParam, kWindowSendTimeoutMs, false,
                                       nullptr);
        });
      }
    }
    // Completed runs before Finish clears running_, so the round's bookkeeping is done while the
    // handlers still count as running.
    if (completed) round.Completed();
  } catch (...) {
    // Finish must run on a handler's exception too; otherwise running_ would stay set and later
    // removals would only ever be marked.
    Finish();
    throw;
  }
  Finish();
  return completed;
}

}  // namespace qor
