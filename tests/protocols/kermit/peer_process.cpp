/*
 * Starts a peer program with posix_spawnp, with a serial line path or an inherited descriptor as
 * its standard input and output and its standard error going to peer.log in its working directory.
 * It then opens a pidfd that becomes readable when the program ends. Wait and WaitForAnyEnd sleep
 * in poll on those pidfds until an end or a deadline, and Reap then collects the exit status and
 * resource use with wait4. pid_ above zero means a program that runs or has not been reaped; Reap
 * and Kill reset both pid_ and pidfd_ to -1. The destructor calls Kill, so a program still running
 * when the object goes is killed and reaped.
 */
#include "tests/protocols/kermit/peer_process.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qor::testing {

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::string& dir,
                         const std::string& line) {
  Spawn(argv, dir, line, -1);
}

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::string& dir,
                         int line_fd) {
  Spawn(argv, dir, {}, line_fd);
}

void PeerProcess::Spawn(const std::vector<std::string>& argv, const std::string& dir,
                        const std::string& line, int line_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in order in the child, so changing directory first makes the relative
  // peer.log below resolve inside dir.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  if (line_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, line_fd, 0);
  } else {
    // O_NOCTTY keeps a pseudo-terminal line from becoming the child's controlling terminal; an
    // empty line gives /dev/null instead.
    posix_spawn_file_actions_addopen(&actions, 0, line.empty() ? "/dev/null" : line.c_str(),
                                     O_RDWR | O_NOCTTY, 0);
  }
  // Standard output becomes a copy of descriptor 0, so the peer reads and writes the same open
  // line.
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "peer.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  // posix_spawnp wants non-const char pointers; the strings in argv outlive the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawnp " + argv[0]);
  // Through syscall(): this C library's header declares pidfd_open without C linkage.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  // The child already runs here: Kill kills and reaps it (it skips the close, since pidfd_ is
  // negative), and errno is saved first because kill and waitpid may change it.
  if (pidfd_ < 0) {
    const int error = errno;
    Kill();
    throw std::system_error(error, std::generic_category(), "pidfd_open");
  }
}

namespace {

// Rounds up, so a deadline 0.3 ms away gives 1 rather than 0, and clamps to 0 through 1,000,000 ms
// so poll's int timeout can't overflow; a past deadline gives 0.
int MillisecondsUntil(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      until - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000 * 1000));
}

}  // namespace

void PeerProcess::WaitForAnyEnd(std::initializer_list<PeerProcess*> programs,
                                std::chrono::steady_clock::time_point until) {
  std::vector<pollfd> fds;
  for (PeerProcess* p : programs) {
    // Only programs not yet reaped are watched; a reaped one has no pidfd left.
    if (p->pid_ > 0) fds.push_back({p->pidfd_, POLLIN, 0});
  }
  if (fds.empty()) return;
  for (;;) {
    const int timeout = MillisecondsUntil(until);
    const int n = ::poll(fds.data(), fds.size(), timeout);
    // Returns on any pidfd readable or on a poll error other than EINTR; an interrupted poll loops
    // with a fresh timeout.
    if (n != 0 && !(n < 0 && errno == EINTR)) return;
    // A timeout that wakes before the deadline loops and sleeps again.
    if (n == 0 && std::chrono::steady_clock::now() >= until) return;
  }
}

bool PeerProcess::Reap() {
  int status = 0;
  rusage use{};
  // WNOHANG makes wait4 return 0 while the program runs, so this returns false without blocking.
  if (::wait4(pid_, &status, WNOHANG, &use) != pid_) return false;
  pid_ = -1;
  ::close(pidfd_);
  pidfd_ = -1;
  // A program killed by a signal yields -1, which Wait can't tell from one still running.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Adds user and system time, e.g. 1 s + 500000 µs and 0 s + 700000 µs give 1 + 1.2 = 2.2
  // seconds.
  cpu_seconds_ = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                 static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  max_rss_kib_ = use.ru_maxrss;
  return true;
}

PeerProcess::~PeerProcess() { Kill(); }

// Tries Reap before checking the deadline, so Wait(0), as Ended uses it, still reaps a program
// that has already ended.
int PeerProcess::Wait(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (pid_ > 0 && !Reap()) {
    if (std::chrono::steady_clock::now() >= end) return -1;
    WaitForAnyEnd({this}, end);
  }
  return status_;
}

void PeerProcess::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

// Blocks in waitpid until the killed program is gone; status_ and the usage figures are not
// recorded on this path.
void PeerProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  if (pidfd_ >= 0) ::close(pidfd_);  // none yet when the spawn's pidfd_open failed
  pidfd_ = -1;
}

}  // namespace qor::testing
