// Writing the received file: blocks, resends, existing files, full disks.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/errors/error_codes.hpp"
#include "tests/protocols/core/core_test_support.hpp"

namespace qor::testing {
namespace {

class WritingTest : public ::testing::Test {
 protected:
  // PathName starts as in.bin in the temporary directory, cut to kPathSize.
  WritingTest() { std::snprintf(record->PathName.data(), kPathSize, "%s", dir.Path("in.bin").c_str()); }

  // One engine step: write bytes at FileOffset, then move past them.
  bool Put(const std::string& bytes) {
    // Returns WriteFileBlock's result, true when the transfer must stop; the offset moves forward
    // as the engine would move it.
    const bool stop = WriteFileBlock(*record, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                     static_cast<std::int32_t>(bytes.size()));
    record->FileOffset += static_cast<std::int32_t>(bytes.size());
    return stop;
  }

  TempDir dir;
  ReportWindow window;
  std::unique_ptr<TProtocolData> record = NewRecord(nullptr, window.Handle());
};

TEST_F(WritingTest, BlocksOfAnySizeMakeTheFile) {
  const std::string data = Pattern(40000);
  // The sizes repeat; the 40000 bytes end with 9474 bytes, what is left after 30526 when the 10000
  // of the second round does not fit.
  const std::size_t sizes[] = {1000, 1024, 8192, 10000, 94};
  PrepareWriting(*record);
  ASSERT_TRUE(record->FileOpen);
  std::size_t at = 0;
  for (std::size_t i = 0; at < data.size(); ++i) {
    const std::size_t n = std::min(sizes[i % std::size(sizes)], data.size() - at);
    EXPECT_FALSE(Put(data.substr(at, n)));
    at += n;
  }
  FinishWriting(*record);
  EXPECT_FALSE(record->FileOpen);
  EXPECT_EQ(record->ProtocolError, 0);
  EXPECT_EQ(dir.Read("in.bin"), data);
  EXPECT_EQ(record->FileLength, 40000);
  // The file date is taken when writing ends, within three seconds of now.
  EXPECT_NEAR(static_cast<double>(FileDateToUnixSeconds(record->FileDate)),
              static_cast<double>(CurrentUnixSeconds()), 3.0);
}

TEST_F(WritingTest, GoingBackRewritesFromThereOn) {
  const std::string a = Pattern(12000, 1);
  const std::string b = Pattern(12000, 2);
  const std::string c = Pattern(12000, 3);
  auto send_from = [this](const std::string& bytes, std::int32_t from) {
    record->FileOffset = from;
    for (std::int32_t at = from; at < 12000; at += 1000) {
      EXPECT_FALSE(Put(bytes.substr(static_cast<std::size_t>(at), 1000)));
    }
  };
  PrepareWriting(*record);
  // a fills 0 to 3000; b then rewrites from 1000 to 12000.
  for (std::int32_t at = 0; at < 3000; at += 1000) Put(a.substr(static_cast<std::size_t>(at), 1000));
  send_from(b, 1000);  // back into the buffer, then on well past it
  send_from(c, 500);   // back before the buffer
  FinishWriting(*record);
  EXPECT_EQ(record->ProtocolError, 0);
  // c starts at 500, before everything b wrote, so of a only the first 500 bytes survive and b
  // leaves nothing.
  EXPECT_EQ(dir.Read("in.bin"), a.substr(0, 500) + c.substr(500));
}

TEST_F(WritingTest, ExistingFileUnderEachAction) {
  struct Case {
    TWriteFailAction action;
    const char* written_as;
  };
  // Each action meets the same existing "old contents"; only rename writes elsewhere.
  const Case cases[] = {
      {wfWriteRename, "$n.bin"},
      {wfWriteNone, "in.bin"},
      {wfWriteAnyway, "in.bin"},
      {wfWriteResume, "in.bin"},
  };
  for (const Case& c : cases) {
    dir.Write("in.bin", "old contents");
    // Removes the rename case's output so every case begins alike.
    std::filesystem::remove(dir.Path("$n.bin"));
    // PathName is reset each time because the rename case rewrites it.
    std::snprintf(record->PathName.data(), kPathSize, "%s", dir.Path("in.bin").c_str());
    record->WriteFailAction = c.action;
    record->FileOffset = 0;
    PrepareWriting(*record);
    EXPECT_STREQ(record->PathName.data(), dir.Path(c.written_as).c_str());
    Put("new");
    FinishWriting(*record);
    // Every action here, writing from offset 0, leaves exactly "new" in its file.
    EXPECT_EQ(dir.Read(c.written_as), "new") << c.action;
    if (c.action == wfWriteRename) {
      EXPECT_EQ(dir.Read("in.bin"), "old contents");
    }
  }
  EXPECT_EQ(window.Count(kMsgProtocolError), 0u);
}

// A renamed file never takes the place of one that exists: "$" for the first
// character, then a counter, each name created only if it is free.
TEST_F(WritingTest, ARenameNeverReplacesAFile) {
  struct Case {
    std::vector<std::string> present;  // besides the received name
    std::string received;
    std::string written_as;
  };
  // "in.bin" becomes "$n.bin", then "-1", "-2" go before the extension; a name without an
  // extension gets the counter at its end, as in "$-1".
  const std::vector<Case> cases = {
      {{}, "in.bin", "$n.bin"},
      {{"$n.bin"}, "in.bin", "$n-1.bin"},
      {{"$n.bin", "$n-1.bin"}, "in.bin", "$n-2.bin"},
      {{}, "$n.bin", "$n-1.bin"},  // the "$" rule gives the same name
      {{"$"}, "x", "$-1"},
      {{"$akefile"}, "Makefile", "$akefile-1"},
  };
  for (const Case& c : cases) {
    // A fresh directory per case, so earlier cases leave nothing behind.
    TempDir here;
    for (const std::string& name : c.present) here.Write(name, "kept " + name);
    here.Write(c.received, "kept " + c.received);
    std::snprintf(record->PathName.data(), kPathSize, "%s", here.Path(c.received).c_str());
    record->WriteFailAction = wfWriteRename;
    record->FileOffset = 0;
    PrepareWriting(*record);
    EXPECT_STREQ(record->PathName.data(), here.Path(c.written_as).c_str()) << c.received;
    Put("new");
    FinishWriting(*record);
    EXPECT_EQ(here.Read(c.written_as), "new") << c.written_as;
    for (const std::string& name : c.present) EXPECT_EQ(here.Read(name), "kept " + name);
    EXPECT_EQ(here.Read(c.received), "kept " + c.received);
  }
  EXPECT_EQ(window.Count(kMsgProtocolError), 0u);
}

// A symbolic link inside the receive directory is never followed, neither
// as a directory on the way nor as the file itself, whatever the action:
// the name is refused and nothing outside changes.
TEST_F(WritingTest, ALinkInsideTheReceiveDirectoryIsRefused) {
  TempDir outside;
  outside.Write("target.bin", "outside");
  const std::string in = dir.Path("in");
  std::filesystem::create_directories(in);
  // A directory link, a file link, a dangling link and a link below a real subdirectory, all
  // pointing out of the receive directory.
  std::filesystem::create_directory_symlink(outside.Root(), in + "/away");
  std::filesystem::create_symlink(outside.Path("target.bin"), in + "/victim.bin");
  std::filesystem::create_symlink(outside.Path("new.bin"), in + "/dangling.bin");
  std::filesystem::create_directories(in + "/sub");
  std::filesystem::create_directory_symlink(outside.Root(), in + "/sub/deeper");
  std::snprintf(record->DestinationDirectory.data(), kPathSize, "%s", in.c_str());
  for (const TWriteFailAction action : {wfWriteRename, wfWriteAnyway, wfWriteFail}) {
    for (const char* name : {"away/target.bin", "victim.bin", "dangling.bin", "away/new.bin",
                             "sub/deeper/target.bin"}) {
      // Error and status are reset so each name is judged alone.
      record->ProtocolError = 0;
      record->ProtocolStatus = psOK;
      record->WriteFailAction = action;
      std::snprintf(record->PathName.data(), kPathSize, "%s/%s", in.c_str(), name);
      PrepareWriting(*record);
      EXPECT_EQ(record->ProtocolError, ecFileRejected) << name << " " << action;
      EXPECT_FALSE(record->FileOpen) << name;
      // Closes a file opened anyway so the later cases still run.
      if (record->FileOpen) FinishWriting(*record);
    }
  }
  EXPECT_EQ(outside.Read("target.bin"), "outside");
  // Nothing was created through the dangling link, and no renamed file appeared outside.
  EXPECT_FALSE(std::filesystem::exists(outside.Path("new.bin")));
  EXPECT_FALSE(std::filesystem::exists(outside.Path("$arget.bin")));
}

// The directories a received name carries are made inside the receive
// directory; a file standing where a directory should be stops it.
TEST_F(WritingTest, DirectoriesOfAReceivedNameAreCreatedInside) {
  const std::string in = dir.Path("in");
  std::filesystem::create_directories(in);
  std::snprintf(record->DestinationDirectory.data(), kPathSize, "%s", in.c_str());
  // Both a and b are missing and are created.
  std::snprintf(record->PathName.data(), kPathSize, "%s/a/b/c.bin", in.c_str());
  PrepareWriting(*record);
  ASSERT_TRUE(record->FileOpen);
  Put("deep");
  FinishWriting(*record);
  EXPECT_EQ(dir.Read("in/a/b/c.bin"), "deep");
  dir.Write("in/plain", "a file");
  std::snprintf(record->PathName.data(), kPathSize, "%s/plain/c.bin", in.c_str());
  PrepareWriting(*record);
  // A plain file where a directory should be gives ecCantWriteFile, and nothing is opened.
  EXPECT_EQ(record->ProtocolError, ecCantWriteFile);
  EXPECT_FALSE(record->FileOpen);
}

TEST_F(WritingTest, RefusedOverwriteIsAStatusThenAFinishCode) {
  dir.Write("in.bin", "keep me");
  record->WriteFailAction = wfWriteFail;
  PrepareWriting(*record);
  // A refused overwrite is a status with a forced report, not an error: no error code, no open
  // file, no buffer, nothing reported.
  EXPECT_EQ(record->ProtocolStatus, psCantWriteFile);
  EXPECT_TRUE(record->ForceStatus);
  EXPECT_EQ(record->ProtocolError, 0);
  EXPECT_FALSE(record->FileOpen);
  EXPECT_EQ(record->FileBuffer, nullptr);
  EXPECT_EQ(window.Count(kMsgProtocolError), 0u);
  FinishProtocol(*record);
  // FinishProtocol turns that status into the finish code -6012.
  EXPECT_EQ(window.AwaitFinish(), -6012);
  EXPECT_EQ(dir.Read("in.bin"), "keep me");
}

TEST_F(WritingTest, RefusedOverwriteDoesNotApplyToANewFile) {
  record->WriteFailAction = wfWriteFail;
  PrepareWriting(*record);
  EXPECT_TRUE(record->FileOpen);
  // wfWriteFail refuses only an existing file; a new one opens as usual.
  EXPECT_EQ(record->ProtocolStatus, psOK);
}

TEST_F(WritingTest, FailuresAreReportedAndStop) {
  std::snprintf(record->PathName.data(), kPathSize, "%s", dir.Path("no/such/dir.bin").c_str());
  PrepareWriting(*record);
  // The open fails because no/such does not exist.
  EXPECT_EQ(record->ProtocolError, -ENOENT);
  EXPECT_FALSE(record->FileOpen);
  // Writing with no open file asks to stop and sets -103; the window gets both codes in order.
  EXPECT_TRUE(Put("x"));
  EXPECT_EQ(record->ProtocolError, -103);
  EXPECT_EQ(window.Codes(kMsgProtocolError), (std::vector<std::int32_t>{-ENOENT, -103}));
}

TEST_F(WritingTest, FullDiskIsAShortWrite) {
  // The test needs a device whose writes fail with a full disk.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::snprintf(record->PathName.data(), kPathSize, "/dev/full");
  // /dev/full exists, so only an overwrite action gets to open it.
  record->WriteFailAction = wfWriteAnyway;
  PrepareWriting(*record);
  ASSERT_TRUE(record->FileOpen);
  // Nothing reaches the device yet, so no failure shows.
  EXPECT_FALSE(Put(Pattern(8000)));  // held in the buffer
  EXPECT_TRUE(Put(Pattern(1000)));   // does not fit: the held bytes go out
  EXPECT_EQ(record->ProtocolError, -101);
  FinishWriting(*record);
  // FinishWriting keeps the error and still closes the file.
  EXPECT_EQ(record->ProtocolError, -101);
  EXPECT_FALSE(record->FileOpen);
}

}  // namespace
}  // namespace qor::testing
