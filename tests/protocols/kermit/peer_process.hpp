#pragma once
// A peer program with a serial line as its standard input and output.
#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qor::testing {

class PeerProcess {
 public:
  // Runs argv in dir; line (may be empty: /dev/null) becomes stdin and stdout,
  // stderr goes to dir/peer.log.
  PeerProcess(const std::vector<std::string>& argv, const std::string& dir,
              const std::string& line);
  // Runs argv in dir with the descriptor line_fd (a socket, say) as stdin and stdout.
  PeerProcess(const std::vector<std::string>& argv, const std::string& dir, int line_fd);
  // Kills the program if it still runs.
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Waits up to ms for the program to end; its exit status, or -1 if it still
  // runs (or was killed by a signal).
  int Wait(int ms);
  void Kill();
  // Sends the program a signal, if it still runs.
  void Signal(int signal);
  // Whether the program has ended (checks without waiting).
  bool Ended() {
    Wait(0);
    return pid_ <= 0;
  }
  // Whether the program sleeps waiting for input from line (its path): one
  // of its threads blocked in a read of it, or in an epoll wait while the
  // program holds it open. A program that has set up its line does so.
  bool WaitsOnLine(const std::string& line) const;
  // CPU seconds (user and system) the program used; known once it has ended.
  double CpuSeconds() const { return cpu_seconds_; }
  // The most memory the program held at once, in KiB; known once it has ended.
  long MaxRssKib() const { return max_rss_kib_; }

  // Sleeps until one of the programs still running ends (none: returns at
  // once) or the time comes, without waking in between: a benchmark's parent
  // that looks every millisecond is a neighbour the measured programs pay for.
  static void WaitForAnyEnd(std::initializer_list<PeerProcess*> programs,
                            std::chrono::steady_clock::time_point until);

 private:
  void Spawn(const std::vector<std::string>& argv, const std::string& dir, const std::string& line,
             int line_fd);

  // Reaps the program if it has ended; true then.
  bool Reap();

  pid_t pid_ = -1;
  int pidfd_ = -1;  // readable once the program has ended
  int status_ = -1;
  double cpu_seconds_ = 0;
  long max_rss_kib_ = 0;
};

}  // namespace qor::testing
