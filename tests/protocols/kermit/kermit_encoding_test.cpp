// Prefix encoding of file data and its decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/kermit/kermit_decode.hpp"
#include "protocols/kermit/kermit_encode.hpp"
#include "protocols/kermit/kermit_packet.hpp"
#include "tests/protocols/kermit/encode_file.hpp"
#include "tests/protocols/kermit/kermit_record.hpp"
#include "tests/protocols/kermit/temp_dir.hpp"

namespace qor::testing {
namespace {

using namespace std::string_literals;

// Two switches that Configure copies into HibitQuoting and RepeatCompression; the default, kPlain,
// turns both off.
struct Prefixing {
  bool hibit = false;
  bool repeat = false;
};

// Fixes the 8-bit prefix at '&', which every expected code below assumes, and sets Negotiated so
// the chosen parameters are the ones in force.
void Configure(TKermitData& kd, Prefixing p) {
  kd.HibitQuoting = p.hibit;
  kd.RepeatCompression = p.repeat;
  kd.LocalParams.HibitPrefix = '&';
  kd.Negotiated = true;
}

// One EncodeByte call: the byte, how many times it repeats (run), and the exact characters it must
// produce.
struct ByteCase {
  Prefixing prefixing;
  std::uint8_t byte;
  std::int32_t run;
  std::string code;
};

constexpr Prefixing kPlain{};
constexpr Prefixing kRepeat{false, true};
constexpr Prefixing kHibit{true, false};
constexpr Prefixing kBoth{true, true};

// Worked encodings: a control byte is sent as '#' and the byte XOR 64, so 0x0D gives "#M" and 0x7F
// gives "#?". A run count is written as count+32, so 6 gives '&', 5 gives '%', 10 gives '*' and 94
// gives '~'. With 8-bit prefixing, 0x8D is '&' followed by the encoding of 0x0D. 0xA3, 0xA6 and
// 0xFE are '#', '&' and '~' with bit 7 set, so they are still quoted.
const ByteCase kByteCases[] = {
        // Control characters, DEL and the control prefix itself.
        ByteCase{kPlain, 'A', 1, "A"}, ByteCase{kPlain, 0x00, 1, "#@"},
        ByteCase{kPlain, 0x0D, 1, "#M"}, ByteCase{kPlain, 0x1F, 1, "#_"},
        ByteCase{kPlain, 0x7F, 1, "#?"}, ByteCase{kPlain, '#', 1, "##"},
        // The repeat prefix is only special while compression is on.
        ByteCase{kPlain, '~', 1, "~"}, ByteCase{kRepeat, '~', 1, "#~"},
        ByteCase{kRepeat, 0xFE, 1, "#\xFE"},
        // Without 8-bit prefixing high bytes go out as they are.
        ByteCase{kPlain, 0x8D, 1, "\x8D"}, ByteCase{kPlain, 0xFF, 1, "\xFF"},
        ByteCase{kPlain, 0xA3, 1, "#\xA3"}, ByteCase{kPlain, '&', 1, "&"},
        // With 8-bit prefixing "&".
        ByteCase{kHibit, 0x8D, 1, "&#M"}, ByteCase{kHibit, 0xC1, 1, "&A"},
        ByteCase{kHibit, 0xFF, 1, "&#?"}, ByteCase{kHibit, '&', 1, "#&"},
        ByteCase{kHibit, 0xA6, 1, "&#&"}, ByteCase{kHibit, 0xA3, 1, "&##"},
        // Runs.
        ByteCase{kRepeat, 'a', 6, "~&a"}, ByteCase{kRepeat, 0x00, 5, "~%#@"},
        ByteCase{kBoth, 0xA6, 94, "~~&#&"}, ByteCase{kBoth, 0x8D, 10, "~*&#M"}};

// Each case gets a fresh KermitRecord, so settings from one case never reach the next.
TEST(KermitEncodeByte, Table) {
  for (const ByteCase& c : kByteCases) {
    SCOPED_TRACE(::testing::Message() << "byte " << static_cast<int>(c.byte) << " run " << c.run
                                      << " hibit " << c.prefixing.hibit << " repeat "
                                      << c.prefixing.repeat);
    KermitRecord r;
    Configure(r.kd(), c.prefixing);
    std::uint8_t out[kMaxEncodedByte];
    // n is the number of bytes EncodeByte wrote into out; the comparison takes only that prefix of
    // the buffer.
    const std::int32_t n = EncodeByte(r.kd(), c.byte, c.run, out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n)), c.code);
  }
}

