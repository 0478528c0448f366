// The transmitter against receivers played by the test on a pseudo-terminal:
// a strict boot-loader receiver, a silent one, and scripted answers for the
// window, negative-acknowledge and error paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/device/pty_pair.hpp"
#include "tests/protocols/kermit/line_receiver.hpp"
#include "tests/protocols/kermit/temp_dir.hpp"
#include "tests/protocols/kermit/uploader.hpp"
#include "tests/protocols/kermit/wire_packets.hpp"

namespace qor::testing {
namespace {

struct Result {
  std::int32_t finish = 1;
  std::vector<std::int32_t> errors;
  std::vector<WirePacket> packets;  // what the receiver got, in order
};

// Sends content to a receiver answering through answer.
Result Transfer(const std::string& content, const LineReceiver::Answer& answer,
                const std::function<void(Uploader&)>& configure, int timeout_ms = 20000) {
  TempDir dir;
  const std::string file = dir.Write("image.bin", content);
  PtyPair line;
  LineReceiver receiver(line.Peer(), answer);
  Result r;
  {
    Uploader up(line.Path());
    configure(up);
    up.Send({file});
    EXPECT_TRUE(up.WaitFinished(timeout_ms));
    r.finish = up.FinishCode();
    r.errors = up.Errors();
  }
  // A transfer's last packet ends the batch or says why it failed; it may
  // still be on its way to the receiver's thread.
  WaitUntil(
      [&] {
        const auto packets = receiver.Packets();
        return !packets.empty() && (packets.back().type == 'B' || packets.back().type == 'E');
      },
      2000);
  r.packets = receiver.Packets();
  return r;
}

void Wizard(Uploader& up) { up.WizardSettings(); }

std::string Types(const std::vector<WirePacket>& packets) {
  std::string s;
  for (const WirePacket& p : packets) s += p.type;
  return s;
}

// Acknowledges everything; the Send-Init with params.
LineReceiver::Answer AckAll(const std::string& params = "~% @-#N1 ") {
  return [params](const WirePacket& p) {
    return Packet1('Y', p.seq, p.type == 'S' ? params : "");
  };
}

TEST(KermitTransmit, BootLoaderReceivesTheWizardsUpload) {
  BootLoader boot;
  const std::string content = RandomBytes(6000, 31) + std::string(300, '~') + "###";
  const Result r = Transfer(content, std::ref(boot), Wizard);
  EXPECT_EQ(r.finish, 0);
  EXPECT_TRUE(boot.violations.empty()) << boot.violations.front();
  EXPECT_TRUE(boot.done);
  EXPECT_EQ(boot.name, "IMAGE.BIN");
  EXPECT_TRUE(boot.data == content);
}

TEST(KermitTransmit, BootLoaderRefusingOurCheckTypeAndLongPackets) {
  // Long packets ask for check type 2; the boot loader answers "1" and
  // offers no long packets, so both sides use type 1 and normal packets.
  BootLoader boot;
  const std::string content = RandomBytes(3000, 32);
  const Result r = Transfer(content, std::ref(boot), [](Uploader& up) {
    up.WizardSettings();
    SetKermitMaxLongLen(up.Data(), 1024);
    SetKermitMaxWindows(up.Data(), 8);
  });
  EXPECT_EQ(r.finish, 0);
  EXPECT_TRUE(boot.violations.empty()) << boot.violations.front();
  EXPECT_TRUE(boot.data == content);
}

TEST(KermitTransmit, ReceiverThatNeverAnswers) {
  const Result r = Transfer("data", [](const WirePacket&) { return std::string(); },
                            [](Uploader& up) {
                              up.WizardSettings();
                              up.Data().HandshakeWait = 4;
                            });
  EXPECT_EQ(r.finish, -6007);
  EXPECT_EQ(r.errors, std::vector<std::int32_t>{-6007});
  // Sent at 0 and after each of the first five time-outs: each costs two
  // errors. Then the receiver is told that we give up.
  EXPECT_EQ(Types(r.packets), "SSSSSSE");
}

// The first Send-Init has a short time-out of its own: one lost (a receiver
// not listening yet) costs half a second, not the handshake wait.
TEST(KermitTransmit, ALostFirstSendInitIsSentAgainWithinASecond) {
  int inits = 0;
  TempDir dir;
  const std::string file = dir.Write("image.bin", "abc");
  PtyPair line;
  LineReceiver receiver(line.Peer(), [&inits](const WirePacket& p) {
    if (p.type == 'S' && inits++ == 0) return std::string();
    return AckAll()(p);
  });
  Uploader up(line.Path());
  up.WizardSettings();
  up.Data().HandshakeWait = 1092;  // the wizard's: a minute
  up.Send({file});
  // Far below the handshake wait, far above the short first time-out.
  ASSERT_TRUE(up.WaitFinished(5000));
  EXPECT_EQ(up.FinishCode(), 0);
  EXPECT_EQ(Types(receiver.Packets()).substr(0, 3), "SSF");
  // What the recovery weighs before it flashes: S S F D Z B, one of them again.
  EXPECT_EQ(KermitPacketsSent(up.Data()), 6);
  EXPECT_EQ(KermitPacketsResent(up.Data()), 1);
}

// Before its first packet the transmitter lets a peer that is still talking
// finish, and waits no longer than two seconds for one that never does.
TEST(KermitTransmit, TheFirstPacketWaitsForAQuietLine) {
  struct Case {
    const char* what;
    int talk_ms;          // the peer prints a line every 20 ms this long
    bool sent_while_talking;
  };
  for (const Case& c : {Case{"a peer that stops talking", 500, false},
                        Case{"a peer that never stops", 6000, true}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = dir.Write("image.bin", "abc");
    PtyPair line;
    LineReceiver receiver(line.Peer(), AckAll());
    Uploader up(line.Path());
    up.WizardSettings();
    // Ten times the pause between two lines: a loaded machine does not
    // stretch a pause that far.
    SetKermitQuietStart(up.Data(), 200);
    up.Send({file});
    const auto talk_end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(c.talk_ms);
    bool sent_while_talking = false;
    while (std::chrono::steady_clock::now() < talk_end && !sent_while_talking) {
      line.Write("Ready for Kermit download...\r\n");
      up.Pump(20);
      sent_while_talking = !receiver.Packets().empty();
    }
    EXPECT_EQ(sent_while_talking, c.sent_while_talking);
    ASSERT_TRUE(up.WaitFinished(10000));
    EXPECT_EQ(up.FinishCode(), 0);
    EXPECT_EQ(Types(receiver.Packets()), "SFDZB");
  }
}

TEST(KermitTransmit, EmptyFile) {
  const Result r = Transfer("", AckAll(), Wizard);
  EXPECT_EQ(r.finish, 0);
  ASSERT_EQ(Types(r.packets), "SFZB");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.packets[static_cast<std::size_t>(i)].seq, i);
}

TEST(KermitTransmit, OneByteFileIsOneShortDataPacket) {
  const Result r = Transfer("\x05", AckAll(), Wizard);
  EXPECT_EQ(r.finish, 0);
  ASSERT_EQ(Types(r.packets), "SFDZB");
  EXPECT_EQ(FieldOf(r.packets[2], 1), "#E");
}

TEST(KermitTransmit, FileHeaderAcknowledgedWithTheWrongSequenceIsSentAgain) {
  int headers = 0;
  const Result r = Transfer("abc",
                            [&headers](const WirePacket& p) {
                              if (p.type == 'F' && headers++ == 0) return Packet1('Y', 9, "");
                              return AckAll()(p);
                            },
                            Wizard);
  EXPECT_EQ(r.finish, 0);
  EXPECT_EQ(Types(r.packets), "SFFDZB");
}

TEST(KermitTransmit, NakOfThePacketAfterTheNewestAcknowledgesIt) {
  const Result r = Transfer("abc",
                            [](const WirePacket& p) {
                              if (p.type == 'D') return Packet1('N', (p.seq + 1) & 63, "");
                              return AckAll()(p);
                            },
                            Wizard);
  EXPECT_EQ(r.finish, 0);
  EXPECT_EQ(Types(r.packets), "SFDZB");
}

TEST(KermitTransmit, WindowOfFourAndANakForTheSecond) {
  // Holds the answers until four data packets are out, then acknowledges all
  // but the second, which it refuses once.
  std::vector<int> held;
  bool refused = false;
  const Result r = Transfer(
      std::string(600, 'w') + RandomBytes(400, 33),
      [&](const WirePacket& p) -> std::string {
        if (p.type == 'S') return Packet1('Y', 0, "~% @-#N1 $$");  // windows, 4 of them
        if (p.type != 'D') return Packet1('Y', p.seq, "");
        if (refused) return Packet1('Y', p.seq, "");
        held.push_back(p.seq);
        if (held.size() < 4) return "";
        refused = true;
        std::string answers;
        for (std::size_t i = 0; i < held.size(); ++i) {
          answers += Packet1(i == 1 ? 'N' : 'Y', held[i], "");
        }
        return answers;
      },
      [](Uploader& up) {
        up.WizardSettings();
        SetKermitMaxWindows(up.Data(), 4);
      });
  EXPECT_EQ(r.finish, 0);
  std::vector<int> data_seqs;
  for (const WirePacket& p : r.packets) {
    if (p.type == 'D') data_seqs.push_back(p.seq);
  }
  ASSERT_GE(data_seqs.size(), 6u);
  EXPECT_EQ(std::vector<int>(data_seqs.begin(), data_seqs.begin() + 4),
            (std::vector<int>{2, 3, 4, 5}));
  // Only the refused one went out twice.
  for (const int seq : data_seqs) {
    EXPECT_EQ(std::count(data_seqs.begin(), data_seqs.end(), seq), seq == 3 ? 2 : 1) << seq;
  }
}

TEST(KermitTransmit, NoiseLongerThanTheInputBufferBeforeAReply) {
  const Result r = Transfer("abc",
                            [](const WirePacket& p) {
                              if (p.type != 'F') return AckAll()(p);
                              return std::string(10000, 'x') + Packet1('Y', p.seq, "");
                            },
                            Wizard);
  EXPECT_EQ(r.finish, 0);
  EXPECT_EQ(Types(r.packets), "SFDZB");
}

TEST(KermitTransmit, APortFailureEndsTheTransferWithItsCode) {
  // A long packet cannot fit an output buffer of 256 bytes: -3006.
  const Result r = Transfer(RandomBytes(3000, 36), AckAll("~% @-#N1 \" *j"), [](Uploader& up) {
    up.WizardSettings();
    SetKermitMaxLongLen(up.Data(), 1024);
    up.Port().SetOpen(false);
    up.Port().SetOutSize(256);
    up.Port().SetOpen(true);
  });
  EXPECT_EQ(r.finish, -3006);
  EXPECT_EQ(r.errors, std::vector<std::int32_t>{-3006});
  EXPECT_EQ(Types(r.packets), "SF");
}

TEST(KermitTransmit, ReceiversErrorPacketFailsTheTransfer) {
  const Result r = Transfer("abc",
                            [](const WirePacket& p) {
                              if (p.type == 'F') return Packet1('E', p.seq, "Disk full");
                              return AckAll()(p);
                            },
                            Wizard);
  EXPECT_EQ(r.finish, -6016);
  EXPECT_EQ(Types(r.packets), "SF");
}

TEST(KermitTransmit, ReceiverCancelsInItsAcknowledge) {
  const Result r = Transfer(RandomBytes(2000, 34),
                            [](const WirePacket& p) {
                              return Packet1('Y', p.seq, p.type == 'D' ? "X" : p.type == 'S' ? "~% @-#N1 " : "");
                            },
                            Wizard);
  EXPECT_EQ(r.finish, -6005);
}

TEST(KermitTransmit, ANakForEveryDataPacketEndsAfterTheRetries) {
  const Result r = Transfer("abc",
                            [](const WirePacket& p) {
                              if (p.type == 'D') return Packet1('N', p.seq, "");
                              return AckAll()(p);
                            },
                            Wizard);
  EXPECT_EQ(r.finish, -6007);
  EXPECT_EQ(r.errors, std::vector<std::int32_t>{-6007});
  // Giving up, it tells the receiver, which need not wait out its own retries.
  ASSERT_FALSE(r.packets.empty());
  EXPECT_EQ(r.packets.back().type, 'E');
  EXPECT_EQ(FieldOf(r.packets.back(), 1), "Unrecoverable event during protocol");
}

// A cancel while the receiver still owes the reply to a data packet waits a
// third of a second at most for it (not the 5 s time-out): then the discard,
// numbered as the receiver expects next, and, once that is answered, an
// error packet that ends the receiver's session (a discard alone leaves
// C-Kermit waiting for more).
TEST(KermitTransmit, CancelTellsTheReceiverAtOnce) {
  TempDir dir;
  const std::string file = dir.Write("image.bin", RandomBytes(5000, 35));
  PtyPair line;
  LineReceiver receiver(line.Peer(), [](const WirePacket& p) {
    return p.type == 'D' ? std::string() : AckAll()(p);
  });
  Uploader up(line.Path());
  up.WizardSettings();
  up.Send({file});
  // A loaded machine (sanitizers, tests side by side) may take seconds to
  // get there; the state itself lasts the whole time-out.
  ASSERT_TRUE(WaitUntil(
      [&] {
        up.Pump(5);
        return Types(receiver.Packets()) == "SFD";
      },
      20000))
      << "packets seen: " << Types(receiver.Packets());
  up.Cancel();
  // Nothing to wait for: the time-out (5 s) is far behind this deadline.
  ASSERT_TRUE(up.WaitFinished(2000));
  EXPECT_EQ(up.FinishCode(), -6005);
  EXPECT_TRUE(WaitUntil([&] { return receiver.Packets().size() >= 5; }));
  const auto packets = receiver.Packets();
  ASSERT_EQ(Types(packets), "SFDZE");
  EXPECT_EQ(packets[3].seq, 3);
  EXPECT_EQ(FieldOf(packets[3], 1), "D");
  EXPECT_EQ(packets[4].seq, 4);
  EXPECT_EQ(FieldOf(packets[4], 1), "Transfer cancelled");
}

}  // namespace
}  // namespace qor::testing
