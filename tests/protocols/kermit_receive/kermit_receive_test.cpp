// The Kermit receiver through the protocol component, with the test playing
// the sender packet by packet: the window, repeats, refusals, names, file
// errors, cancels and the sender's own ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/protocols/kermit_receive/receive_session.hpp"

namespace qor::testing {
namespace {

namespace fs = std::filesystem;

using Logs = std::vector<std::uint16_t>;

// Reads a whole file as bytes.
std::string Read(const fs::path& file) { return TempDir::Read(file); }

// Every file below root, relative to it.
std::vector<std::string> FilesBelow(const fs::path& root) {
  std::vector<std::string> files;
  // Walks every level below root, so a file in the destination shows as "in/NAME".
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
  }
  // Sorted, so comparisons don't depend on directory order.
  std::sort(files.begin(), files.end());
  return files;
}

// One file sent a packet at a time, each answered with an acknowledgement bearing its sequence
// number.
TEST(KermitReceive, StoresTheFileAndAnswersEveryPacket) {
  ReceiveSession s;
  const WirePacket init = s.Begin();
  EXPECT_EQ(Brief(init), "Y0");
  // Our parameters: 80 characters, 8-bit prefixing offered, the sender's
  // check type, repeat prefix agreed, one window, no long packets.
  EXPECT_EQ(FieldOf(init, 1), "p% @-#Y1~ !  ");
  EXPECT_EQ(Brief(s.sender.Exchange(Frame('F', 1, "HELLO.TXT"))), "Y1");
  EXPECT_EQ(Brief(s.sender.Exchange(Frame('D', 2, "abc"))), "Y2");
  EXPECT_EQ(Brief(s.sender.Exchange(Frame('D', 3, "def#M#J~(z"))), "Y3");
  EXPECT_EQ(Brief(s.sender.Exchange(Frame('Z', 4, ""))), "Y4");
  EXPECT_EQ(Brief(s.sender.Exchange(Frame('B', 5, ""))), "Y5");
  ASSERT_TRUE(s.receiver.WaitFinished(3000));
  EXPECT_EQ(s.receiver.finish_code, 0);
  EXPECT_TRUE(s.receiver.errors.empty());
  // The second data field's prefixed characters come out as CR LF and a run of eight z's, as the
  // expected content shows.
  EXPECT_EQ(Read(s.dest / "HELLO.TXT"), "abcdef\r\n" + std::string(8, 'z'));
  EXPECT_EQ(s.receiver.offered, std::vector<std::string>{(s.dest / "HELLO.TXT").string()});
  // Each log code is appended in order, one start and one success for a single file.
  EXPECT_EQ(s.receiver.logs, (Logs{lfReceiveStart, lfReceiveOk}));
  EXPECT_EQ(s.receiver.first_reports, 1);
  EXPECT_EQ(s.receiver.last_reports, 1);
}

// One packet of a script and the answers it must get.
struct Step {
  // Packet type letter, e.g. 'D' for data, 'Z' for end of file.
  char type;
  int seq;
  std::string field;
  // Space-separated briefs such as "N3 Y4", matched by AnswersMatch.
  std::string answers;  // "" for none
  bool damaged = false;  // its block check is wrong
};

// The field comes from Chunk(seq), so RunScript can rebuild the expected file from the stored
// sequence numbers alone.
Step D(int seq, std::string answers) {
  return {'D', seq, ReceiveSession::Chunk(seq), std::move(answers)};
}

struct Script {
  std::string name;
  // Runs before the first packet, e.g. to set the receiver's window count.
  std::function<void(ReceiveSession&)> setup = [](ReceiveSession&) {};
  SenderParams params;
  std::vector<Step> steps;  // after the Send-Init and the file header "F.BIN"
  // Expected finish_code; when nonzero the file contents are not checked.
  std::int32_t finish = 0;
  std::vector<int> stored;  // data packets the file holds, in order
};

// BeginFile sends the Send-Init and the header F.BIN and must get Y1, so every script's steps
// begin at sequence 2.
void RunScript(const Script& script) {
  SCOPED_TRACE(script.name);
  ReceiveSession s;
  if (script.setup) script.setup(s);
  ASSERT_EQ(Brief(s.BeginFile("F.BIN", script.params)), "Y1");
  for (const Step& step : script.steps) {
    SCOPED_TRACE(::testing::Message() << step.type << step.seq);
    // Frames are built with the check type the session agreed on.
    std::string frame = Frame(step.type, step.seq, step.field, s.check);
    // Flips the low bit of the second-to-last character, so the block check no longer matches, as
    // Step.damaged requires.
    if (step.damaged) frame[frame.size() - 2] ^= 1;
    s.sender.Send(frame);
    std::vector<WirePacket> got;
    // One answer per space plus one: "N3 N4 Y5" expects 3, "" expects 0.
    const auto expected = std::count(step.answers.begin(), step.answers.end(), ' ') +
                          (step.answers.empty() ? 0 : 1);
    // An answer that must not come is given a moment to show up.
    while (static_cast<long>(got.size()) < expected || (expected == 0 && got.empty())) {
      // With no answer expected it waits 300 ms for one packet; any packet that arrives makes
      // AnswersMatch fail against "".
      auto p = s.sender.Next(expected == 0 ? 300 : 3000);
      if (!p) break;
      got.push_back(*p);
    }
    EXPECT_TRUE(AnswersMatch(step.answers, got));
  }
  ASSERT_TRUE(s.receiver.WaitFinished(5000));
  EXPECT_EQ(s.receiver.finish_code, script.finish);
  if (script.finish != 0) return;
  std::string expected;
  // Stored packets join in the order listed, which may differ from the order they were sent.
  for (const int seq : script.stored) expected += ReceiveSession::Chunk(seq);
  EXPECT_EQ(Read(s.dest / "F.BIN"), expected);
}

// Sets how many packets the receiver's window may hold.
void Windows(ReceiveSession& s, std::uint32_t n) { s.receiver.Protocol().SetKermitMaxWindows(n); }

TEST(KermitReceive, WindowPlacesEveryPacket) {
  SenderParams four;
  four.windows = 4;
  // The receiver gets four windows and the sender offers four, so both sides agree on a window of
  // four.
  const auto window4 = [](ReceiveSession& s) { Windows(s, 4); };
  // In the first script D4 arrives with 3 missing, so the receiver asks for 3 and acknowledges 4;
  // when D3 comes the file holds 2, 3, 4, 5 in order.
  const Script scripts[] = {
      {"a gap is asked for once and filled by the late packet", window4, four,
       {D(2, "Y2"), D(4, "N3 Y4"), D(3, "Y3"), D(5, "Y5"), {'Z', 6, "", "Y6"}, {'B', 7, "", "Y7"}},
       0, {2, 3, 4, 5}},
      {"two missing packets are asked for in order", window4, four,
       {D(2, "Y2"), D(5, "N3 N4 Y5"), D(4, "Y4"), D(3, "Y3"), {'Z', 6, "", "Y6"},
        {'B', 7, "", "Y7"}},
       0, {2, 3, 4, 5}},
      {"a repeat of the newest is written once", window4, four,
       {D(2, "Y2"), D(3, "Y3"), D(3, "Y3"), {'Z', 4, "", "Y4"}, {'B', 5, "", "Y5"}}, 0, {2, 3}},
      {"a packet behind the window is ignored", window4, four,
       {D(2, "Y2"), D(3, "Y3"), D(4, "Y4"), D(5, "Y5"), D(6, "Y6"), D(2, ""), {'Z', 7, "", "Y7"},
        {'B', 8, "", "Y8"}},
       0, {2, 3, 4, 5, 6}},
      {"sequence numbers wrap at 64", window4, four,
       [] {
         std::vector<Step> steps;
         // Seqs 2 through 69 are masked to six bits, so 64 becomes 0 and 69 becomes 5.
         for (int seq = 2; seq < 70; ++seq) {
           steps.push_back(D(seq & 63, "Y" + std::to_string(seq & 63)));
         }
         // 70 & 63 is 6 and 71 & 63 is 7, matching the answers "Y6" and "Y7".
         steps.push_back({'Z', 70 & 63, "", "Y6"});
         steps.push_back({'B', 71 & 63, "", "Y7"});
         return steps;
       }(),
       0,
       [] {
         std::vector<int> seqs;
         // The stored list uses the same masked numbers, so Chunk(0) through Chunk(5) appear twice
         // in the expected file.
         for (int seq = 2; seq < 70; ++seq) seqs.push_back(seq & 63);
         return seqs;
       }()},
      {"a hole at the end of the file is fatal", window4, four,
       {D(2, "Y2"), D(4, "N3 Y4"), {'Z', 5, "", "E*"}}, -6013, {}},
      {"a sender running past the window is fatal", window4, four,
       {D(2, "Y2"), D(7, "E*")}, -6013, {}},
      {"an end of file past a packet that never came is fatal", window4, four,
       {D(2, "Y2"), {'Z', 4, "", "E*"}}, -6013, {}},
      {"window 1: a repeat replaces the stored copy", {}, {},
       {D(2, "Y2"), D(2, "Y2"), D(3, "Y3"), {'Z', 4, "", "Y4"}, {'B', 5, "", "Y5"}}, 0, {2, 3}},
      {"window 1: an older packet is not written again", {}, {},
       {D(2, "Y2"), D(3, "Y3"), D(2, ""), D(4, "Y4"), {'Z', 5, "", "Y5"}, {'B', 6, "", "Y6"}},
       0, {2, 3, 4}},
      {"window 1: an end of file past a packet that never came is fatal", {}, {},
       {D(2, "Y2"), {'Z', 4, "", "E*"}}, -6013, {}},
      {"window 1: a damaged packet is asked for again", {}, {},
       {D(2, "Y2"), {'D', 3, ReceiveSession::Chunk(3), "N3", true}, D(3, "Y3"), {'Z', 4, "", "Y4"},
        {'B', 5, "", "Y5"}},
       0, {2, 3}},
  };
  // Each script gets its own session and destination.
  for (const Script& script : scripts) RunScript(script);
}

TEST(KermitReceive, RunsOfRepeatedBytesCrossBlockBoundaries) {
  // 2500 equal bytes: runs of 94 and one of 56, in packets of 1880 and 620.
  std::string first;
  std::string second;
  // Twenty groups of "~~=" make 20 runs of 94, or 1880 bytes.
  for (int i = 0; i < 20; ++i) first += "~~=";
  for (int i = 0; i < 6; ++i) second += "~~=";
  // Six full runs make 564 bytes; this shorter run adds 56, giving 620, and 1880 + 620 = 2500.
  second += "~X=";
  ReceiveSession s;
  ASSERT_EQ(Brief(s.BeginFile("RUNS.BIN")), "Y1");
  EXPECT_EQ(Brief(s.sender.Exchange(Frame('D', 2, first))), "Y2");
  EXPECT_EQ(Brief(s.sender.Exchange(Frame('D', 3, second))), "Y3");
  EXPECT_EQ(Brief(s.sender.Exchange(Frame('Z', 4, ""))), "Y4");
  EXPECT_EQ(Brief(s.sender.Exchange(Frame('B', 5, ""))), "Y5");
  ASSERT_TRUE(s.receiver.WaitFinished(3000));
  EXPECT_EQ(s.receiver.finish_code, 0);
  EXPECT_EQ(Read(s.dest / "RUNS.BIN"), std::string(2500, '='));
}

TEST(KermitReceive, ARepeatedSendInitIsAnsweredAgain) {
  // Repeated for each block-check type the sender may ask for.
  for (const char check : {'1', '2', '3'}) {
    SCOPED_TRACE(check);
    ReceiveSession s;
    SenderParams params;
    params.check = check;
    const WirePacket first = s.Begin(params);
    // Our answer was lost: the sender asks again, with check type 1 as always.
    const WirePacket second = s.sender.Exchange(Frame('S', 0, SendInitField(params)));
    EXPECT_EQ(Brief(second), "Y0");
    // The repeated answer must carry the same parameters as the first.
    EXPECT_EQ(FieldOf(second, 1), FieldOf(first, 1));
    // Turns the character '2' into the number 2 for Frame's check argument, so the packets after
    // Send-Init use the agreed check.
    const int c = check - '0';
    EXPECT_EQ(Brief(s.sender.Exchange(Frame('F', 1, "F.BIN", c))), "Y1");
    EXPECT_EQ(Brief(s.sender.Exchange(Frame('D', 2, "data", c))), "Y2");
    EXPECT_EQ(Brief(s.sender.Exchange(Frame('Z', 3, "", c))), "Y3");
    EXPECT_EQ(Brief(s.sender.Exchange(Frame('B', 4, "", c))), "Y4");
    ASSERT_TRUE(s.receiver.WaitFinished(3000));
    EXPECT_EQ(s.receiver.finish_code, 0);
    EXPECT_EQ(Read(s.dest / "F.BIN"), "data");
  }
}

TEST(KermitReceive, RepeatedHeadersAreAnsweredAgain) {
  // Allows two retries; the fourth script sends the header three times, and the third copy is
  // still acknowledged but is followed by an error packet.
  const auto two_retries = [](ReceiveSession& s) { s.receiver.Protocol().SetHandshakeRetry(2); };
  SenderParams crc;
  crc.check = '3';
  // The same header BeginFile already sent, at sequence 1.
  const Step header{'F', 1, "F.BIN", "Y1"};
  const Script scripts[] = {
      {"the file header again", {}, {},
       {D(2, "Y2"), header, D(3, "Y3"), {'Z', 4, "", "Y4"}, {'B', 5, "", "Y5"}}, 0, {2, 3}},
      {"the end of file again", {}, {},
       {D(2, "Y2"), {'Z', 3, "", "Y3"}, {'Z', 3, "", "Y3"}, {'B', 4, "", "Y4"}}, 0, {2}},
      {"with check type 3", {}, crc,
       {D(2, "Y2"), header, {'Z', 3, "", "Y3"}, {'Z', 3, "", "Y3"}, {'B', 4, "", "Y4"}}, 0, {2}},
      {"past the error limit the sender is told", two_retries, {},
       {D(2, "Y2"), header, header, {'F', 1, "F.BIN", "Y1 E*"}}, -6007, {}},
  };
  for (const Script& script : scripts) RunScript(script);
}

TEST(KermitReceive, RefusedFilesEndTheTransferAndTouchNothing) {
  struct Case {
    std::string name;
    std::function<void(ReceiveSession&)> setup;
    std::string sent;
    std::string answer;
    std::int32_t finish;
    Logs logs;
  };
  const Case cases[] = {
      {"the application refuses",
       [](ReceiveSession& s) {
         // Refusing makes the receiver answer the header at once with an end-of-file packet
         // carrying "D".
         s.receiver.on_accept = [](bool& accept, std::string&) { accept = false; };
       },
       "DATA.BIN", "Z1", -6005, {lfReceiveStart, lfReceiveSkip}},
      {"an existing file may not be overwritten",
       [](ReceiveSession& s) { s.receiver.Protocol().SetWriteFailAction(wfWriteFail); }, "DATA.BIN",
       "E*", -6012, {lfReceiveStart, lfReceiveFail}},
  };
  // A name the name rule refuses is skipped while the batch goes on:
  // ReceivedNamesLandInsideTheDestination.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceiveSession s;
    c.setup(s);
    // A file already in the destination and one just outside it must both come through unchanged.
    std::ofstream(s.dest / "DATA.BIN") << "precious";
    std::ofstream(s.dir.Path() / "DATA.BIN") << "outside";
    const WirePacket answer = s.BeginFile(c.sent);
    EXPECT_TRUE(AnswersMatch(c.answer, {answer}));
    const std::string field = FieldOf(answer, 1);
    // An end-of-file answer carries "D"; an error answer carries the receiver's error text.
    EXPECT_EQ(field, answer.type == 'Z' ? "D" : "Error opening or writing file");
    ASSERT_TRUE(s.receiver.WaitFinished(3000));
    EXPECT_EQ(s.receiver.finish_code, c.finish);
    EXPECT_EQ(s.receiver.logs, c.logs);
    EXPECT_EQ(Read(s.dest / "DATA.BIN"), "precious");
    EXPECT_EQ(Read(s.dir.Path() / "DATA.BIN"), "outside");
    // Only the two files written above may exist, so nothing was created anywhere in the
    // directory.
    EXPECT_EQ(FilesBelow(s.dir.Path()), (std::vector<std::string>{"DATA.BIN", "in/DATA.BIN"}));
  }
}

