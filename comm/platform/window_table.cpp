/*
 * Maps each message window's handle to its owning queue and its shared procedure, all behind one
 * mutex. Add hands out handles that only grow. Find copies an entry out, while Remove and
 * RemoveOwnedBy move entries out, so the caller releases them after the lock is gone.
 */
#include "comm/platform/window_table.hpp"

#include <utility>

namespace qor::platform {

WindowHandle WindowTable::Add(std::shared_ptr<MessageQueue> owner, WindowProc proc) {
  // The entry is built before locking, so the allocations happen outside the mutex.
  WindowEntry entry{std::move(owner), std::make_shared<const WindowProc>(std::move(proc))};
  std::lock_guard lock(mutex_);
  // Handles count up from 1, so the first window gets 1.
  const auto handle = static_cast<WindowHandle>(++last_handle_);
  windows_.emplace(handle, std::move(entry));
  return handle;
}

std::optional<WindowEntry> WindowTable::Find(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(window);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::optional<WindowEntry> WindowTable::Remove(WindowHandle window) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(window);
  if (it == windows_.end()) return std::nullopt;
  WindowEntry entry = std::move(it->second);
  windows_.erase(it);
  return entry;
}

std::vector<WindowEntry> WindowTable::RemoveOwnedBy(const MessageQueue& owner) {
  std::vector<WindowEntry> removed;
  std::lock_guard lock(mutex_);
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (it->second.owner.get() == &owner) {
      removed.push_back(std::move(it->second));
      it = windows_.erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

WindowTable& Windows() {
  // Built on the first call; C++ makes that initialization thread-safe.
  static WindowTable table;
  return table;
}

}  // namespace qor::platform
