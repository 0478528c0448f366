// qorxfer with Zmodem against sz and rz across the simulated line: what
// happens to files that exist or cannot be stored, and what each side's exit
// status says about it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/protocols/kermit/temp_dir.hpp"
#include "tests/reliability/transfer_run.hpp"

namespace qor::testing {
namespace {

TransferSetup FromSz(const TransferProgram& program, const std::string& content) {
  return CleanLineSetup(program, End::Peer, content);
}

// An existing 11-byte file and a 3,000-byte transfer: the old bytes stay and
// all of the new ones follow them, where the sender was once asked to skip
// as many bytes as the old file had.
TEST(ZmodemPeers, AppendAddsTheWholeFileAfterTheOldContent) {
  const std::string old_content = "old content";
  const std::string content = RandomBytes(3000, 35);
  TransferSetup setup = FromSz(TransferProgramNamed("zmodem"), content);
  setup.existing = old_content;
  setup.our_extra = {"--file-option", "append"};
  const TransferResult r = RunTransfer(setup);
  EXPECT_EQ(r.receiver_status, 0) << r.our_error;
  EXPECT_EQ(r.sender_status, 0);
  EXPECT_EQ(r.received.size(), old_content.size() + content.size());
  EXPECT_TRUE(r.received == old_content + content);
}

// sz offers a file whose name cannot be stored here (too long for the
// directory), then data.bin. The refused file is skipped, which sz hears
// (it once waited until killed for a cancel it had read past), and data.bin
// arrives; our exit status says that not every file went through. A file
// skipped because the user protects existing files is a success.
TEST(ZmodemPeers, ARefusedFileIsSkippedAndTheSessionGoesOn) {
  const std::string long_name(240, 'n');
  TransferProgram program = TransferProgramNamed("zmodem");
  const auto send = program.peer_send;
  program.peer_send = [send, long_name](const std::string& file, const std::string& dir,
                                        const std::string& line) {
    std::ofstream(dir + "/" + long_name) << "refused";
    std::vector<std::string> argv = send(file, dir, line);
    argv.insert(argv.end() - 1, long_name);
    return argv;
  };
  const std::string content = RandomBytes(5000, 36);
  const TransferResult r = RunTransfer(FromSz(program, content));
  EXPECT_FALSE(r.sender_hung);
  EXPECT_FALSE(r.receiver_hung);
  EXPECT_TRUE(r.identical);
  EXPECT_NE(r.receiver_status, 0);
  EXPECT_NE(r.our_error.find("error -6011"), std::string::npos) << r.our_error;
}

TEST(ZmodemPeers, AFileProtectedByTheUserIsASkipAndASuccess) {
  const std::string old_content = "kept as it is";
  TransferSetup setup = FromSz(TransferProgramNamed("zmodem"), RandomBytes(3000, 37));
  setup.existing = old_content;
  setup.our_extra = {"--file-option", "protect"};
  const TransferResult r = RunTransfer(setup);
  EXPECT_EQ(r.receiver_status, 0) << r.our_error;
  EXPECT_EQ(r.sender_status, 0);
  EXPECT_EQ(r.received, old_content);
}

// The line falls silent a second into a transfer, as when the other
// program is killed: our side gives up within the minute in both directions
// (sz itself gives up after about 65 s, rz after about 400 s). It took
// 110 s to receive and 428 s to send (20 end-of-file retries of 20 s).
TEST(ZmodemPeers, ASilentPeerIsGivenUpWithinTheMinute) {
  TransferResult results[2];
  std::vector<std::thread> runs;
  for (const bool we_send : {false, true}) {
    runs.emplace_back([&results, we_send] {
      TransferSetup setup = FromSz(TransferProgramNamed("zmodem"), RandomBytes(2000000, 40));
      if (we_send) std::swap(setup.sender, setup.receiver);
      setup.line.silent_after_ms = 1000;
      setup.limit_ms = 120000;
      setup.other_grace_ms = 0;  // the other side hears nothing more either
      results[we_send] = RunTransfer(setup);
    });
  }
  for (std::thread& t : runs) t.join();
  for (const bool we_send : {false, true}) {
    SCOPED_TRACE(we_send ? "sending" : "receiving");
    const TransferResult& r = results[we_send];
    std::printf("%s: gave up %.1f s after the line fell silent: %s\n", we_send ? "send" : "receive",
                r.our_seconds - 1, r.our_error.c_str());
    EXPECT_NE(we_send ? r.sender_status : r.receiver_status, 0);
    EXPECT_LT(r.our_seconds, 60);
  }
}

}  // namespace
}  // namespace qor::testing