TEST(KermitReceive, ReceivedNamesLandInsideTheDestination) {
  struct Case {
    std::string sent;  // as the header's data field carries it
    bool honor_directory;
    std::string stored;  // below the destination; empty: refused
  };
  // Without honor_directory only the last name component is kept; with it a relative path is kept
  // if it resolves inside the destination, e.g. "sub/../y" becomes "y", and names that climb out
  // or are absolute are refused.
  const Case cases[] = {
      {"../../evil", false, "evil"},
      {"C:\\OUT\\NAME.BIN", false, "NAME.BIN"},
      {"/etc/cron.d/job", false, "job"},
      {"ev#[il", false, "ev_il"},  // an escape character, control-prefixed
      {"sub/z", true, "sub/z"},
      {"sub/../y", true, "y"},
      {"../x", true, ""},
      {"/tmp/x", true, ""},
      {"..", false, ""},
      {"", false, "NONAME"},  // G-Kermit's name for one it cannot encode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.sent + "\"");
    ReceiveSession s;
    s.receiver.Protocol().SetHonorDirectory(c.honor_directory);
    // Gives "sub/z" an existing directory to land in.
    fs::create_directories(s.dest / "sub");
    const WirePacket answer = s.BeginFile(c.sent);
    if (c.stored.empty()) {
      // Refused, and skipped while the batch goes on: the data is answered
      // with "X" (skip this file), the next file is stored, and the refusal
      // ends the transfer as a failure. It used to end the whole transfer
      // at once.
      EXPECT_EQ(Brief(answer), "Y1");
      const WirePacket skip = s.sender.Exchange(Frame('D', 2, "hi"));
      EXPECT_EQ(Brief(skip), "Y2");
      EXPECT_EQ(FieldOf(skip, 1), "X");
      EXPECT_EQ(Brief(s.sender.Exchange(Frame('Z', 3, "D"))), "Y3");
      EXPECT_EQ(Brief(s.sender.Exchange(Frame('F', 4, "NEXT.BIN"))), "Y4");
      EXPECT_EQ(Brief(s.sender.Exchange(Frame('D', 5, "next"))), "Y5");
      EXPECT_EQ(Brief(s.sender.Exchange(Frame('Z', 6, ""))), "Y6");
      EXPECT_EQ(Brief(s.sender.Exchange(Frame('B', 7, ""))), "Y7");
      ASSERT_TRUE(s.receiver.WaitFinished(3000));
      // The batch still stores NEXT.BIN, yet the earlier refusal makes the finish code nonzero.
      EXPECT_EQ(s.receiver.finish_code, -6011);
      EXPECT_EQ(s.receiver.logs,
                (Logs{lfReceiveStart, lfReceiveSkip, lfReceiveStart, lfReceiveOk}));
      EXPECT_EQ(FilesBelow(s.dir.Path()), std::vector<std::string>{"in/NEXT.BIN"});
      continue;
    }
    EXPECT_EQ(Brief(answer), "Y1");
    EXPECT_EQ(Brief(s.sender.Exchange(Frame('D', 2, "hi"))), "Y2");
    EXPECT_EQ(Brief(s.sender.Exchange(Frame('Z', 3, ""))), "Y3");
    EXPECT_EQ(Brief(s.sender.Exchange(Frame('B', 4, ""))), "Y4");
    ASSERT_TRUE(s.receiver.WaitFinished(3000));
    EXPECT_EQ(s.receiver.finish_code, 0);
    EXPECT_EQ(FilesBelow(s.dir.Path()), std::vector<std::string>{"in/" + c.stored});
  }
}

