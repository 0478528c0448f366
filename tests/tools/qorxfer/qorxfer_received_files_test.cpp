// Where received files land, with real senders across the line: a rename
// never replaces a file, a link inside the receive directory is never
// followed, and a name that cannot be stored is a failure that says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/protocols/zmodem/zmodem_endpoint.hpp"
#include "tests/tools/qorxfer/qorxfer_peer_run.hpp"

namespace qor::testing {
namespace {

namespace fs = std::filesystem;

struct Dirs {
  TempDir dir;
  fs::path ours = dir.Subdir("ours");
  fs::path theirs = dir.Subdir("theirs");
  fs::path outside = dir.Subdir("outside");
};

// G-Kermit sends payload.bin where payload.bin and $ayload.bin are already:
// the new one gets a third name, and both old files stay as they were.
TEST(QorxferReceivedFiles, AKermitRenameKeepsEveryFileThatWasThere) {
  Dirs d;
  const std::string content = RandomBytes(3000, 41);
  std::ofstream(d.theirs / "payload.bin", std::ios::binary) << content;
  std::ofstream(d.ours / "payload.bin", std::ios::binary) << "first";
  std::ofstream(d.ours / "$ayload.bin", std::ios::binary) << "second";
  const PeerRun run = ReceiveFromPeer(d.dir, d.ours, d.theirs, {"--protocol", "kermit"},
                                      {"gkermit", "-q", "-i", "-P", "-S", "-s", "payload.bin"});
  EXPECT_EQ(run.ours, 0) << run.said;
  EXPECT_EQ(run.peer, 0);
  EXPECT_EQ(TempDir::Read(d.ours / "payload.bin"), "first");
  EXPECT_EQ(TempDir::Read(d.ours / "$ayload.bin"), "second");
  EXPECT_TRUE(TempDir::Read(d.ours / "$ayload-1.bin") == content);
}

// sz sends c.bin with --file-option clobber where c.bin is a link to a file
// outside: the file outside stays, and the refusal is a failure on our side.
TEST(QorxferReceivedFiles, AZmodemClobberDoesNotFollowALinkOut) {
  Dirs d;
  std::ofstream(d.theirs / "c.bin", std::ios::binary) << RandomBytes(2000, 42);
  std::ofstream(d.outside / "c.bin", std::ios::binary) << "outside";
  fs::create_symlink(d.outside / "c.bin", d.ours / "c.bin");
  const PeerRun run = ReceiveFromPeer(d.dir, d.ours, d.theirs,
                                      {"--protocol", "zmodem", "--file-option", "clobber"},
                                      SzCommand({"c.bin"}));
  EXPECT_EQ(TempDir::Read(d.outside / "c.bin"), "outside");
  EXPECT_EQ(run.ours, 1) << run.said;
  EXPECT_NE(run.said.find("error -6011"), std::string::npos) << run.said;
}

// A received name that is a directory here cannot take the file: the file
// is a failure (not a skip the user asked for) in the message, the history
// and the exit status.
TEST(QorxferReceivedFiles, ANameThatIsADirectoryHereIsAFailure) {
  Dirs d;
  std::ofstream(d.theirs / "d.bin", std::ios::binary) << RandomBytes(2000, 43);
  fs::create_directories(d.ours / "d.bin");
  const PeerRun run = ReceiveFromPeer(d.dir, d.ours, d.theirs, {"--protocol", "zmodem"},
                                      SzCommand({"d.bin"}));
  EXPECT_EQ(run.ours, 1) << run.said;
  const std::string name = (d.ours / "d.bin").string();
  EXPECT_NE(run.said.find("failed " + name + ": error -6012: Cant write file"), std::string::npos)
      << run.said;
  EXPECT_NE(run.history.find("Zmodem receive failed " + name + " Cant write file"),
            std::string::npos)
      << run.history;
  EXPECT_EQ(run.history.find("skipped"), std::string::npos) << run.history;
}

// G-Kermit sends a file with a UTF-8 name (1000-byte packets), then another.
// It cannot encode that name and announces none: the file is stored as
// NONAME, and the next one arrives whole (skipping the first made G-Kermit
// send every later file of the batch empty).
TEST(QorxferReceivedFiles, AFileGKermitCannotNameIsKeptAndTheBatchGoesOn) {
  Dirs d;
  const std::string utf8_name =
      "\xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0-"
      "\xD1\x8F\xD0\xB4\xD1\x80\xD0\xB0-\xC2\xB5\xC3\x9F.bin";
  const std::string first = RandomBytes(3000, 44);
  const std::string second = RandomBytes(2500, 45);
  std::ofstream(d.theirs / utf8_name, std::ios::binary) << first;
  std::ofstream(d.theirs / "next.bin", std::ios::binary) << second;
  const PeerRun run = ReceiveFromPeer(
      d.dir, d.ours, d.theirs, {"--protocol", "kermit", "--packet-length", "1000"},
      {"gkermit", "-q", "-i", "-P", "-S", "-e", "1000", "-s", utf8_name, "next.bin"});
  EXPECT_EQ(run.ours, 0) << run.said;
  EXPECT_EQ(run.peer, 0);
  EXPECT_TRUE(TempDir::Read(d.ours / "NONAME") == first) << run.said;
  EXPECT_TRUE(TempDir::Read(d.ours / "next.bin") == second) << run.said;
}
}  // namespace
}  // namespace qor::testing
