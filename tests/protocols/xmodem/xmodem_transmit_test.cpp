// Our Xmodem transmitter against a receiver the test plays byte by byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "protocols/xymodem/xymodem_data.hpp"
#include "tests/protocols/xmodem/lrzsz_peer.hpp"

namespace qor::testing {
namespace {

constexpr int kPort = 222;

// Fills a short last block with 0x1a bytes up to length; length must be at least part.size(). For
// example, 92 bytes get 36 pad bytes, making 128.
std::string Padded(const std::string& part, std::size_t length) {
  return part + std::string(length - part.size(), '\x1a');
}

// The test plays the receiver on the pty and the protocol sends sent.bin. The members are built in
// declaration order, so line exists before end takes its path.
struct Sender {
  Sender(TProtocolType type, const std::string& content) {
    UseProtocol(end, type);
    end.Protocol().SetFileName(dir.Write("sent.bin", content));
  }
  void Start() { end.Protocol().StartTransmit(); }
  // Sends bytes and reads the answer of n bytes.
  std::string Say(const std::string& bytes, std::size_t n, int ms = 5000) {
    line.Write(bytes);
    return ReadPumping(line, n, ms);
  }

  TempDir dir;
  PtyPair line;
  Endpoint end{line.Path(), kPort};
};

TEST(Transmit, A1KSenderAskedWithNakKeepsItsBlocksAndUsesTheChecksum) {
  const std::string content = RandomBytes(1500, 1);
  Sender s(ptXmodem1K, content);
  s.Start();
  // A NAK handshake means checksum mode. The first block still carries 1024 bytes: 1028 is 1024
  // data bytes plus three header bytes and one checksum byte.
  EXPECT_EQ(s.Say(kNak, 1028), Block(2, 1, content.substr(0, 1024), false));
  // Only the running data's type drops to plain Xmodem.
  EXPECT_EQ(Locked(s.end, [](TProtocolData& d) { return d.ProtocolType; }), ptXmodem);
  EXPECT_EQ(s.end.Protocol().ProtocolType(), ptXmodem1K);  // the component's choice stays
  // The 476 bytes left go in short blocks, the last padded to 128 bytes.
  EXPECT_EQ(s.Say(kAck, 132), Block(1, 2, content.substr(1024, 128), false));
  // The offsets run 1024, 1152, 1280, 1408. The 92 bytes left at 1408 make the padded last block.
  EXPECT_EQ(s.Say(kAck, 132), Block(1, 3, content.substr(1152, 128), false));
  EXPECT_EQ(s.Say(kAck, 132), Block(1, 4, content.substr(1280, 128), false));
  EXPECT_EQ(s.Say(kAck, 132), Block(1, 5, Padded(content.substr(1408), 128), false));
  // The ACK of the last block brings the EOT, and the ACK of the EOT ends the file with nothing
  // more sent.
  EXPECT_EQ(s.Say(kAck, 1), kEot);
  EXPECT_EQ(s.Say(kAck, 0), "");
  ASSERT_TRUE(s.end.WaitFinished(3000));
  EXPECT_EQ(s.end.finish_code, 0);
}

TEST(Transmit, RefusedLongBlocksFallBackToShortOnes) {
  const std::string content = RandomBytes(2000, 2);
  Sender s(ptXmodem1K, content);
  s.Start();
  const std::string first = Block(2, 1, content.substr(0, 1024), true);
  // The 'C' handshake selects CRC, so the long block is 1024 data bytes plus five bytes of framing
  // and CRC.
  EXPECT_EQ(s.Say("C", first.size()), first);
  // Each NAK brings the block again until the errors pass the maximum (5).
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.Say(kNak, first.size()), first) << i;
  // The sixth NAK makes the sender go back to block 1 as 128 bytes, which is 133 bytes with CRC.
  EXPECT_EQ(s.Say(kNak, 133), Block(1, 1, content.substr(0, 128), true));
  EXPECT_EQ(s.Say(kAck, 133), Block(1, 2, content.substr(128, 128), true));
  // Each of the six NAKs of the long block counted as one error.
  EXPECT_EQ(Locked(s.end, [](TProtocolData& d) { return d.TotalErrors; }), 6);
  // The fallback transfer could go on, so the test ends it itself and expects the cancel sequence.
  s.end.Protocol().CancelTransfer();
  EXPECT_EQ(ReadPumping(s.line, kCancelSequence.size()), kCancelSequence);
  ASSERT_TRUE(s.end.WaitFinished(3000));
  EXPECT_EQ(s.end.finish_code, -6005);
}

// XmodemCRC has no shorter block to fall back to, so the sixth NAK ends the transfer with -6008.
TEST(Transmit, RefusedShortBlocksEndTheTransfer) {
  const std::string content = RandomBytes(300, 3);
  Sender s(ptXmodemCRC, content);
  s.Start();
  const std::string first = Block(1, 1, content.substr(0, 128), true);
  EXPECT_EQ(s.Say("C", first.size()), first);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.Say(kNak, first.size()), first) << i;
  EXPECT_EQ(s.Say(kNak, kCancelSequence.size()), kCancelSequence);
  ASSERT_TRUE(s.end.WaitFinished(3000));
  EXPECT_EQ(s.end.finish_code, -6008);
}

