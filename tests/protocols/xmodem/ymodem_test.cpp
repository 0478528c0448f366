// Our Ymodem receiver and transmitter against a peer the test plays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "protocols/core/protocol_core.hpp"
#include "protocols/xymodem/xymodem_data.hpp"
#include "tests/protocols/xmodem/lrzsz_peer.hpp"

namespace qor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Port number handed to every Endpoint in this file.
constexpr int kPort = 223;

// Builds block 0 of a batch: text padded with NULs to length, sent as a 128-byte block (type 1) or
// otherwise a 1K block (type 2), so Header("") is the empty header that ends a batch; text must be
// no longer than length.
std::string Header(const std::string& text, std::size_t length = 128) {
  return Block(length == 128 ? 1 : 2, 0, text + std::string(length - text.size(), '\0'), true);
}

// Members initialise in declaration order (dir, dest, line, end), so dest and the endpoint exist
// before the constructor body points the Ymodem receiver at dest and starts it.
struct YReceiver {
  YReceiver() {
    fs::create_directories(dest);
    UseProtocol(end, ptYmodem);
    end.Protocol().SetDestinationDirectory(dest.string());
    end.Protocol().StartReceive();
  }
  // Writes bytes to the line and returns the next n bytes, pumping the endpoint while it waits.
  std::string Say(const std::string& bytes, std::size_t n = 1) {
    line.Write(bytes);
    return ReadPumping(line, n);
  }

  TempDir dir;
  fs::path dest = dir.Path() / "in";
  PtyPair line;
  Endpoint end{line.Path(), kPort};
};