TEST(KermitReceive, AFileThatCannotBeWrittenStopsTheSender) {
  // Twenty runs of 94 bytes per packet: one packet fails when the file is
  // closed, twelve (22560 bytes) while the data still comes.
  std::string field;
  // Each "~~x" is a run of 94 bytes, so a packet carries 1880 bytes and twelve carry 22560.
  for (int i = 0; i < 20; ++i) field += "~~x";
  for (const int packets : {1, 12}) {
    SCOPED_TRACE(packets);
    ReceiveSession s;
    s.receiver.Protocol().SetWriteFailAction(wfWriteAnyway);
    // Every write to /dev/full fails with a full device.
    s.receiver.on_accept = [](bool&, std::string& name) { name = "/dev/full"; };
    ASSERT_EQ(Brief(s.BeginFile("BIG.BIN")), "Y1");
    WirePacket answer;
    int seq = 2;
    // Stops early at the first error packet, leaving seq one past the last data packet sent.
    for (; seq < 2 + packets && answer.type != 'E'; ++seq) {
      answer = s.sender.Exchange(Frame('D', seq, field));
    }
    // If every data packet was acknowledged, the failure must show on the end-of-file packet, when
    // the file is closed.
    if (answer.type == 'Y') answer = s.sender.Exchange(Frame('Z', seq, ""));
    EXPECT_EQ(answer.type, 'E');
    EXPECT_EQ(FieldOf(answer, 1), "Error opening or writing file");
    ASSERT_TRUE(s.receiver.WaitFinished(3000));
    EXPECT_EQ(s.receiver.finish_code, -6012);
    EXPECT_EQ(s.receiver.errors.front(), -101);  // disk full
  }
}

