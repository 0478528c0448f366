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

// A transfer with C-Kermit on a 7-bit line; what is told apart in a trace.
struct SevenBitCase {
  std::string what;
  char parity;
  TransferProgram program;
  bool we_send;
  TransferResult result;
};

// Runs every case at once, each with content, and checks that the file
// arrived whole.
void RunOnSevenBitLines(std::vector<SevenBitCase>& cases, const std::string& content) {
  std::vector<std::thread> runs;
  for (SevenBitCase& c : cases) {
    runs.emplace_back([&c, &content] {
      TransferSetup setup;
      setup.program = &c.program;
      setup.sender = c.we_send ? End::Ours : End::Peer;
      setup.receiver = c.we_send ? End::Peer : End::Ours;
      setup.line.parity = c.parity;
      setup.line.latency_ms = 1;
      setup.content = content;
      setup.limit_ms = 60000;
      setup.receiver_first = true;
      c.result = RunTransfer(setup);
    });
  }
  for (std::thread& t : runs) t.join();
  for (const SevenBitCase& c : cases) {
    SCOPED_TRACE(c.program.name + " " + c.what + (c.we_send ? " sending" : " receiving"));
    EXPECT_TRUE(c.result.Succeeded()) << c.result.our_error;
    EXPECT_TRUE(c.result.identical);
  }
}

// C-Kermit with "set parity X" and our tool with --parity X, on a line whose
// eighth bit is that parity: every byte value arrives, both ways, with long
// packets and windows and with the wizard's short packets. Both sides ask
// for 8th-bit prefixing. It hung (ours sending) or failed after 110 s.
TEST(KermitPeers, SevenBitLinesWithEachParity) {
  std::vector<SevenBitCase> cases;
  for (const std::string parity : {"even", "odd", "mark", "space"}) {
    for (const bool we_send : {true, false}) {
      cases.push_back({parity, parity[0], KermitProgram("kermit", 1000, 4, 3, parity), we_send, {}});
      cases.push_back(
          {parity, parity[0], KermitProgram("kermit80", 80, 1, 1, parity), we_send, {}});
    }
  }
  RunOnSevenBitLines(cases, RandomBytes(20000, 43, false));
}

// Mostly 8-bit text (long runs of 8-bit letters between blanks), 8-bit bytes
// alone among 7-bit ones, the shift characters and the quote, 7-bit and
// 8-bit, alone and in runs, and the prefix characters.
std::string ShiftingContent() {
  std::string content;
  for (int i = 0; content.size() < 30000; ++i) {
    for (int w = 0; w < 12; ++w) {
      for (int k = 0; k < 3 + (i + w) % 9; ++k) content += static_cast<char>(0xE0 + (i * 7 + k) % 32);
      content += ' ';
    }
    content += ".\r\nplain t\xe9xt \xc1 and \xff\x0e\x0f\x10\x8e\x8f\x90 #&~ \xa3\xa6\xfe\r\n";
    content += std::string(static_cast<std::size_t>(i % 20), i % 2 ? '\x0e' : '\x90');
    content += std::string(static_cast<std::size_t>(i % 11), '\xe9');
  }
  return content;
}

// With C-Kermit's locking shifts on, both sides use them on a 7-bit line
// (the sender's share of the line shrinks by over a fifth on this file); off,
// 8th-bit prefixes alone. Every byte arrives either way, both ways.
TEST(KermitPeers, LockingShiftsOnSevenBitLines) {
  std::vector<SevenBitCase> cases;
  for (const std::string shifts : {"on", "off"}) {
    for (const bool we_send : {true, false}) {
      cases.push_back(
          {"shifts " + shifts, 'e', KermitProgram("kermit", 1000, 4, 3, "even", shifts), we_send, {}});
      cases.push_back({"shifts " + shifts, 'e', KermitProgram("kermit80", 80, 1, 1, "even", shifts),
                       we_send, {}});
    }
  }
  RunOnSevenBitLines(cases, ShiftingContent());
  for (const SevenBitCase& c : cases) {
    std::printf("%s, %s, %s: %lld line bytes\n", c.program.name.c_str(), c.what.c_str(),
                c.we_send ? "we send" : "C-Kermit sends",
                static_cast<long long>(c.result.wire_bytes));
  }
  // The same program and direction without shifts: cases 4 on.
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].program.name + (cases[i].we_send ? " sending" : " receiving"));
    EXPECT_LT(cases[i].result.wire_bytes * 5, cases[i + 4].result.wire_bytes * 4);
  }
}

}  // namespace
}  // namespace qor::testing