// The pointer is valid only while s is alive and unchanged.
const std::uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// The decoding of one field, one DecodeNext call per byte; consumed: how far
// it got.
std::string DecodeByteByByte(const TKermitData& kd, const std::string& field,
                             std::int32_t* consumed = nullptr) {
  std::string out;
  std::int32_t pos = 0;
  std::uint8_t b = 0;
  std::int32_t count = 0;
  // DecodeNext advances pos, sets the byte and its repeat count, and returns false once nothing
  // more can be decoded; each result is appended count times.
  while (DecodeNext(kd, Bytes(field), static_cast<std::int32_t>(field.size()), pos, b, count)) {
    out.append(static_cast<std::size_t>(count), static_cast<char>(b));
  }
  // pos ends past any trailing prefix that produced no byte. For example, "ab#" reports 3 consumed
  // although only "ab" comes out.
  if (consumed != nullptr) *consumed = pos;
  return out;
}

// The callback returns true to keep going; DecodeField must return true here, because
// StopsWhenTold shows that it returns false only when a callback refuses.
std::string DecodeWhole(const TKermitData& kd, const std::string& field) {
  std::string out;
  EXPECT_TRUE(DecodeField(kd, Bytes(field), static_cast<std::int32_t>(field.size()),
                          [&out](std::uint8_t b, std::int32_t count) {
                            out.append(static_cast<std::size_t>(count), static_cast<char>(b));
                            return true;
                          }));
  return out;
}

// Every field the encoder made decodes whole, with no sequence cut off.
std::string Decode(const TKermitData& kd, const std::vector<std::string>& fields) {
  // For each field, checks that the byte-by-byte decode used every character and that the
  // whole-field decoder agrees, then concatenates the results.
  std::string out;
  for (const std::string& f : fields) {
    std::int32_t consumed = 0;
    const std::string bytes = DecodeByteByByte(kd, f, &consumed);
    EXPECT_EQ(consumed, static_cast<std::int32_t>(f.size()));
    EXPECT_EQ(DecodeWhole(kd, f), bytes);
    out += bytes;
  }
  return out;
}

// The whole-field decoder takes shortcuts for plain and control-prefixed
// characters; on any field, damaged ones and odd prefix choices included, it
// must give what DecodeNext gives.
TEST(KermitDecodeField, GivesWhatByteByByteDecodingGives) {
  // The prefixes are doubled to make them more frequent. The alphabet also includes the prefixes
  // with bit 7 set (0xA3, 0xA6, 0xFE), a control character with bit 7 set (0x8D), and DEL.
  const std::string alphabet = "##&&~~AM@? \x7f\x80\xa3\xa6\xfe\xff\xc1\x8d"s;
  struct Config {
    Prefixing prefixing;
    std::uint8_t hibit_prefix;
    std::uint8_t repeat_prefix;
  };
  // The last two configurations make the 8-bit prefix or the repeat prefix the same character as
  // the control prefix '#'.
  for (const Config& c : {Config{kPlain, '&', '~'}, Config{kRepeat, '&', '~'},
                          Config{kHibit, '&', '~'}, Config{kBoth, '&', '~'},
                          Config{kBoth, '#', '~'}, Config{kBoth, '&', '#'}}) {
    KermitRecord r;
    Configure(r.kd(), c.prefixing);
    r.kd().LocalParams.HibitPrefix = c.hibit_prefix;
    r.kd().LocalParams.RepeatPrefix = c.repeat_prefix;
    // A fixed seed makes every failing field reproducible; field lengths run from 0 to 23.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
      std::string field;
      // A linear congruential step, which wraps modulo 2^32 in uint32_t; the higher bits (seed >>
      // 16) are the ones used.
      seed = seed * 1103515245 + 12345;
      for (std::uint32_t n = (seed >> 16) % 24; n > 0; --n) {
        seed = seed * 1103515245 + 12345;
        field += alphabet[(seed >> 16) % alphabet.size()];
      }
      ASSERT_EQ(DecodeWhole(r.kd(), field), DecodeByteByByte(r.kd(), field))
          << "field \"" << field << "\" hibit " << c.prefixing.hibit << " repeat "
          << c.prefixing.repeat << " prefixes " << c.hibit_prefix << c.repeat_prefix;
    }
  }
}

