// The files qorxfer writes beside a transfer (trace, dispatch log, history):
// a failure to write them is reported once, with the file's name, and is no
// success; it never ends the program with an abort.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/protocols/kermit/peer_process.hpp"
#include "tests/protocols/kermit/temp_dir.hpp"
#include "tests/protocols/kermit_receive/qorxfer_command.hpp"
#include "tests/device/pty_pair.hpp"
#include "tools/linesim/line_simulator.hpp"

namespace qor::testing {
namespace {

namespace fs = std::filesystem;

// Writes text into one end of the line, as a sender would.
void SendInto(const std::string& end, const std::string& text) {
  const int fd = ::open(end.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0) << end;
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

TEST(QorxferRecords, AFileThatCannotBeWrittenAtTheEndIsReportedByName) {
  TempDir dir;
  const fs::path out = dir.Subdir("out");
  const fs::path records = dir.Subdir("records");
  const std::string trace = (records / "line.trc").string();
  const std::string history = (records / "xfer.his").string();
  tools::LineSimulator line;
  PeerProcess us(Qorxfer({"receive", "--port", line.EndA(), "--protocol", "ascii", "--dir",
                          out.string(), "--eof-timeout", "0.5", "--trace", trace, "--history",
                          history, "text.txt"}),
                 dir.Path().string(), "");
  const fs::path said = dir.Path() / "peer.log";
  ASSERT_TRUE(WaitUntil([&] { return TempDir::Read(said).find("receiving") != std::string::npos; },
                        10000))
      << TempDir::Read(said);
  // The directory goes while the transfer runs: the history's last line and
  // the trace written at the close find no place.
  fs::remove_all(records);
  SendInto(line.EndB(), "some text\r\n");
  EXPECT_EQ(us.Wait(15000), 1) << TempDir::Read(said);
  const std::string text = TempDir::Read(said);
  EXPECT_NE(text.find("history file " + history), std::string::npos) << text;
  EXPECT_NE(text.find("trace file " + trace), std::string::npos) << text;
  EXPECT_EQ(text.find("Exception"), std::string::npos) << text;
  EXPECT_EQ(TempDir::Read(out / "text.txt"), "some text\r\n");
}

}  // namespace
}  // namespace qor::testing
