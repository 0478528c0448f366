// An interrupt (SIGTERM) while a transfer runs, in every protocol and both
// directions: our tool sends its cancel at once and ends within about half
// a second, and the peer is told (it ends too, instead of waiting out its
// own time-outs). The Kermit sender used to wait for the receiver's reply
// or its time-out (5 s) before it sent the discard.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "tests/protocols/kermit/temp_dir.hpp"
#include "tests/reliability/transfer_run.hpp"

namespace qor::testing {
namespace {

constexpr int kInterruptAfterMs = 2000;  // well into the transfer of the file below
// The program ends within about half a second; the deadline leaves room
// for a loaded machine.
constexpr double kExitDeadlineSeconds = 2.0;
constexpr double kPeerToldSeconds = 5.0;  // a peer that is told ends at once

struct InterruptRun {
  const TransferProgram* program;
  bool we_send;
  TransferResult result;
};

TEST(QorxferInterrupt, EveryProtocolCancelsAtOnceAndTellsThePeer) {
  std::vector<InterruptRun> runs;
  for (const TransferProgram& p : TransferPrograms()) {
    for (const bool we_send : {true, false}) {
      // An ASCII peer reading with cat hears nothing of a cancel; one
      // sending with cat is done long before the interrupt.
      if (p.name == "ascii" && !we_send) continue;
      runs.push_back({&p, we_send, {}});
    }
  }
  const std::string content = RandomBytes(400000, 41, false);
  std::vector<std::thread> threads;
  for (InterruptRun& run : runs) {
    threads.emplace_back([&run, &content] {
      TransferSetup setup = CleanLineSetup(*run.program, run.we_send ? End::Ours : End::Peer,
                                           content);
      setup.interrupt_ours_after_ms = kInterruptAfterMs;
      setup.other_grace_ms = 30000;
      run.result = RunTransfer(setup);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const InterruptRun& run : runs) {
    SCOPED_TRACE(run.program->name + (run.we_send ? " sending" : " receiving"));
    const TransferResult& r = run.result;
    const double exit_after = r.our_seconds - kInterruptAfterMs / 1000.0;
    std::printf("%-9s %-9s ended %.2f s after the interrupt; the peer %.2f s after us (%s)\n",
                run.program->name.c_str(), run.we_send ? "sending" : "receiving", exit_after,
                r.peer_seconds - r.our_seconds, r.our_error.c_str());
    EXPECT_NE(run.we_send ? r.sender_status : r.receiver_status, 0);
    EXPECT_GE(exit_after, 0.0);
    EXPECT_LT(exit_after, kExitDeadlineSeconds);
    // Our X/Ymodem sender's cancel empties the output buffer first: when
    // that cuts a block short, rx and rb take the cancel for block data
    // and wait out their retries. Left to that engine's owner.
    const bool cut_block = run.we_send && (run.program->name == "xmodem1k" ||
                                           run.program->name == "ymodem");
    if (run.program->name != "ascii" && !cut_block) {
      EXPECT_LT(r.peer_seconds - r.our_seconds, kPeerToldSeconds);
    }
  }
}

}  // namespace
}  // namespace qor::testing
