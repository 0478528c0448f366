// qorxfer end to end: two of them over a relayed pair of pseudo-terminals,
// one against G-Kermit, and one that fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/protocols/kermit/peer_process.hpp"
#include "tests/protocols/kermit/temp_dir.hpp"
#include "tests/protocols/kermit_receive/qorxfer_command.hpp"
#include "tests/protocols/kermit_receive/packet_relay.hpp"

namespace qor::testing {
namespace {

namespace fs = std::filesystem;

// Two qorxfer processes on the two sides of the relay. The receiver is started first, and the
// sender only after the receiver has opened its line.
TEST(Qorxfer, SendsABatchToItselfWithWindowsAndLongPackets) {
  TempDir dir;
  const fs::path dst = dir.Subdir("dst");
  // One file of 30000 random bytes runs to many 1000-byte packets. The other is 5000 bytes of one
  // repeated character.
  const std::vector<std::string> contents = {RandomBytes(30000, 21), std::string(5000, 'z')};
  const std::vector<std::string> files = {dir.Write("one.bin", contents[0]),
                                          dir.Write("two.bin", contents[1])};
  // Both sides get the same options, so that window count, packet length and check agree on each
  // end.
  const std::vector<std::string> options = {"--protocol", "kermit", "--windows", "4",
                                            "--packet-length", "1000", "--check", "3"};
  PacketRelay relay;
  // The receiver listens on LineB and the sender below writes to LineA, so every packet passes
  // through the relay.
  std::vector<std::string> receive = {"receive", "--port", relay.LineB(), "--dir", dst.string()};
  receive.insert(receive.end(), options.begin(), options.end());
  PeerProcess receiver(Qorxfer(receive), dir.Subdir("r").string(), "");
  // Packets sent before the receiver opens LineB could be lost. The ASSERT stops the test if LineB
  // is not open within 5000 ms.
  ASSERT_TRUE(WaitUntil([&] { return relay.OpenedB(); }, 5000));
  std::vector<std::string> send = {"send", "--port", relay.LineA(), "--handshake-wait", "1"};
  send.insert(send.end(), options.begin(), options.end());
  send.insert(send.end(), files.begin(), files.end());
  PeerProcess sender(Qorxfer(send), dir.Subdir("s").string(), "");
  // The sender is waited for first, with the longer limit, because it lasts the whole batch. On a
  // failure, each side's peer.log is printed.
  EXPECT_EQ(sender.Wait(30000), 0) << TempDir::Read(dir.Path() / "s" / "peer.log");
  EXPECT_EQ(receiver.Wait(10000), 0) << TempDir::Read(dir.Path() / "r" / "peer.log");
  // EXPECT_TRUE on == keeps a mismatch from printing 30000 bytes of content.
  EXPECT_TRUE(TempDir::Read(dst / "one.bin") == contents[0]);
  EXPECT_TRUE(TempDir::Read(dst / "two.bin") == contents[1]);
  const std::string said = TempDir::Read(dir.Path() / "r" / "peer.log");
  // The receiver's log names the full destination path and the byte count of each file.
  EXPECT_NE(said.find("received " + (dst / "two.bin").string() + ", 5000 bytes"), std::string::npos)
      << said;
}

TEST(Qorxfer, ReceivesFromGkermit) {
  TempDir dir;
  const fs::path dst = dir.Subdir("dst");
  const fs::path src = dir.Subdir("src");
  const std::string content = RandomBytes(20000, 22);
  std::ofstream(src / "image.bin", std::ios::binary) << content;
  PacketRelay relay;
  // The receiver here is on LineA. G-Kermit gets LineB as the third argument, where the other
  // tests pass "" or an output file.
  PeerProcess receiver(Qorxfer({"receive", "--port", relay.LineA(), "--protocol", "kermit",
                                "--dir", dst.string(), "--quiet"}),
                       dir.Subdir("r").string(), "");
  // G-Kermit waits a second before its first packet: time enough to open the port.
  PeerProcess sender({"gkermit", "-q", "-i", "-P", "-S", "-s", "image.bin"}, src.string(),
                     relay.LineB());
  // The receiver is waited for first, since it runs until G-Kermit's transfer is done.
  EXPECT_EQ(receiver.Wait(30000), 0) << TempDir::Read(dir.Path() / "r" / "peer.log");
  EXPECT_EQ(sender.Wait(10000), 0);
  EXPECT_TRUE(TempDir::Read(dst / "image.bin") == content);
  // With --quiet, even the "received ..." line the first test looks for is left out.
  EXPECT_EQ(TempDir::Read(dir.Path() / "r" / "peer.log"), "");  // quiet
}

// No peer answers, and the short handshake wait with a single retry makes the failure come
// quickly.
TEST(Qorxfer, AFailureEndsWithItsCodeAndANonZeroStatus) {
  TempDir dir;
  PacketRelay relay;  // nobody on the other end
  PeerProcess receiver(Qorxfer({"receive", "--port", relay.LineA(), "--protocol", "kermit",
                                "--dir", dir.Path().string(), "--handshake-wait", "0.2",
                                "--retries", "1"}),
                       dir.Subdir("r").string(), "");
  // Status 1 is the exit for a failed transfer. Misused options give 2, in the last test.
  EXPECT_EQ(receiver.Wait(10000), 1);
  const std::string said = TempDir::Read(dir.Path() / "r" / "peer.log");
  EXPECT_NE(said.find("error -6007: "), std::string::npos) << said;
}

// Each subcommand gets its own options, also when the command line names one
// and only that one is set up.
TEST(Qorxfer, EachSubcommandKnowsItsOwnOptionsAndNotTheOthers) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> printed;  // on standard output or standard error
  };
  // --dir belongs to receive, and --upcase-names is given to receive. Each is refused with status
  // 2, and the refused option is named.
  const std::vector<Case> cases = {
      {{"--help"}, 0, {"send", "receive"}},
      {{"send", "--help"}, 0, {"--include-directory", "--packet-length", "--eof-timeout"}},
      {{"receive", "--help"}, 0, {"--on-exists", "--dir", "--packet-length"}},
      {{"send", "--port", "/dev/null", "--protocol", "kermit", "--dir", ".", "f"},
       2,
       {"not expected: --dir"}},
      {{"receive", "--port", "/dev/null", "--protocol", "kermit", "--dir", ".", "--upcase-names"},
       2,
       {"not expected: --upcase-names"}},
  };
  // Each case gets a fresh directory, so one case's peer.log cannot leak into the next.
  for (const Case& c : cases) {
    TempDir dir;
    const std::string out = dir.Write("out.txt", "");
    PeerProcess run(Qorxfer(c.args), dir.Path().string(), out);
    const int status = run.Wait(10000);
    // Help text and errors may go to either stream or to peer.log, so all of them are searched
    // together.
    const std::string said = TempDir::Read(out) + TempDir::Read(dir.Path() / "peer.log");
    EXPECT_EQ(status, c.status) << c.args[0] << " " << c.args[1] << ": " << said;
    for (const std::string& text : c.printed) {
      EXPECT_NE(said.find(text), std::string::npos) << c.args[0] << ": " << text;
    }
  }
}

}  // namespace
}  // namespace qor::testing