TEST(KermitDecodeField, StopsWhenTold) {
  KermitRecord r;
  Configure(r.kd(), kRepeat);
  std::string seen;
  // With compression on, "~#c" means 'c' three times, since '#' is 35 and 35-32 = 3. The callback
  // sees 'c' once with count 3 and refuses it, so "#M" and 'd' are never delivered.
  EXPECT_FALSE(DecodeField(r.kd(), Bytes("ab~#c#Md"), 8, [&seen](std::uint8_t b, std::int32_t) {
    seen += static_cast<char>(b);
    return b != 'c';
  }));
  EXPECT_EQ(seen, "abc");
}

// Runs of six and five become a repeat sequence, but a run of four is sent as four literal bytes.
TEST(KermitEncodeData, RunsLongerThanFourAreCompressed) {
  TempDir dir;
  for (const auto& [text, field] :
       std::vector<std::pair<std::string, std::string>>{{"aaaaaa", "~&a"},
                                                        {"aaaaa", "~%a"},
                                                        {"aaaa", "aaaa"}}) {
    KermitRecord r;
    Configure(r.kd(), kRepeat);
    EXPECT_EQ(EncodeFile(r, dir.Write("f", text)), std::vector<std::string>{field});
  }
}

// The first EncodeDataField call already reports psEndFile, so no field is collected.
TEST(KermitEncodeData, EmptyFileHasNoDataField) {
  TempDir dir;
  KermitRecord r;
  EXPECT_TRUE(EncodeFile(r, dir.Write("empty", "")).empty());
}

// Calls the encoder directly, without EncodeFile, to see the counters after a single field: 200 -
// 77 leaves 123 remaining.
TEST(KermitEncodeData, CountsTheBytesEachFieldConsumed) {
  TempDir dir;
  KermitRecord r;
  TProtocolData& data = r.data();
  SetPathName(data, dir.Write("f", std::string(200, 'x')));
  data.PrepareReadingProc(data);
  ASSERT_EQ(data.RemainingCount, 200);
  EncodeDataField(data);
  // MaxLen 80, check 1: LEN 80 leaves 77 characters for the field.
  EXPECT_EQ(r.kd().TxDataLen, 77);
  EXPECT_EQ(data.TransferredCount, 77);
  EXPECT_EQ(data.RemainingCount, 123);
  data.FinishReadingProc(data);
}

struct FillCase {
  const char* what;
  Prefixing prefixing;
  std::uint8_t check;
  std::string content;
  std::size_t first_field;  // length of the first data field
};