TEST(KermitReceive, AFileThatCannotBeCreatedIsAnsweredWithAnErrorPacket) {
  ReceiveSession s;
  // The destination directory doesn't exist, so creating the file fails with ENOENT.
  s.receiver.Protocol().SetDestinationDirectory((s.dir.Path() / "missing").string());
  const WirePacket answer = s.BeginFile("F.BIN");
  EXPECT_EQ(answer.type, 'E');
  EXPECT_EQ(FieldOf(answer, 1), "Error opening or writing file");
  ASSERT_TRUE(s.receiver.WaitFinished(3000));
  EXPECT_EQ(s.receiver.finish_code, -6012);
  EXPECT_EQ(s.receiver.errors, std::vector<std::int32_t>{-ENOENT});
}

TEST(KermitReceive, CancelTellsTheSender) {
  {
    SCOPED_TRACE("while a file comes");
    ReceiveSession s;
    ASSERT_EQ(Brief(s.BeginFile("F.BIN")), "Y1");
    ASSERT_EQ(Brief(s.sender.Exchange(Frame('D', 2, "abc"))), "Y2");
    // Cancelling mid-file makes the receiver send two packets of its own, with sequence numbers 3
    // and 4.
    s.receiver.Protocol().CancelTransfer();
    const auto answer = s.sender.Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(Brief(*answer), "Y3");
    EXPECT_EQ(FieldOf(*answer, 1), "Z");
    // And an error packet, which ends the sender's session at once.
    const auto error = s.sender.Next();
    ASSERT_TRUE(error);
    EXPECT_EQ(Brief(*error), "E4");
    EXPECT_EQ(FieldOf(*error, 1), "Transfer cancelled");
    ASSERT_TRUE(s.receiver.WaitFinished(3000));
    EXPECT_EQ(s.receiver.finish_code, -6005);
    EXPECT_EQ(s.receiver.logs, (Logs{lfReceiveStart, lfReceiveFail}));
  }
  {
    SCOPED_TRACE("between files");
    ReceiveSession s;
    ASSERT_EQ(Brief(s.Begin()), "Y0");
    // Cancelling before any header makes the receiver's own packets take sequence numbers 1 and 2.
    s.receiver.Protocol().CancelTransfer();
    const auto answer = s.sender.Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(Brief(*answer), "Z1");
    EXPECT_EQ(FieldOf(*answer, 1), "D");
    const auto error = s.sender.Next();
    ASSERT_TRUE(error);
    EXPECT_EQ(Brief(*error), "E2");
    ASSERT_TRUE(s.receiver.WaitFinished(3000));
    EXPECT_EQ(s.receiver.finish_code, -6005);
  }
}

