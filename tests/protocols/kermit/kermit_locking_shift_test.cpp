// Locking shifts on 7-bit lines: their negotiation, the encoding of file data
// with Shift-Out, Shift-In and the quote, and its decoding. The expected
// fields are what C-Kermit 10.0 put on the line for the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/kermit/kermit_decode.hpp"
#include "protocols/kermit/kermit_encode.hpp"
#include "protocols/kermit/kermit_params.hpp"
#include "tests/protocols/kermit/encode_file.hpp"
#include "tests/protocols/kermit/kermit_record.hpp"
#include "tests/protocols/kermit/temp_dir.hpp"

namespace qor::testing {
namespace {

using namespace std::string_literals;

void UseLockingShifts(TKermitData& kd) {
  kd.HibitQuoting = true;
  kd.RepeatCompression = true;
  kd.LockingShifts = true;
  kd.LocalParams.HibitPrefix = '&';
  kd.LocalParams.MaxLen = 94;
  kd.Negotiated = true;
}

// Fields decoded in order on one shift state, as the receiver writes them.
std::string DecodeFields(const TKermitData& kd, const std::vector<std::string>& fields) {
  std::string out;
  bool shifted = false;
  for (const std::string& f : fields) {
    EXPECT_TRUE(DecodeDataField(kd, shifted,
                                reinterpret_cast<const std::uint8_t*>(f.data()),
                                static_cast<std::int32_t>(f.size()),
                                [&out](std::uint8_t b, std::int32_t count) {
                                  out.append(static_cast<std::size_t>(count),
                                             static_cast<char>(b));
                                  return true;
                                }));
  }
  return out;
}

std::string Join(const std::vector<std::string>& fields) {
  std::string all;
  for (const std::string& f : fields) all += f;
  return all;
}

struct ShiftCase {
  const char* what;
  std::string content;
  std::string field;  // the whole file's encoding, in one field
};

const std::string kLong8 = "\xe9\xea\xeb\xec\xed"s;  // five 8-bit bytes: worth a shift

const ShiftCase kShiftCases[] = {
    {"one 8-bit byte among 7-bit ones", "AAAAAAAA\xe9"s, "~(A&i"},
    {"four 8-bit bytes are prefixed one by one", "a\xe9\xea\xeb\xec"s, "a&i&j&k&l"},
    {"five 8-bit bytes are shifted", "a" + kLong8, "a#Nijklm"},
    {"the file may end shifted", kLong8, "#Nijklm"},
    {"four 7-bit bytes in a shifted run are prefixed", kLong8 + "wxyz" + kLong8,
     "#Nijklm&w&x&y&z" "ijklm"},
    {"five 7-bit bytes shift back", kLong8 + "vwxyz", "#Nijklm#Ovwxyz"},
    {"a repeated run counts as one byte", "vwxyz" + std::string(10, '\xe9'), "vwxyz~*&i"},
    {"shift characters and the quote are quoted", "\x0e\x0f\x10"s, "#P#N#P#O#P#P"},
    {"quoted 8-bit ones unshifted", "\x8e\x8f\x90"s, "#P&#N#P&#O#P&#P"},
    {"quoted 8-bit ones shifted", kLong8 + "\x8e\x0e"s, "#Nijklm#P#N#P&#N"},
    {"the quote goes before a repeat", std::string(10, '\x0e'), "#P~*#N"},
    {"prefix characters unshifted", "&#~\xa6\xa3\xfe"s, "#&###~&#&&##&#~"},
    {"prefix characters shifted", kLong8 + std::string(10, '&') + std::string(10, '\xa6') + "\xa3",
     "#Nijklm~*&#&~*#&##"},
    {"8-bit control characters shifted", kLong8 + "\x80\x81\xff"s, "#Nijklm#@#A#?"},
};

TEST(KermitLockingShifts, EncodesAsCKermitAndDecodesBack) {
  for (const ShiftCase& c : kShiftCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    KermitRecord r;
    UseLockingShifts(r.kd());
    const auto fields = EncodeFile(r, dir.Write("f", c.content));
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields.front(), c.field);
    EXPECT_EQ(DecodeFields(r.kd(), fields), c.content);
  }
}

// The shift state runs on from one packet to the next: a field that starts
// inside a shifted run has no Shift-Out of its own.
TEST(KermitLockingShifts, StateRunsOnAcrossFields) {
  std::string content;
  for (int i = 0; i < 3000; ++i) {
    content += static_cast<char>(0xC0 + i % 31);
    if (i % 97 == 0) content += "\x0e\x10 ab\x8f#&~"s;
  }
  TempDir dir;
  KermitRecord r;
  UseLockingShifts(r.kd());
  const auto fields = EncodeFile(r, dir.Write("f", content));
  ASSERT_GT(fields.size(), 10u);
  EXPECT_NE(fields[1].substr(0, 2), "#N");
  EXPECT_EQ(DecodeFields(r.kd(), fields), content);
  // Shifting pays: most of the bytes travel without a prefix.
  EXPECT_LT(Join(fields).size(), content.size() * 5 / 4);
}

// Every byte value in every order arrives: random bytes, and text whose
// letters are 8-bit.
TEST(KermitLockingShifts, AnyBytesRoundTrip) {
  std::uint32_t seed = 7;
  std::string random;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245 + 12345;
    random += static_cast<char>(seed >> 16);
  }
  std::string text;
  for (int i = 0; i < 20000; ++i) text += i % 7 == 0 ? ' ' : static_cast<char>(0xE0 + i % 32);
  for (const std::string& content : {random, text}) {
    TempDir dir;
    KermitRecord r;
    UseLockingShifts(r.kd());
    const auto fields = EncodeFile(r, dir.Write("f", content));
    EXPECT_EQ(DecodeFields(r.kd(), fields), content);
  }
}