TEST(Receive, AFileIsCutToItsSizeAndDatedAndAnEmptyHeaderEndsTheBatch) {
  YReceiver r;
  EXPECT_EQ(ReadPumping(r.line, 1), "C");
  // Size 300, modification time in octal (13727410000 is 1600000000), mode 100644; the receiver
  // acknowledges, then sends "C" to ask for data.
  EXPECT_EQ(r.Say(Header("data.bin\0"
                         "300 13727410000 100644"s),
                  2),
            kAck + "C");
  const std::string content = RandomBytes(300, 1);
  // A 1K block holding 300 bytes and 724 of padding (1024 - 300); the header's size is what trims
  // the padding off.
  EXPECT_EQ(r.Say(Block(2, 1, content + std::string(724, '\x1a'), true)), kAck);
  // The first EOT is answered with NAK and only a repeated one is acknowledged.
  EXPECT_EQ(r.Say(kEot), kNak);
  EXPECT_EQ(r.Say(kEot), kAck);
  EXPECT_EQ(ReadPumping(r.line, 1), "C");
  // Only the first 117 bytes decide: what follows them is not looked at.
  std::string end(128, '\0');
  end[125] = 'x';
  EXPECT_EQ(r.Say(Block(1, 0, end, true)), kAck);
  ASSERT_TRUE(r.end.WaitFinished(3000));
  EXPECT_EQ(r.end.finish_code, 0);
  const fs::path stored = r.dest / "data.bin";
  EXPECT_TRUE(TempDir::Read(stored) == content);
  struct stat st {};
  ASSERT_EQ(::stat(stored.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1600000000);  // the machine's local time is UTC
}

TEST(Receive, ANameIsKeptInsideTheDestination) {
  YReceiver r;
  EXPECT_EQ(ReadPumping(r.line, 1), "C");
  // Only the last part of the name is kept, so the file lands in dest as up.bin, checked below.
  EXPECT_EQ(r.Say(Header("../../up.bin\0"
                         "5"s),
                  2),
            kAck + "C");
  EXPECT_EQ(r.Say(Block(1, 1, "hello" + std::string(123, '\x1a'), true)), kAck);
  // Both EOTs in one write still get NAK, then ACK.
  EXPECT_EQ(r.Say(kEot + kEot, 2), kNak + kAck);
  EXPECT_EQ(ReadPumping(r.line, 1), "C");
  EXPECT_EQ(r.Say(Header("")), kAck);
  ASSERT_TRUE(r.end.WaitFinished(3000));
  EXPECT_EQ(TempDir::Read(r.dest / "up.bin"), "hello");
  EXPECT_FALSE(fs::exists(r.dir.Path() / "up.bin"));
}

TEST(Receive, ARefusedNameEndsTheBatchAndLeavesWhatIsThere) {
  YReceiver r;
  // With directories honoured, "../keep.bin" resolves outside dest, so the receiver acknowledges
  // the header, then cancels instead of writing.
  r.end.Protocol().SetHonorDirectory(true);
  const fs::path outside = r.dir.Path() / "keep.bin";
  std::ofstream(outside) << "mine";
  EXPECT_EQ(ReadPumping(r.line, 1), "C");
  EXPECT_EQ(r.Say(Header("../keep.bin\0"
                         "5"s),
                  1 + kCancelSequence.size()),
            kAck + kCancelSequence);
  ASSERT_TRUE(r.end.WaitFinished(3000));
  EXPECT_EQ(r.end.finish_code, -6011);
  EXPECT_EQ(TempDir::Read(outside), "mine");
}

TEST(Transmit, AHeaderNamesEachFileAndAnEmptyOneEndsTheBatch) {
  TempDir dir;
  const std::string content = RandomBytes(1500, 2);
  const std::string path = dir.Write("Report.DAT", content);
  // Sets both access and modification time so the header must carry 013727410000.
  struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  PtyPair line;
  Endpoint end(line.Path(), kPort);
  UseProtocol(end, ptYmodem);
  bool offered = false;
  // Offers the file on the first call and an empty name afterwards, which ends the batch.
  end.Protocol().OnProtocolNextFile = [&](TQorCustomProtocol&, std::string& name) {
    name = offered ? "" : path;
    offered = true;
  };
  end.Protocol().StartTransmit();
  line.Write("C");
  // 133 bytes is a 128-byte block with five bytes of framing; the name is sent in lower case and
  // no mode follows the time.
  EXPECT_EQ(ReadPumping(line, 133), Header("report.dat\0"
                                           "1500 013727410000"s));
  line.Write(kAck + "C");
  EXPECT_EQ(ReadPumping(line, 1029), Block(2, 1, content.substr(0, 1024), true));
  // The tail goes in short blocks, as the Xmodem-1K sender sends it.
  for (std::uint8_t n = 2; n <= 5; ++n) {
    line.Write(kAck);
    const std::string part = content.substr(1024 + (n - 2) * 128, 128);
    EXPECT_EQ(ReadPumping(line, 133), Block(1, n, part + std::string(128 - part.size(), '\x1a'), true));
  }
  line.Write(kAck);
  // A single EOT is sent here; ACK with "C" then asks for the next header.
  EXPECT_EQ(ReadPumping(line, 1), kEot);
  line.Write(kAck + "C");
  EXPECT_EQ(ReadPumping(line, 133), Header(""));
  ASSERT_TRUE(end.WaitFinished(3000));
  EXPECT_EQ(end.finish_code, 0);
  EXPECT_EQ(end.logs, (std::vector<std::uint16_t>{lfTransmitStart, lfTransmitOk}));
}

TEST(Transmit, ACancelEndsTheBatchWithoutAnEmptyHeader) {
  TempDir dir;
  const std::string path = dir.Write("a.bin", RandomBytes(5000, 3));
  PtyPair line;
  Endpoint end(line.Path(), kPort);
  UseProtocol(end, ptYmodem);
  end.Protocol().OnProtocolNextFile = [&](TQorCustomProtocol&, std::string& name) { name = path; };
  end.Protocol().StartTransmit();
  line.Write("C");
  EXPECT_EQ(ReadPumping(line, 133).size(), 133u);
  line.Write(kAck + "C");
  EXPECT_EQ(ReadPumping(line, 1029).size(), 1029u);
  // Cancelling after the first data block must put only the cancel sequence on the line within 500
  // ms, with no empty header.
  end.Protocol().CancelTransfer();
  EXPECT_EQ(ReadPumping(line, 100, 500), kCancelSequence);
  ASSERT_TRUE(end.WaitFinished(3000));
  EXPECT_EQ(end.finish_code, -6005);
  EXPECT_EQ(end.logs, (std::vector<std::uint16_t>{lfTransmitStart, lfTransmitFail}));
}

}  // namespace
}  // namespace qor::testing