// A field takes characters up to the last one whose whole encoding fits.
TEST(KermitEncodeData, FillsTheFieldToTheLastEncodingThatFits) {
  // Plain characters that never repeat, so that none is compressed.
  const auto plain = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
  };
  const std::string xs = plain(200);
  // Check 3 takes two more characters than check 1, so the field shrinks from 77 to 75. An
  // encoding that needs two characters ('#' plus a letter) or three (a run, or '&#M') is left for
  // the next field if it would end at 78. For example, 75 plain characters plus the 3-character
  // run "~4Y" would end at 78, so the field stops at 75.
  for (const FillCase& c : {
           FillCase{"plain bytes, check 1", kPlain, '1', xs, 77},
           FillCase{"plain bytes, check 3", kPlain, '3', xs, 75},
           FillCase{"a prefixed pair that would end at 78", kPlain, '1',
                    plain(76) + std::string(10, '\x01'), 76},
           FillCase{"a prefixed pair that ends at 77", kPlain, '1',
                    plain(75) + std::string(10, '\x01'), 77},
           FillCase{"a run that would end at 78", kRepeat, '1',
                    plain(75) + std::string(20, 'Y'), 75},
           FillCase{"a run that ends at 77", kRepeat, '1',
                    plain(74) + std::string(20, 'Y'), 77},
           FillCase{"an 8-bit control byte that would end at 78", kHibit, '1',
                    plain(75) + std::string(10, '\x8D'), 75},
       }) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    KermitRecord r;
    Configure(r.kd(), c.prefixing);
    r.kd().LocalParams.CheckType = c.check;
    const auto fields = EncodeFile(r, dir.Write("f", c.content));
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields.front().size(), c.first_field);
    // Decode also checks that every field was used in full and that the two decoders agree.
    EXPECT_EQ(Decode(r.kd(), fields), c.content);
  }
}

// max_len limits normal packets; a non-zero max_long_len turns on long packets and limits them
// instead.
struct Shape {
  Prefixing prefixing;
  std::uint8_t check;
  std::int32_t max_len;       // normal packets
  std::int32_t max_long_len;  // 0: no long packets
};

// Every field decodes back to the file, fits the negotiated maximum whatever
// the prefixes add, and carries no raw control character (nor, with 8-bit
// prefixing, any byte with bit 7); the file spans several 1024-byte reads
// and 8192-byte buffers.
void RoundTrip(const Shape& s) {
  TempDir dir;
  // 3000 zero bytes form runs longer than 94, so several repeat sequences are needed. The literal
  // "#~&" and 0xA6 put prefix characters, and a prefix with bit 7 set, near the file's end.
  const std::string content = RandomBytes(20000, 7) + std::string(3000, '\0') + "#~&" +
                              std::string(1, '\xA6');
  KermitRecord r;
  Configure(r.kd(), s.prefixing);
  r.kd().LocalParams.CheckType = s.check;
  r.kd().LocalParams.MaxLen = static_cast<std::uint8_t>(s.max_len);
  r.kd().LocalParams.MaxLongLen = s.max_long_len;
  r.kd().LongPacketsInUse = s.max_long_len != 0;
  const auto fields = EncodeFile(r, dir.Write("f", content));
  ASSERT_GT(fields.size(), 5u);
  ASSERT_EQ(Decode(r.kd(), fields), content);
  for (const std::string& f : fields) {
    // The field plus check characters plus 2 is the length being checked. For example, with MaxLen
    // 80 and check 1, a 77-character field gives 77 + 1 + 2 = 80. For long packets, only the data
    // and the check are held to max_long_len.
    const auto l = static_cast<std::int32_t>(f.size()) + CheckLength(s.check) + 2;
    if (s.max_long_len == 0) {
      EXPECT_LE(l, s.max_len);
    } else {
      EXPECT_LE(l - 2, s.max_long_len);
    }
    for (const char c : f) {
      const auto b = static_cast<std::uint8_t>(c);
      EXPECT_FALSE(b < 32 || b == 127) << static_cast<int>(b);
      if (s.prefixing.hibit) {
        EXPECT_LT(b, 128);
      }
    }
  }
}

TEST(KermitEncodeData, RoundTripWithinTheMaximum) {
  // The shapes range from tiny packets (max 10) to long ones of 96, 500 and 1024, each with
  // several combinations of prefixing and check type.
  for (const Shape& s : {Shape{kPlain, '1', 80, 0}, Shape{kPlain, '3', 94, 0},
                         Shape{kBoth, '1', 80, 0}, Shape{kBoth, '3', 94, 0},
                         Shape{kBoth, '2', 10, 0}, Shape{kHibit, '3', 40, 0},
                         Shape{kRepeat, '2', 94, 1024}, Shape{kBoth, '3', 94, 1024},
                         Shape{kBoth, '3', 94, 96}, Shape{kPlain, '1', 80, 500}}) {
    SCOPED_TRACE(::testing::Message() << "check " << s.check << " max " << s.max_len << " long "
                                      << s.max_long_len << " hibit " << s.prefixing.hibit
                                      << " repeat " << s.prefixing.repeat);
    RoundTrip(s);
  }
}