TEST(Transmit, ABlockLostOnTheWayGoesAgain) {
  // 256 bytes make exactly two 128-byte blocks, with no padding.
  const std::string content = RandomBytes(256, 4);
  Sender s(ptXmodemCRC, content);
  s.Start();
  const std::string first = Block(1, 1, content.substr(0, 128), true);
  const std::string second = Block(1, 2, content.substr(128), true);
  EXPECT_EQ(s.Say("C", first.size()), first);
  EXPECT_EQ(s.Say(kAck, second.size()), second);
  // The receiver heard only noise and timed out; then its answer is lost too.
  EXPECT_EQ(s.Say(kNak, second.size()), second);
  // Nothing is written, and after its block wait the sender sends the second block again by
  // itself.
  EXPECT_EQ(ReadPumping(s.line, second.size(), 3000), second);
  EXPECT_EQ(s.Say(kAck, 1), kEot);
  // The EOT is refused once.
  EXPECT_EQ(s.Say(kNak, 1), kEot);
  // The second EOT is acknowledged without reading anything further.
  s.line.Write(kAck);
  ASSERT_TRUE(s.end.WaitFinished(3000));
  EXPECT_EQ(s.end.finish_code, 0);
  EXPECT_EQ(s.end.Protocol().TotalErrors(), 2);
}

TEST(Transmit, AReceiverThatCancelsEndsIt) {
  Sender s(ptXmodemCRC, RandomBytes(1000, 5));
  s.Start();
  // 133 bytes is one 128-byte CRC block.
  EXPECT_EQ(s.Say("C", 133).size(), 133u);
  // Two CANs are enough to end this sender, with -6005.
  s.line.Write(kCan + kCan);
  ASSERT_TRUE(s.end.WaitFinished(3000));
  EXPECT_EQ(s.end.finish_code, -6005);
}

TEST(Transmit, AStreamGoesOutWithoutWaitingForAcknowledges) {
  const std::string content = RandomBytes(5000, 6);
  Sender s(ptXmodem1KG, content);
  s.Start();
  std::string expected;
  std::size_t at = 0;
  std::uint8_t n = 1;
  // 5000 bytes give four 1024-byte blocks (4096). The 904 left go in eight short blocks, the last
  // holding 8 bytes padded to 128.
  for (; content.size() - at >= 1024; at += 1024) expected += Block(2, n++, content.substr(at, 1024), true);
  for (; at < content.size(); at += 128) {
    expected += Block(1, n++, Padded(content.substr(at, 128), 128), true);
  }
  // After one 'G', every block and the EOT arrive unasked, so they are read in one go.
  EXPECT_TRUE(s.Say("G", expected.size() + 1) == expected + kEot);
  s.line.Write(kAck);
  ASSERT_TRUE(s.end.WaitFinished(3000));
  EXPECT_EQ(s.end.finish_code, 0);
}

TEST(Transmit, AReceiverThatFallsSilentEndsIt) {
  // Unanswered blocks count as errors: the sender does not resend for ever.
  Sender s(ptXmodemCRC, RandomBytes(100, 7));
  // A two-second block wait keeps the six unanswered sends inside the 5000 ms limit.
  s.end.Protocol().SetXYmodemBlockWait(2);
  s.Start();
  s.line.Write("C");
  ASSERT_TRUE(s.end.WaitFinished(5000));
  EXPECT_EQ(s.end.finish_code, -6008);
  EXPECT_EQ(s.end.Protocol().TotalErrors(), 6);
  // Should the receiver come back, it hears that the sender has given up.
  const std::string said = ReadUntilQuiet(s.line, 300);
  // Whatever came before it, the sender's last words are the cancel sequence.
  EXPECT_EQ(said.substr(said.size() - kCancelSequence.size()), kCancelSequence);
}

TEST(Transmit, NobodyAnsweringTheHandshakeIsAFatalTimeout) {
  Sender s(ptXmodemCRC, "x");
  // No one writes to the line. Three handshake tries with short waits end in -6006 within 3000 ms.
  s.end.Protocol().SetHandshakeWait(1);
  s.end.Protocol().SetHandshakeRetry(3);
  s.Start();
  ASSERT_TRUE(s.end.WaitFinished(3000));
  EXPECT_EQ(s.end.finish_code, -6006);
}

}  // namespace
}  // namespace qor::testing
