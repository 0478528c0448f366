// qorxfer with Zmodem against sz and rz across the simulated line: what
// happens to files that exist or cannot be stored, and what each side's exit
// status says about it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/protocols/kermit/temp_dir.hpp"
#include "tests/reliability/transfer_run.hpp"

namespace qor::testing {
namespace {

const TransferProgram& ZmodemProgram() {
  for (const TransferProgram& p : TransferPrograms()) {
    if (p.name == "zmodem") return p;
  }
  throw std::logic_error("no zmodem program");
}

TransferSetup FromSz(const TransferProgram& program, const std::string& content) {
  TransferSetup setup;
  setup.program = &program;
  setup.sender = End::Peer;
  setup.receiver = End::Ours;
  setup.line.baud = 115200;
  setup.line.latency_ms = 2;
  setup.content = content;
  setup.limit_ms = 60000;
  setup.receiver_head_start_ms = 500;
  return setup;
}

// An existing 11-byte file and a 3,000-byte transfer: the old bytes stay and
// all of the new ones follow them, where the sender was once asked to skip
// as many bytes as the old file had.
TEST(ZmodemPeers, AppendAddsTheWholeFileAfterTheOldContent) {
  const std::string old_content = "old content";
  const std::string content = RandomBytes(3000, 35);
  TransferSetup setup = FromSz(ZmodemProgram(), content);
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
  TransferProgram program = ZmodemProgram();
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
  TransferSetup setup = FromSz(ZmodemProgram(), RandomBytes(3000, 37));
  setup.existing = old_content;
  setup.our_extra = {"--file-option", "protect"};
  const TransferResult r = RunTransfer(setup);
  EXPECT_EQ(r.receiver_status, 0) << r.our_error;
  EXPECT_EQ(r.sender_status, 0);
  EXPECT_EQ(r.received, old_content);
}

}  // namespace
}  // namespace qor::testing
