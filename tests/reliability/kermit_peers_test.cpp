// Our Kermit against C-Kermit on lines that are hard on it: a line that
// falls silent, and 7-bit lines with parity.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/protocols/kermit/temp_dir.hpp"
#include "tests/reliability/transfer_run.hpp"

namespace qor::testing {
namespace {

// The line falls silent a second into a transfer, as when the other program
// is killed: with its default settings our tool gives up within the minute
// in both directions, before C-Kermit's own 97 s on a silent line. It took
// 105-111 s (eleven ten-second waits).
TEST(KermitPeers, ASilentPeerIsGivenUpWithinTheMinute) {
  TransferResult results[2];
  std::thread runs[2];
  for (const bool we_send : {false, true}) {
    runs[we_send] = std::thread([&results, we_send] {
      TransferSetup setup = CleanLineSetup(WizardKermitProgram(), we_send ? End::Ours : End::Peer,
                                           RandomBytes(400000, 42, false));
      setup.line.silent_after_ms = 3000;  // from the line's start: mid-transfer
      setup.limit_ms = 150000;
      // C-Kermit, timing its waits by the round trips it saw, gives up on a
      // silent line mid-transfer within seconds: ours goes on to its own end.
      setup.other_grace_ms = setup.limit_ms;
      results[we_send] = RunTransfer(setup);
    });
  }
  for (std::thread& t : runs) t.join();
  for (const bool we_send : {false, true}) {
    SCOPED_TRACE(we_send ? "sending" : "receiving");
    const TransferResult& r = results[we_send];
    std::printf("%s: gave up %.1f s after the sender's start: %s\n",
                we_send ? "send" : "receive", r.our_seconds, r.our_error.c_str());
    EXPECT_NE(we_send ? r.sender_status : r.receiver_status, 0);
    EXPECT_LT(r.our_seconds, 60);
    EXPECT_NE(r.our_error.find("-6006"), std::string::npos) << r.our_error;
  }
}

// C-Kermit with "set parity X" and our tool with --parity X, on a line whose
// eighth bit is that parity: every byte value arrives, both ways, with long
// packets and windows and with the wizard's short packets. Both sides ask
// for 8th-bit prefixing. It hung (ours sending) or failed after 110 s.
TEST(KermitPeers, SevenBitLinesWithEachParity) {
  struct Case {
    std::string parity;
    TransferProgram program;
    bool we_send;
    TransferResult result;
  };
  std::vector<Case> cases;
  for (const std::string parity : {"even", "odd", "mark", "space"}) {
    for (const bool we_send : {true, false}) {
      cases.push_back({parity, KermitProgram("kermit", 1000, 4, 3, parity), we_send, {}});
      cases.push_back({parity, KermitProgram("kermit80", 80, 1, 1, parity), we_send, {}});
    }
  }
  const std::string content = RandomBytes(20000, 43, false);
  std::vector<std::thread> runs;
  for (Case& c : cases) {
    runs.emplace_back([&c, &content] {
      TransferSetup setup;
      setup.program = &c.program;
      setup.sender = c.we_send ? End::Ours : End::Peer;
      setup.receiver = c.we_send ? End::Peer : End::Ours;
      setup.line.parity = c.parity[0];
      setup.line.latency_ms = 1;
      setup.content = content;
      setup.limit_ms = 60000;
      setup.receiver_head_start_ms = 300;
      c.result = RunTransfer(setup);
    });
  }
  for (std::thread& t : runs) t.join();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.name + " " + c.parity + (c.we_send ? " sending" : " receiving"));
    EXPECT_TRUE(c.result.Succeeded()) << c.result.our_error;
    EXPECT_TRUE(c.result.identical);
  }
}

}  // namespace
}  // namespace qor::testing