TEST(KermitEncodeText, NameIsPrefixedButNeverCompressed) {
  KermitRecord r;
  Configure(r.kd(), kRepeat);
  // The name's '#' is doubled and each '~' is quoted on its own, even though compression is on;
  // 0x01 becomes "#A".
  EncodeText(r.data(), "A#B~~~~~~\x01");
  EXPECT_EQ(r.Field(), "A##B#~#~#~#~#~#~#A");
}

TEST(KermitEncodeText, StopsWhereThePacketIsFull) {
  KermitRecord r;
  Configure(r.kd(), kPlain);
  // Each 0x01 takes two characters. Of the 77 places, only 38 whole pairs fit, giving 76.
  EncodeText(r.data(), std::string(200, '\x01'));
  // MaxLen 80, check 1: 77 characters at most, in whole prefixed pairs.
  EXPECT_EQ(r.kd().TxDataLen, 76);
}

struct DecodeCase {
  Prefixing prefixing;
  std::string field;
  std::string bytes;
};

TEST(KermitDecode, Table) {
  // "#\xA3" gives 0xA3, and a raw 0x8D passes through unchanged without 8-bit prefixing. A
  // trailing count ("~") or a trailing lone '#' yields nothing.
  for (const DecodeCase& c : {DecodeCase{kPlain, "#M#@##", "\r\0#"s},
                      DecodeCase{kPlain, "#\xA3\x8D", "\xA3\x8D"},
                      DecodeCase{kPlain, "#~", "~"},
                      DecodeCase{kHibit, "&#M&A#&&#&", "\x8D\xC1&\xA6"},
                      DecodeCase{kBoth, "~*&#M#~", std::string(10, '\x8D') + "~"},
                      DecodeCase{kRepeat, "~&a~", "aaaaaa"},  // a count with nothing after it
                      DecodeCase{kPlain, "ab#", "ab"}}) {
    SCOPED_TRACE(c.field);
    KermitRecord r;
    Configure(r.kd(), c.prefixing);
    EXPECT_EQ(Decode(r.kd(), {c.field}), c.bytes);
  }
}

TEST(KermitDecodeFileName, DecodesPrefixesAndRunsInPlace) {
  KermitRecord r;
  Configure(r.kd(), kRepeat);
  // Decodes as 'A', '#', 'B', five 'x' characters ('%' is 5), and CR: 9 bytes, with a zero byte
  // written after them.
  r.SetReceived("A##B~%x#M");
  DecodeFileName(r.data());
  EXPECT_EQ(r.kd().RxDataLen, 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.data().DataBlock), 10), "A#Bxxxxx\r"s + '\0');
}

TEST(KermitDecodeFileName, TildeIsPlainWithoutCompression) {
  KermitRecord r;
  Configure(r.kd(), kPlain);
  // Without compression, '~' and '%' are ordinary characters, so the name comes back unchanged.
  r.SetReceived("~%x");
  DecodeFileName(r.data());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r.data().DataBlock),
                        static_cast<std::size_t>(r.kd().RxDataLen)),
            "~%x");
}

TEST(KermitDecodeFileName, RunsStopAtTheBuffer) {
  KermitRecord r;
  Configure(r.kd(), kRepeat);
  std::string field;
  // The runs amount to 20 x 94 = 1880 bytes; RxDataLen must stop at kKermitDataSize instead of
  // writing past the buffer.
  for (int i = 0; i < 20; ++i) field += "~~x";  // 20 runs of 94
  r.SetReceived(field);
  DecodeFileName(r.data());
  EXPECT_EQ(r.kd().RxDataLen, kKermitDataSize);
}

}  // namespace
}  // namespace qor::testing
