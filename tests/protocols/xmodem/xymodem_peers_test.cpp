// qorxfer with Xmodem and Ymodem against lrzsz (and against noise) across
// the simulated line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/protocols/kermit/temp_dir.hpp"
#include "tests/reliability/transfer_run.hpp"

namespace qor::testing {
namespace {

TransferSetup Across(const TransferProgram& program, bool we_send, const std::string& content) {
  return CleanLineSetup(program, we_send ? End::Ours : End::Peer, content);
}

// rx knows no length: it stores the padding of the last block. A tail of
// fewer than 1024 bytes goes in 128-byte blocks, so at most 127 bytes of
// padding follow the file (a 1-byte file was 1024 bytes at rx).
TEST(XmodemPeers, TheTailOfA1KSendGoesInShortBlocks) {
  struct Case {
    std::size_t size;
    std::size_t stored;
  };
  for (const Case c : {Case{1, 128}, Case{127, 128}, Case{1025, 1152}, Case{2048, 2048}}) {
    SCOPED_TRACE(c.size);
    const std::string content = RandomBytes(c.size, 38);
    const TransferResult r = RunTransfer(Across(TransferProgramNamed("xmodem1k"), true, content));
    EXPECT_TRUE(r.Succeeded()) << r.our_error;
    EXPECT_EQ(r.received.size(), c.stored);
    EXPECT_EQ(r.received.substr(0, c.size), content);
    EXPECT_EQ(r.received.substr(c.size), std::string(c.stored - c.size, '\x1a'));
  }
}

// sx -k answers a "G" with block 1 and waits for its ACK. Our G receiver
// once kept that block, gave up after 5 s without a word, and left sx
// waiting until killed; it now acknowledges from then on.
TEST(XmodemPeers, AStreamingReceiverFallsBackForASenderThatWaits) {
  TransferProgram program = TransferProgramNamed("xmodem1k");
  program.our_options = {"--protocol", "xmodem-1kg"};
  const std::string content = RandomBytes(5000, 39);
  const TransferResult r = RunTransfer(Across(program, false, content));
  EXPECT_TRUE(r.Succeeded()) << r.our_error;
  EXPECT_EQ(r.received.substr(0, content.size()), content);
}

// A 1K block takes 8.6 s at 1200 baud, longer than the block wait (5 s):
// the receiver waited only that long for the whole block, asked for it
// again, and never got one.
TEST(XmodemPeers, ASlowLineCarriesLongBlocks) {
  const std::string content = RandomBytes(2048, 41);
  TransferSetup setup = Across(TransferProgramNamed("xmodem1k"), false, content);
  setup.line.baud = 1200;
  setup.our_extra = {"--baud", "1200"};
  const TransferResult r = RunTransfer(setup);
  EXPECT_TRUE(r.Succeeded()) << r.our_error;
  EXPECT_EQ(r.received, content);
}

// Random bytes at full speed into a Ymodem receiver: it gives up soon, with
// an error, and its memory stays small. It once waited 112 s for a notice
// that a full receive ring never gave, while the bytes piled up (0.4 to
// 1.1 GB).
TEST(YmodemPeers, RandomBytesEndTheReceiveSoonInLittleMemory) {
  for (const char* protocol : {"ymodem", "ymodem-g"}) {
    SCOPED_TRACE(protocol);
    TransferProgram program = TransferProgramNamed("ymodem");
    program.our_options = {"--protocol", protocol};
    program.peer_send = [](const std::string&, const std::string&, const std::string&) {
      // Ends by itself: nobody reads the line once our side has given up.
      return std::vector<std::string>{"timeout", "5", "head", "-c", "100000000", "/dev/urandom"};
    };
    TransferSetup setup = Across(program, false, "");
    setup.line.baud = 0;
    setup.line.latency_ms = 0;
    const TransferResult r = RunTransfer(setup);
    std::printf("%s: gave up after %.1f s holding at most %ld KiB: %s\n", protocol, r.our_seconds,
                r.our_max_rss_kib, r.our_error.c_str());
    EXPECT_FALSE(r.receiver_hung);
    EXPECT_NE(r.receiver_status, 0);
    EXPECT_FALSE(r.our_error.empty());
    EXPECT_LT(r.our_seconds, 30);
    EXPECT_LT(r.our_max_rss_kib, 64 * 1024);
  }
}

}  // namespace
}  // namespace qor::testing
