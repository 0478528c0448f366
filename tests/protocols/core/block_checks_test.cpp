// The four block checks against their published check values, and the CRC-32
// of a file.
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "tests/protocols/core/core_test_support.hpp"

namespace qor::testing {
namespace {

// The usual check input for published CRC check values.
const std::string kCheckInput = "123456789";

// Folds update over the bytes in order; each char goes through std::uint8_t, so bytes above 127
// are not sign-extended into the value.
template <class T, class F>
T Over(const std::string& bytes, T start, F update) {
  T value = start;
  for (char c : bytes) value = update(static_cast<std::uint8_t>(c), value);
  return value;
}

struct CheckCase {
  const char* name;
  std::function<std::uint32_t()> compute;
  std::uint32_t expected;
};

TEST(BlockChecks, GiveThePublishedCheckValues) {
  // The checksum check: '1'..'9' are 49..57, whose sum is 477, or 0x1DD.
  const CheckCase cases[] = {
      {"checksum", [] { return Over<std::uint32_t>(kCheckInput, 0, UpdateChecksum); }, 0x1DD},
      // The table form yields the Xmodem CRC once two zero bytes follow.
      {"crc16/xmodem",
       [] { return Over<std::uint16_t>(kCheckInput + std::string(2, '\0'), 0, UpdateCrc16); },
       0x31C3},
      {"crc32",
       [] { return ~Over<std::uint32_t>(kCheckInput, 0xFFFFFFFF, UpdateCrc32); },
       0xCBF43926},
      {"crc16/kermit", [] { return Over<std::uint16_t>(kCheckInput, 0, UpdateCrcKermit); }, 0x2189},
  };
  // The name printed with a failure tells which check disagreed.
  for (const CheckCase& c : cases) EXPECT_EQ(c.compute(), c.expected) << c.name;
}

TEST(BlockChecks, RunsGiveWhatByteByByteGives) {
  // Every run against the byte-by-byte form: every length around the
  // eight-byte steps from every alignment, and whole blocks.
  struct RunCase {
    const char* name;
    std::uint32_t start;
    std::function<std::uint32_t(const std::uint8_t*, std::size_t, std::uint32_t)> run;
    std::function<std::uint32_t(const std::string&, std::uint32_t)> bytewise;
  };
  // Adapts a 16-bit run function to RunCase's 32-bit signature by narrowing the start value.
  const auto narrow = [](auto f) {
    return [f](const std::uint8_t* p, std::size_t n, std::uint32_t crc) -> std::uint32_t {
      return f(p, n, static_cast<std::uint16_t>(crc));
    };
  };
  const RunCase cases[] = {
      {"crc32", 0x12345678, UpdateCrc32Run,
       [](const std::string& s, std::uint32_t c) { return Over<std::uint32_t>(s, c, UpdateCrc32); }},
      {"crc16", 0x1234, narrow(UpdateCrc16Run),
       [](const std::string& s, std::uint32_t c) {
         return Over<std::uint16_t>(s, static_cast<std::uint16_t>(c), UpdateCrc16);
       }},
      {"kermit", 0x1234, narrow(UpdateCrcKermitRun),
       [](const std::string& s, std::uint32_t c) {
         return Over<std::uint16_t>(s, static_cast<std::uint16_t>(c), UpdateCrcKermit);
       }},
  };
  // 4200 bytes cover the largest case: start 15 plus 4096 is 4111.
  const std::string bytes = Pattern(4200);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  // 1024 and 4096 are whole blocks; 1026 and 1031 go a few bytes past one.
  for (std::size_t n : {1024, 1026, 1031, 4096}) lengths.push_back(n);
  for (const RunCase& c : cases) {
    for (std::size_t start = 0; start < 16; ++start) {
      for (std::size_t n : lengths) {
        // Within the one buffer, so that the start moves the address too.
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + start;
        const std::uint32_t expected = c.bytewise(bytes.substr(start, n), c.start);
        ASSERT_EQ(c.run(p, n, c.start), expected) << c.name << " " << start << "+" << n;
      }
    }
  }
}

TEST(BlockChecks, ChecksumIsAPlainSumTheEngineTruncates) {
  // 0xFF + 0x01 gives 0x100; the value is not reduced to eight bits here.
  EXPECT_EQ(UpdateChecksum(0xFF, 0x01), 0x100u);
}

TEST(FileCrc32, CoversTheWholeFileOrItsFirstBytesWithoutFinalInversion) {
  TempDir dir;
  const std::string big = Pattern(20000);  // several 8192-byte pieces
  const std::string path_small = dir.Write("check.bin", kCheckInput);
  const std::string path_big = dir.Write("big.bin", big);
  auto record = NewRecord();

  // Count 0 means the whole file, and the result is the register before the final inversion, so it
  // is the complement of the published value; it is also left in BlockCheckValue.
  EXPECT_EQ(FileCrc32(*record, path_small, 0), ~0xCBF43926u);
  EXPECT_EQ(record->BlockCheckValue, ~0xCBF43926u);
  EXPECT_EQ(FileCrc32(*record, path_small, 4), ~0x9BE3E0A3u);  // "1234"
  // 20000 bytes read as 8192 + 8192 + 3616; a count of 9000 stops inside the second piece.
  EXPECT_EQ(FileCrc32(*record, path_big, 0), Over<std::uint32_t>(big, 0xFFFFFFFF, UpdateCrc32));
  EXPECT_EQ(FileCrc32(*record, path_big, 9000),
            Over<std::uint32_t>(big.substr(0, 9000), 0xFFFFFFFF, UpdateCrc32));
  EXPECT_EQ(record->ProtocolError, 0);
}

TEST(FileCrc32, ReportsAFileThatCannotBeReadAndGivesZero) {
  TempDir dir;
  ReportWindow window;
  auto record = NewRecord(nullptr, window.Handle());
  // A missing file gives 0 and -ENOENT.
  EXPECT_EQ(FileCrc32(*record, dir.Path("missing.bin"), 0), 0u);
  EXPECT_EQ(record->ProtocolError, -ENOENT);
  // A directory opens but cannot be read: no partial value passes for a CRC.
  EXPECT_EQ(FileCrc32(*record, dir.Root(), 0), 0u);
  EXPECT_EQ(record->ProtocolError, -EISDIR);
  // Both errors reach the window, in the order they happened.
  EXPECT_EQ(window.Codes(kMsgProtocolError), (std::vector<std::int32_t>{-ENOENT, -EISDIR}));
}

}  // namespace
}  // namespace qor::testing