struct DecodeCase {
  const char* what;
  std::vector<std::string> fields;
  std::string bytes;
};

// Fields as C-Kermit sends them, some control characters left unprefixed.
TEST(KermitLockingShifts, DecodesCKermitsFields) {
  const DecodeCase cases[] = {
      {"a shifted run over two packets, raw control characters",
       {"ascii #N#@#A\x02#C", "#&'"}, "ascii \x80\x81\x82\x83\xa6\xa7"s},
      {"single shifts both ways", {"#Nab& &c#Od &e"}, "\xe1\xe2 cd \xe5"s},
      {"a repeat before the quote is taken too", {"~*#P#N", "#P~#&#O"},
       std::string(10, '\x0e') + std::string(3, '\x8f')},
      {"a prefix cut off at the end of the field is dropped", {"a#"}, "a"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    KermitRecord r;
    UseLockingShifts(r.kd());
    EXPECT_EQ(DecodeFields(r.kd(), c.fields), c.bytes);
  }
}

// C-Kermit shifts in a file header too (its own choice of when), and quotes
// there; ours single-shifts and quotes.
TEST(KermitLockingShifts, FileNamesBothWays) {
  const std::pair<std::string, std::string> received[] = {
      {"#Nophber#Oab.txt", "\xef\xf0\xe8\xe2\xe5\xf2" "ab.txt"s},
      {"n#N#P#P#Om#N#P#N#Oo.txt", "n\x90m\x8eo.txt"s},
  };
  for (const auto& [field, name] : received) {
    KermitRecord r;
    UseLockingShifts(r.kd());
    r.kd().RxShifted = true;  // a name starts unshifted whatever the data did
    r.SetReceived(field);
    DecodeFileName(r.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data().DataBlock),
                          static_cast<std::size_t>(r.kd().RxDataLen)),
              name);
  }
  KermitRecord r;
  UseLockingShifts(r.kd());
  EncodeText(r.data(), "n\x90m\x8eo\xef.txt"s);
  EXPECT_EQ(r.Field(), "n#P&#Pm#P&#No&o.txt");
}

struct OfferCase {
  const char* what;
  std::uint8_t our_hibit;     // our 8th-bit prefix field
  bool we_offer;              // we offered locking shifts
  std::string remote;         // their Send-Init
  bool in_use;
};

// Both sides must offer them, and only with 8th-bit prefixing in effect; our
// answer claims them only when they are used.
TEST(KermitLockingShifts, NegotiatedOnlyWhenBothOfferThemWithHibitPrefixing) {
  const OfferCase cases[] = {
      {"both offer, we ask for 8th-bit prefixing", '&', true, "p/ @-#Y3~Z! p", true},
      {"both offer, they ask for it", 'Y', true, "p/ @-#&3~Z! p", true},
      {"both offer, nobody asks for 8th-bit prefixing", 'Y', true, "p/ @-#Y3~Z! p", false},
      {"they do not offer", '&', true, "p/ @-#Y3~*! p", false},
      {"we do not offer (an 8-bit line)", 'Y', false, "p/ @-#&3~Z! p", false},
  };
  for (const OfferCase& c : cases) {
    SCOPED_TRACE(c.what);
    KermitRecord r;
    TProtocolData& data = r.data();
    ASSERT_EQ(SetKermitHibitPrefix(data, c.our_hibit), 0);
    LoadSettings(data);
    if (c.we_offer) r.kd().LocalParams.Capabilities |= kCapLockingShifts;
    r.SetReceived(c.remote);
    NegotiateParams(data, true);
    EXPECT_EQ(r.kd().LockingShifts, c.in_use);
    EXPECT_EQ((r.kd().LocalParams.Capabilities & kCapLockingShifts) != 0, c.in_use);
  }
}

}  // namespace
}  // namespace qor::testing
