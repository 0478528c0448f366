// Throughput and CPU time of our transfer tool against the real peer programs,
// for every protocol that has a peer, in both directions, on two lines: a pty
// pair relayed as fast as it goes, and a line paced at 115200 baud with 2 ms
// one-way latency (the line simulator). Each row pits our sender (or
// receiver) against the peer's own, with the same peer at the other end, in
// the same run; the ratios are ours over the peer's.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/protocols/kermit/temp_dir.hpp"
#include "tests/reliability/transfer_run.hpp"
#include "cli/command_line.hpp"

namespace {

using namespace qor::testing;

constexpr double kLineBytesPerSecond = 11520;  // 115200 baud, 10 bits a byte

// lrzsz's rx and rb flush their input right after each ACK: on a line with
// no delay at all the next block can arrive before that flush and be thrown
// away (then the transfer stalls for a time-out), so X/Ymodem get a little
// latency even on the unpaced line. A real line always has more.
constexpr double kUnpacedXYLatencyMs = 0.5;

bool FlushesAfterAnswer(const TransferProgram& program) {
  return program.name == "xmodem1k" || program.name == "ymodem";
}

struct Measure {
  double seconds = 0;
  double wire_bytes = 0;  // sender to receiver, escapes and framing included
  double cpu = 0;  // of the end being compared
  bool ok = false;
};

// One transfer, with the CPU time of the sender or of the receiver.
Measure RunOnce(const TransferProgram& program, End sender, End receiver, bool sender_cpu,
                bool paced, const std::string& content) {
  TransferSetup setup;
  setup.program = &program;
  setup.sender = sender;
  setup.receiver = receiver;
  if (paced) {
    setup.line.baud = 115200;
    setup.line.latency_ms = 2;
  } else if (FlushesAfterAnswer(program)) {
    setup.line.latency_ms = kUnpacedXYLatencyMs;
  }
  setup.content = content;
  setup.limit_ms = 600000;
  setup.receiver_first = true;
  const TransferResult r = RunTransfer(setup);
  Measure m;
  m.seconds = r.seconds;
  m.wire_bytes = static_cast<double>(r.wire_bytes);
  m.cpu = sender_cpu ? r.sender_cpu : r.receiver_cpu;
  m.ok = r.Succeeded() && r.identical;
  if (!m.ok) {
    std::fprintf(stderr, "%s: a transfer failed (sender %d, receiver %d, %s) %s\n",
                 program.name.c_str(), r.sender_status, r.receiver_status,
                 r.identical ? "file identical" : "file differs", r.our_error.c_str());
  }
  return m;
}

// Repeated transfers of one kind: the fastest counts, with the median CPU
// time of the successful ones. A single transfer's CPU time on a paced line
// is a few hundred wake-ups, and what a wake-up costs on a virtual machine
// moves by a factor of three or more from run to run (either program's): one
// such run would outweigh all others in a mean.
class Tally {
 public:
  void Add(const Measure& m) {
    if (m.ok) cpu_.push_back(m.cpu);
    if (first_ || (m.ok && (!best_.ok || m.seconds < best_.seconds))) best_ = m;
    first_ = false;
  }
  Measure Result() const {
    Measure m = best_;
    if (!cpu_.empty()) {
      std::vector<double> sorted = cpu_;
      std::sort(sorted.begin(), sorted.end());
      const std::size_t mid = sorted.size() / 2;
      m.cpu = sorted.size() % 2 == 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
    }
    return m;
  }

