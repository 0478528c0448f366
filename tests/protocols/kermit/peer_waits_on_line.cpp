// Whether a program sleeps waiting for its serial line: the moment another
// program may start talking to it. Read from /proc, since the programs
// (ours and the peers) say nothing when they are ready.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <sys/syscall.h>

#include "tests/protocols/kermit/peer_process.hpp"

namespace qor::testing {

namespace {

namespace fs = std::filesystem;

// The descriptors of the process that stand for line.
std::set<long> DescriptorsOf(pid_t pid, const std::string& line) {
  std::set<long> fds;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    if (fs::read_symlink(entry.path(), unreadable) == line) {
      fds.insert(std::stol(entry.path().filename().string()));
    }
  }
  return fds;
}

// A thread's system call and its first argument; false when it runs or the
// thread has gone.
bool BlockedCall(const fs::path& task, long& call, long& first) {
  std::ifstream in(task / "syscall");
  std::string number;
  std::string argument;
  if (!(in >> number >> argument) || number == "running") return false;
  call = std::stol(number);
  first = std::stol(argument, nullptr, 16);
  return true;
}

bool WaitsForAnyInput(long call) {
#ifdef SYS_epoll_wait
  if (call == SYS_epoll_wait) return true;
#endif
  return call == SYS_epoll_pwait;
}

}  // namespace

bool PeerProcess::WaitsOnLine(const std::string& line) const {
  if (pid_ <= 0) return false;
  const std::set<long> fds = DescriptorsOf(pid_, line);
  if (fds.empty()) return false;
  std::error_code error;
  for (const auto& task :
       fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error)) {
    long call = 0;
    long first = 0;
    if (!BlockedCall(task.path(), call, first)) continue;
    // The peers read the line itself; our tool's read thread waits on a set
    // that holds it.
    if ((call == SYS_read && fds.contains(first)) || WaitsForAnyInput(call)) return true;
  }
  return false;
}

}  // namespace qor::testing