TEST(KermitReceive, ADiscardedFileIsDeleted) {
  {
    SCOPED_TRACE("\"D\": the batch goes on");
    ReceiveSession s;
    ASSERT_EQ(Brief(s.BeginFile("ONE.BIN")), "Y1");
    EXPECT_EQ(Brief(s.sender.Exchange(Frame('D', 2, "one"))), "Y2");
    // "D" in the end-of-file field discards ONE.BIN, and the next header still starts a new file.
    EXPECT_EQ(Brief(s.sender.Exchange(Frame('Z', 3, "D"))), "Y3");
    EXPECT_EQ(Brief(s.sender.Exchange(Frame('F', 4, "TWO.BIN"))), "Y4");
    EXPECT_EQ(Brief(s.sender.Exchange(Frame('D', 5, "two"))), "Y5");
    EXPECT_EQ(Brief(s.sender.Exchange(Frame('Z', 6, ""))), "Y6");
    EXPECT_EQ(Brief(s.sender.Exchange(Frame('B', 7, ""))), "Y7");
    ASSERT_TRUE(s.receiver.WaitFinished(3000));
    EXPECT_EQ(s.receiver.finish_code, 0);
    EXPECT_EQ(FilesBelow(s.dest), std::vector<std::string>{"TWO.BIN"});
    EXPECT_EQ(s.receiver.logs, (Logs{lfReceiveStart, lfReceiveSkip, lfReceiveStart, lfReceiveOk}));
  }
  {
    SCOPED_TRACE("\"D\" and more: the transfer ends");
    ReceiveSession s;
    ASSERT_EQ(Brief(s.BeginFile("ONE.BIN")), "Y1");
    EXPECT_EQ(Brief(s.sender.Exchange(Frame('D', 2, "one"))), "Y2");
    // No answer is awaited: "DX" discards the file and ends the transfer, so the receiver finishes
    // without storing anything.
    s.sender.Send(Frame('Z', 3, "DX"));
    ASSERT_TRUE(s.receiver.WaitFinished(3000));
    EXPECT_EQ(s.receiver.finish_code, -6005);
    EXPECT_TRUE(FilesBelow(s.dest).empty());
  }
}