 private:
  Measure best_;
  bool first_ = true;
  std::vector<double> cpu_;
};

struct Row {
  std::string protocol;
  bool we_send = true;
  Measure ours, peer;
};

void PrintHeader(bool paced, long kib) {
  std::printf("\n%ld KiB of random bytes, %s\n", kib,
              paced ? "line paced at 115200 baud (11520 B/s) with 2 ms latency each way"
                    : "pty pair relayed as fast as it goes (xmodem1k and ymodem: 0.5 ms latency)");
  std::printf("%-9s %-8s %10s %10s %6s %11s %11s %6s", "protocol", "ours", "ours KiB/s",
              "peer KiB/s", "ratio", "ours cpu/M", "peer cpu/M", "ratio");
  if (paced) std::printf(" %7s %7s %7s %7s", "ours %", "peer %", "o line", "p line");
  std::printf("\n");
}

void PrintRow(const Row& row, bool paced, double kib) {
  const double ours_rate = kib / row.ours.seconds;
  const double peer_rate = kib / row.peer.seconds;
  const double mib = kib / 1024;
  std::printf("%-9s %-8s %10.1f %10.1f %6.2f %11.3f %11.3f %6.2f", row.protocol.c_str(),
              row.we_send ? "sender" : "receiver", ours_rate, peer_rate, ours_rate / peer_rate,
              row.ours.cpu / mib, row.peer.cpu / mib, row.ours.cpu / row.peer.cpu);
  if (paced) {
    std::printf(" %6.1f%% %6.1f%% %6.1f%% %6.1f%%", 100 * ours_rate * 1024 / kLineBytesPerSecond,
                100 * peer_rate * 1024 / kLineBytesPerSecond,
                100 * row.ours.wire_bytes / row.ours.seconds / kLineBytesPerSecond,
                100 * row.peer.wire_bytes / row.peer.seconds / kLineBytesPerSecond);
  }
  std::printf("%s\n", row.ours.ok && row.peer.ok ? "" : "  (a transfer failed)");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  qor::cli::CommandLine app{"transfer_bench", "Our transfers against the real peers' own."};
  long unpaced_kib = 4096;
  long paced_kib = 128;
  int repeat = 1;
  std::vector<std::string> only;
  bool skip_unpaced = false, skip_paced = false;
  app.Add("--unpaced-kib", unpaced_kib, "File size on the unpaced line").ShowDefault();
  app.Add("--paced-kib", paced_kib, "File size on the paced line").ShowDefault();
  app.Add("--repeat", repeat,
          "Transfers per figure: the fastest time and the median CPU time count")
      .Range(1, 20)
      .ShowDefault();
  app.Add("--only", only, "Protocols to run: kermit80, kermit, xmodem1k, ymodem, zmodem")
      .Value("NAME");
  app.Flag("--no-unpaced", skip_unpaced, "Skip the unpaced line");
  app.Flag("--no-paced", skip_paced, "Skip the paced line");
  if (const auto exit = app.Parse(argc, argv)) return *exit;

  // Plain ASCII has no peer that ends on its own, so it has no row.
  std::vector<const TransferProgram*> programs = {&WizardKermitProgram()};
  for (const TransferProgram& p : TransferPrograms()) {
    if (p.name != "ascii") programs.push_back(&p);
  }
  std::printf("cpu/M: CPU seconds per MiB of the compared end; ratio: ours / the peer's\n");
  std::printf("%%: file bytes per second of the line's 11520; line: bytes on the line from "
              "sender to receiver (escapes, framing, repeats) per second of the same\n");
  std::printf("peers: kermit C-Kermit (kermit80: 80-byte packets, check 1, no windows; kermit: "
              "1024-byte packets, 4 windows, check 3); xmodem1k sx/rx; ymodem sb/rb; "
              "zmodem sz/rz\n");
  int failures = 0;
  for (const bool paced : {false, true}) {
    if (paced ? skip_paced : skip_unpaced) continue;
    const long kib = paced ? paced_kib : unpaced_kib;
    const std::string content = RandomBytes(static_cast<std::size_t>(kib) * 1024, 7, false);
    PrintHeader(paced, kib);
    for (const TransferProgram* p : programs) {
      if (!only.empty() && std::find(only.begin(), only.end(), p->name) == only.end()) continue;
      for (const bool we_send : {true, false}) {
        // Ours and the peer's take turns, so that a slower spell of the
        // machine falls on both.
        Tally ours, peer;
        for (int i = 0; i < repeat; ++i) {
          ours.Add(we_send ? RunOnce(*p, End::Ours, End::Peer, true, paced, content)
                           : RunOnce(*p, End::Peer, End::Ours, false, paced, content));
          peer.Add(RunOnce(*p, End::Peer, End::Peer, we_send, paced, content));
        }
        Row row{p->name, we_send, ours.Result(), peer.Result()};
        PrintRow(row, paced, static_cast<double>(kib));
        failures += row.ours.ok && row.peer.ok ? 0 : 1;
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
