/*
 * Runs one file transfer between our tool and a real peer across a simulated line, then measures
 * how it ended. RunTransfer writes the content into a fresh send directory, and an existing file
 * into the receive directory if one is given. It builds each end's command line with OursAt or
 * PeerAt, starts the receiver (optionally waiting until it reads its line) and then starts the
 * sender. A polling loop records when each side ended, sends SIGTERM to our tool on request, and
 * stops once both have ended or the grace after the first end has run out.
 */
#include "tests/reliability/transfer_run.hpp"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "tests/device/pty_pair.hpp"
#include "tests/protocols/kermit/peer_process.hpp"
#include "tests/protocols/kermit/temp_dir.hpp"

namespace qor::testing {

namespace fs = std::filesystem;

namespace {

// Both ends use this one name: it is the sender's file and the name looked for in the receive
// directory.
const char kFileName[] = "data.bin";
// The longest a receiver may take to wait on its line; a few hundred
// milliseconds on a loaded machine.
constexpr int kReceiverReadyMs = 10000;

// The program for one end, with its directory and the line it gets as stdio
// (empty when it opens the line itself).
struct Program {
  std::vector<std::string> argv;
  // Empty for our tool, which gets its port through --port, and for a peer with peer_opens_line;
  // otherwise the path PeerProcess gives the peer as its stdio.
  std::string line;
};

// Builds the mode, --port with the line's path, the program's options and then the setup's extras,
// and last the file to send or --dir followed by the receive options.
Program OursAt(const TransferProgram& p, const std::vector<std::string>& extra, bool send,
               const fs::path& dir, const std::string& line) {
  std::vector<std::string> argv = {QORXFER_PATH, send ? "send" : "receive", "--port", line,
                                   "--quiet"};
  argv.insert(argv.end(), p.our_options.begin(), p.our_options.end());
  argv.insert(argv.end(), extra.begin(), extra.end());
  if (send) {
    argv.push_back((dir / kFileName).string());
  } else {
    argv.insert(argv.end(), {"--dir", dir.string()});
    argv.insert(argv.end(), p.our_receive_options.begin(), p.our_receive_options.end());
  }
  return {argv, ""};
}

// The peer's argv comes from the program's callbacks; the line is kept only for a peer that does
// not open it itself.
Program PeerAt(const TransferProgram& p, bool send, const fs::path& dir, const std::string& line) {
  std::vector<std::string> argv = send ? p.peer_send((dir / kFileName).string(), dir.string(), line)
                                       : p.peer_receive(dir.string(), line);
  return {argv, p.peer_opens_line ? "" : line};
}

// Returns the text from the last "error " to the next newline, or empty if there is none; when no
// newline follows, npos - at makes substr take the rest.
std::string LastErrorLine(const fs::path& log) {
  const std::string said = TempDir::Read(log);
  const auto at = said.rfind("error ");
  return at == std::string::npos ? "" : said.substr(at, said.find('\n', at) - at);
}

}  // namespace

TransferSetup CleanLineSetup(const TransferProgram& program, End ours_sending,
                             const std::string& content) {
  TransferSetup setup;
  setup.program = &program;
  setup.sender = ours_sending;
  // The receiver is always the opposite end, so our tool is always one of the two.
  setup.receiver = ours_sending == End::Ours ? End::Peer : End::Ours;
  setup.line.baud = 115200;
  setup.line.latency_ms = 2;
  setup.content = content;
  setup.limit_ms = 60000;
  setup.receiver_first = true;
  return setup;
}

TransferResult RunTransfer(const TransferSetup& setup) {
  const TransferProgram& p = *setup.program;
  TempDir dir;
  const fs::path send_dir = dir.Subdir("send");
  const fs::path receive_dir = dir.Subdir("receive");
  // The temporary ofstream closes at the end of the statement, so the file is complete before any
  // program starts.
  std::ofstream(send_dir / kFileName, std::ios::binary) << setup.content;
  if (setup.existing) std::ofstream(receive_dir / kFileName, std::ios::binary) << *setup.existing;

  tools::LineSimulator line(setup.line);
  const Program sender = setup.sender == End::Ours
                             ? OursAt(p, setup.our_extra, true, send_dir, line.EndA())
                             : PeerAt(p, true, send_dir, line.EndA());
  const Program receiver = setup.receiver == End::Ours
                               ? OursAt(p, setup.our_extra, false, receive_dir, line.EndB())
                               : PeerAt(p, false, receive_dir, line.EndB());

  // The receiver first, so that it listens when the sender starts. One that
  // never shows it waits (it failed, say) gets the sender anyway; the
  // transfer's result tells.
  PeerProcess receiving(receiver.argv, receive_dir.string(), receiver.line);
  if (setup.receiver_first) {
    // Waits at most kReceiverReadyMs; a receiver that has ended also counts, so a failed start
    // does not use up the whole wait.
    WaitUntil([&] { return receiving.WaitsOnLine(line.EndB()) || receiving.Ended(); },
              kReceiverReadyMs);
  }
  // Every time reported is counted from this moment, the sender's start.
  const auto start = std::chrono::steady_clock::now();
  PeerProcess sending(sender.argv, send_dir.string(), sender.line);

  TransferResult r;
  // The transfer is over when the receiver has ended (the sender's exit may
  // linger on); whichever ends first, the other gets a bounded while more.
  const auto limit = start + std::chrono::milliseconds(setup.limit_ms);
  // limit marks "not yet" for each time point, so each is set once, on the first pass that sees
  // its change.
  auto received_at = limit;
  auto ours_ended_at = limit;
  auto peer_ended_at = limit;
  auto grace_end = limit;
  const bool interrupts = setup.interrupt_ours_after_ms > 0;
  auto interrupt_at = interrupts ? start + std::chrono::milliseconds(setup.interrupt_ours_after_ms)
                                 : limit;
  PeerProcess& ours = setup.sender == End::Ours ? sending : receiving;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    // Resetting interrupt_at to limit makes SIGTERM go at most once.
    if (interrupts && now >= interrupt_at && interrupt_at != limit) {
      ours.Signal(SIGTERM);
      interrupt_at = limit;
    }
    const bool sender_done = sending.Ended();
    const bool receiver_done = receiving.Ended();
    if (receiver_done && received_at == limit) received_at = now;
    const bool ours_done = setup.sender == End::Ours ? sender_done : receiver_done;
    if (ours_done && ours_ended_at == limit) ours_ended_at = now;
    const bool peer_done = setup.sender == End::Ours ? receiver_done : sender_done;
    if (peer_done && peer_ended_at == limit) peer_ended_at = now;
    if (sender_done && receiver_done) break;
    // The grace starts at the first end and is capped at limit: with 20000 ms of grace and a first
    // end at 5 s of a 60 s limit, the other side has until 25 s.
    if ((sender_done || receiver_done) && grace_end == limit) {
      grace_end = std::min(limit, now + std::chrono::milliseconds(setup.other_grace_ms));
    }
    if (now >= grace_end) break;
    // Sleeps until a process ends or the earlier of the grace end and a pending interrupt.
    PeerProcess::WaitForAnyEnd({&sending, &receiving}, std::min(grace_end, interrupt_at));
  }
  // Wait(0) collects the statuses without waiting any longer.
  r.sender_status = sending.Wait(0);
  r.receiver_status = receiving.Wait(0);
  const auto seconds_until = [&](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::min(t, std::chrono::steady_clock::now()) - start)
        .count();
  };
  // A side that never ended still holds limit; min with now keeps its time no larger than what
  // actually elapsed.
  r.seconds = seconds_until(received_at);
  r.our_seconds = seconds_until(ours_ended_at);
  r.peer_seconds = seconds_until(peer_ended_at);
  // The counters are read only after the line stops.
  line.Stop();
  r.wire_bytes = line.AtoB().bytes;
  r.sender_hung = !sending.Ended();
  r.receiver_hung = !receiving.Ended();
  r.sender_cpu = sending.CpuSeconds();
  r.receiver_cpu = receiving.CpuSeconds();
  r.our_max_rss_kib = setup.sender == End::Ours ? sending.MaxRssKib() : receiving.MaxRssKib();
  if (setup.sender == End::Ours || setup.receiver == End::Ours) {
    // Our tool writes peer.log in the directory it ran in: the send directory as sender, the
    // receive directory as receiver.
    r.our_error = LastErrorLine((setup.sender == End::Ours ? send_dir : receive_dir) / "peer.log");
  }

  // A Kermit sender of ours announces the name in capitals.
  fs::path received = receive_dir / kFileName;
  if (!fs::exists(received)) received = receive_dir / "DATA.BIN";
  if (fs::exists(received)) r.received = TempDir::Read(received);
  // The file must exist, so an empty content with nothing received does not count as identical.
  r.identical = fs::exists(received) && r.received == setup.content;
  return r;
}

}  // namespace qor::testing