TEST(KermitReceive, TheSendersErrorPacketEndsTheTransferAsAFailure) {
  ReceiveSession s;
  ASSERT_EQ(Brief(s.BeginFile("F.BIN")), "Y1");
  EXPECT_EQ(Brief(s.sender.Exchange(Frame('D', 2, "abc"))), "Y2");
  // The sender's error packet ends the session; no answer is awaited.
  s.sender.Send(Frame('E', 3, "Disk on fire"));
  ASSERT_TRUE(s.receiver.WaitFinished(3000));
  EXPECT_EQ(s.receiver.finish_code, -6016);
  EXPECT_EQ(s.receiver.logs, (Logs{lfReceiveStart, lfReceiveFail}));
}

TEST(KermitReceive, APacketLongerThanAgreedIsAskedForAgain) {
  ReceiveSession s;
  ASSERT_EQ(Brief(s.BeginFile("F.BIN")), "Y1");  // 80 characters agreed, no long packets
  // 300 characters exceed the agreed 80, so the receiver asks for packet 2 again and accepts a
  // shorter copy with the same number.
  EXPECT_EQ(Brief(s.sender.Exchange(Frame('D', 2, std::string(300, 'q')))), "N2");
  EXPECT_EQ(Brief(s.sender.Exchange(Frame('D', 2, "fits"))), "Y2");
  EXPECT_EQ(Brief(s.sender.Exchange(Frame('Z', 3, ""))), "Y3");
  EXPECT_EQ(Brief(s.sender.Exchange(Frame('B', 4, ""))), "Y4");
  ASSERT_TRUE(s.receiver.WaitFinished(3000));
  EXPECT_EQ(s.receiver.finish_code, 0);
  EXPECT_EQ(Read(s.dest / "F.BIN"), "fits");
}

TEST(KermitReceive, WithoutASenderItGivesUpAfterTheRetries) {
  ReceiveSession s;
  s.receiver.Protocol().SetHandshakeWait(3);
  s.receiver.Protocol().SetHandshakeRetry(2);
  // No Send-Init ever comes, so the receiver fails once its retries are used up.
  s.receiver.Protocol().StartReceive();
  ASSERT_TRUE(s.receiver.WaitFinished(5000));
  EXPECT_EQ(s.receiver.finish_code, -6007);
  EXPECT_EQ(s.receiver.errors, std::vector<std::int32_t>{-6007});
  // Only a failure is logged, since no file ever started.
  EXPECT_EQ(s.receiver.logs, Logs{lfReceiveFail});
}

}  // namespace
}  // namespace qor::testing
