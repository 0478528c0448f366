// How a transfer ends for the user: the exit status, the per-file line and
// the history line agree for every protocol. A skip the user asked for is a
// success; a file refused or lost is a failure that names its error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/protocols/zmodem/zmodem_endpoint.hpp"
#include "tests/tools/qorxfer/qorxfer_peer_run.hpp"

namespace qor::testing {
namespace {

namespace fs = std::filesystem;

// A file that exists already, sent by each real peer, under a setting that
// asks to keep it (a success) or one that makes it a refusal (a failure).
TEST(QorxferOutcomes, AnExistingFileIsASkipWhenAskedAndAFailureWhenRefused) {
  struct Case {
    std::string name;
    std::vector<std::string> ours;
    std::vector<std::string> peer;
    int status;
    std::string said;     // our line for the file
    std::string history;  // its history line
  };
  const std::vector<Case> cases = {
      {"zmodem protect", {"--protocol", "zmodem", "--file-option", "protect"},
       SzCommand({"f.bin"}), 0, "skipped ", "Zmodem receive skipped "},
      {"kermit fail", {"--protocol", "kermit", "--on-exists", "fail"},
       {"gkermit", "-q", "-i", "-P", "-S", "-s", "f.bin"}, 1, "failed ",
       "Kermit receive failed "},
      {"ymodem fail", {"--protocol", "ymodem", "--on-exists", "fail"},
       {"sb", "-q", "f.bin"}, 1, "failed ", "Ymodem receive failed "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path ours = dir.Subdir("ours");
    const fs::path theirs = dir.Subdir("theirs");
    std::ofstream(theirs / "f.bin", std::ios::binary) << RandomBytes(3000, 44);
    std::ofstream(ours / "f.bin", std::ios::binary) << "old";
    const PeerRun run = ReceiveFromPeer(dir, ours, theirs, c.ours, c.peer);
    const std::string file = (ours / "f.bin").string();
    EXPECT_EQ(run.ours, c.status) << run.said;
    EXPECT_NE(run.said.find(c.said + file), std::string::npos) << run.said;
    EXPECT_NE(run.history.find(c.history + file), std::string::npos) << run.history;
    EXPECT_EQ(TempDir::Read(ours / "f.bin"), "old");
  }
}

// An ASCII receive that got nothing at all stored nothing: no success.
TEST(QorxferOutcomes, AnAsciiReceiveThatGotNothingFails) {
  TempDir dir;
  tools::LineSimulator line;  // nobody at the other end
  const fs::path history = dir.Path() / "h.his";
  PeerProcess us(Qorxfer({"receive", "--port", line.EndA(), "--protocol", "ascii", "--dir",
                          dir.Path().string(), "--eof-timeout", "0.3", "--history",
                          history.string(), "nothing.txt"}),
                 dir.Path().string(), "");
  EXPECT_EQ(us.Wait(10000), 1);
  const std::string said = TempDir::Read(dir.Path() / "peer.log");
  EXPECT_NE(said.find("error -6006"), std::string::npos) << said;
  EXPECT_NE(TempDir::Read(history).find("Ascii receive failed "), std::string::npos)
      << TempDir::Read(history);
}

// The line vanishes under a Zmodem receive from sz: the history says what
// ended it, not "Cancel requested".
TEST(QorxferOutcomes, AVanishedLineIsNamedInTheHistory) {
  TempDir dir;
  const fs::path ours = dir.Subdir("ours");
  const fs::path theirs = dir.Subdir("theirs");
  std::ofstream(theirs / "big.bin", std::ios::binary) << RandomBytes(60000, 45);
  tools::LineOptions slow;
  slow.baud = 19200;
  slow.vanish_after_ms = 1500;
  tools::LineSimulator line(slow);
  const fs::path history = dir.Path() / "h.his";
  const fs::path home = dir.Subdir("us");
  PeerProcess us(Qorxfer({"receive", "--port", line.EndA(), "--protocol", "zmodem", "--dir",
                          ours.string(), "--history", history.string()}),
                 home.string(), "");
  PeerProcess sz(SzCommand({"big.bin"}), theirs.string(), line.EndB());
  EXPECT_EQ(us.Wait(30000), 1);
  const std::string said = TempDir::Read(home / "peer.log");
  const std::string lines = TempDir::Read(history);
  EXPECT_NE(lines.find("Zmodem receive failed "), std::string::npos) << lines << said;
  EXPECT_EQ(lines.find("Cancel requested"), std::string::npos) << lines;
  EXPECT_EQ(said.find("Cancel requested"), std::string::npos) << said;
}

}  // namespace
}  // namespace qor::testing
