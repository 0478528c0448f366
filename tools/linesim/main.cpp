// qorlinesim: a serial line between two programs. Makes two pseudo-terminals,
// prints "A <path>" and "B <path>" (each a port for one program), and relays
// between them paced to a line rate, late by a latency, and with injected
// faults, until the time is up, it is interrupted, or the line vanishes. The
// byte counters of both directions go to standard error at the end.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "cli/command_line.hpp"
#include "tools/linesim/line_simulator.hpp"

namespace {

// Only the signal handler sets this, and the wait loop in Run polls it. volatile sig_atomic_t
// makes that store valid from inside a handler.
volatile std::sig_atomic_t g_stop = 0;
extern "C" void OnSignal(int) { g_stop = 1; }

void PrintCounters(const char* direction, const qor::tools::LineCounters& c) {
  std::fprintf(stderr, "%s: %lld bytes, %lld flipped, %lld dropped, %lld garbage added\n",
               direction, static_cast<long long>(c.bytes), static_cast<long long>(c.flipped),
               static_cast<long long>(c.dropped), static_cast<long long>(c.garbage));
}

// Parses the options into LineOptions and runs a LineSimulator until the timeout, a signal or the
// line hanging up. It then prints both counters and returns the exit status.
int Run(int argc, char** argv) {
  qor::cli::CommandLine app{
      "qorlinesim",
      "A simulated serial line between two programs: makes two pseudo-terminals, one "
      "port for each program, and relays between them paced to a line rate, late by a "
      "latency, with seeded faults. Runs until --timeout, an interrupt, or the line "
      "vanishing."};
  app.Version();
  qor::tools::LineOptions o;
  // The timeout is in seconds, and 0 means no time limit.
  double timeout = 0;
  app.Add("--baud", o.baud, "Line rate, 10 bits a byte (0: as fast as the ptys go)")
      .Value("RATE")
      .NonNegative();
  app.Add("--latency", o.latency_ms, "One-way latency in milliseconds")
      .Value("MS")
      .NonNegative();
  app.Add("--timeout", timeout, "End after this many seconds (0: when interrupted)")
      .Value("SECONDS")
      .NonNegative();
  app.Group("Faults");
  app.Add("--flip", o.flip_rate, "Chance per byte of a flipped bit")
      .Value("CHANCE")
      .Range(0.0, 1.0);
  app.Add("--drop", o.drop_rate, "Chance per byte of losing it").Value("CHANCE").Range(0.0, 1.0);
  app.Add("--garbage", o.garbage_rate, "Chance per byte of a burst of random bytes")
      .Value("CHANCE")
      .Range(0.0, 1.0);
  app.Add("--garbage-length", o.garbage_length, "Bytes in a burst of garbage")
      .Range(1, 4096)
      .ShowDefault();
  app.Add("--silent-after", o.silent_after_ms, "Let nothing pass after this many milliseconds")
      .Value("MS")
      .NonNegative();
  app.Add("--vanish-after", o.vanish_after_ms, "Hang up both ends after this many milliseconds")
      .Value("MS")
      .NonNegative();
  app.Add("--seed", o.seed, "Seed of the faults").ShowDefault();
  // Parity is kept as a word so the help can show names, and it becomes LineOptions' letter after
  // parsing.
  std::string parity = "none";
  app.Add("--parity", parity,
          "A 7-bit line: the eighth bit of every byte becomes this parity bit (as a program "
          "reading it with 8 data bits sees it)")
      .OneOf({"none", "even", "odd", "mark", "space"})
      .ShowDefault();
  app.Footer(
      "Output:\n"
      "  Standard output gets two lines as soon as the line is ready, \"A PATH\" and\n"
      "  \"B PATH\": the two ends, one for each program. At the end standard error gets\n"
      "  the counters of each direction (\"A>B: N bytes, N flipped, N dropped, N\n"
      "  garbage added\", the same for B>A), and \"the line hung up\" if it vanished.\n"
      "\n"
      "Exit status:\n"
      "  0  the line ran until its end\n"
      "  2  a mistake on the command line, or the pseudo-terminals could not be made\n");
  // Help, version or a command-line mistake ends the program here with the status that Parse gave.
  if (const auto exit = app.Parse(argc, argv)) return *exit;
  // The first letter of even, odd, mark and space is the letter LineOptions takes, and "none"
  // becomes 0, an 8-bit line.
  o.parity = parity == "none" ? 0 : parity[0];

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // With SIGPIPE ignored, a write to a closed reader fails with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    // This throws std::system_error when the pseudo-terminals cannot be made, and the catch below
    // turns that into status 2.
    qor::tools::LineSimulator line(o);
    std::printf("A %s\nB %s\n", line.EndA().c_str(), line.EndB().c_str());
    // Standard output to a pipe is fully buffered, so a script waiting for the two paths would
    // block until this flush.
    std::fflush(stdout);
    // With a timeout of 0 this end is never used, because the loop condition skips the time check.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (g_stop == 0 && !line.Gone() &&
           (timeout <= 0 || std::chrono::steady_clock::now() < end)) {
      // The relay runs on its own thread, and this thread only wakes every 20 ms to check the
      // three ways to end.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The counters are read only once Stop has joined the relay thread.
    line.Stop();
    PrintCounters("A>B", line.AtoB());
    PrintCounters("B>A", line.BtoA());
    // Gone is also true when a pty failed, not only when --vanish-after hung the line up.
    if (line.Gone()) std::fprintf(stderr, "the line hung up\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qorlinesim: %s\n", e.what());
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return qor::cli::RunMain("qorlinesim", [&] { return Run(argc, argv); });
}
