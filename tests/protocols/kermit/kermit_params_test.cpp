// How the two sides' Send-Init parameters combine.
#include <gtest/gtest.h>

#include <string>

#include "protocols/kermit/kermit_params.hpp"
#include "tests/protocols/kermit/kermit_record.hpp"

namespace qor::testing {
namespace {

// These are our settings before negotiation. The defaults match a fresh record: 80-byte packets,
// no long packets, no windows, 'Y' in the 8th-bit field and the single checksum.
struct Ours {
  std::uint32_t max_len = 80;
  std::uint32_t long_len = 0;
  std::uint32_t windows = 0;
  std::uint8_t hibit = 'Y';
  std::int32_t method = bcmChecksum;
  std::uint8_t highest_check = '3';  // receiving: the highest check type agreed to
};

// This is the expected outcome of NegotiateParams; hibit_prefix is compared only when hibit is
// true.
struct Agreed {
  std::int32_t max_len;
  bool long_packets;
  std::int32_t block_length;
  std::int32_t table_size;
  bool hibit;
  std::uint8_t hibit_prefix;
  bool repeat;
  std::uint8_t check;
};

// receiver selects the check rule. A receiver adopts the sender's check, limited by highest_check.
// A sender keeps its own check only if the peer answers with the same one, and otherwise both fall
// back to '1'.
struct NegotiateCase {
  const char* what;
  Ours ours;
  std::string remote;  // the received Send-Init field
  bool receiver;
  Agreed agreed;
};

// Our side is applied through the public setters, each of which must return 0. Then remote is fed
// in as the received packet, negotiation runs, and every agreed value is compared.
void Agrees(const NegotiateCase& c) {
  KermitRecord r;
  TProtocolData& data = r.data();
  // The method goes in before the long length, because SetKermitMaxLongLen keeps a CRC already set
  // but raises a single checksum to '2'.
  data.BlockCheckMethod = c.ours.method;
  ASSERT_EQ(SetKermitMaxLen(data, c.ours.max_len), 0);
  ASSERT_EQ(SetKermitMaxLongLen(data, c.ours.long_len), 0);
  ASSERT_EQ(SetKermitMaxWindows(data, c.ours.windows), 0);
  ASSERT_EQ(SetKermitHibitPrefix(data, c.ours.hibit), 0);
  ASSERT_EQ(SetKermitHighestCheck(data, c.ours.highest_check), 0);
  r.SetReceived(c.remote);
  NegotiateParams(data, c.receiver);
  const TKermitData& kd = r.kd();
  const Agreed& a = c.agreed;
  // No row, not even the empty answer, may leave a protocol error.
  EXPECT_EQ(data.ProtocolError, 0);
  EXPECT_EQ(kd.LocalParams.MaxLen, a.max_len);
  EXPECT_EQ(kd.LongPacketsInUse, a.long_packets);
  EXPECT_EQ(data.BlockLength, a.block_length);
  EXPECT_EQ(kd.TableSize, a.table_size);
  // The window buffer must hold exactly table_size blocks of the agreed length, for example 4 × 80
  // = 320 bytes.
  EXPECT_EQ(kd.WindowBuffer.size(), static_cast<std::size_t>(a.table_size * a.block_length));
  EXPECT_EQ(kd.HibitQuoting, a.hibit);
  if (a.hibit) {
    EXPECT_EQ(kd.LocalParams.HibitPrefix, a.hibit_prefix);
  }
  EXPECT_EQ(kd.RepeatCompression, a.repeat);
  EXPECT_EQ(kd.LocalParams.CheckType, a.check);
  // The engine's block check method must follow the agreed check character.
  EXPECT_EQ(data.BlockCheckMethod, CheckTypeToMethod(a.check));
}

// The first nine fields of a Send-Init, and what follows them.
std::string Init(const std::string& first9, const std::string& rest = "") {
  // This is plain concatenation. The split only keeps the nine basic fields apart from the
  // extended ones in the table.
  return first9 + rest;
}

// Each field holds its value plus 32: 'p' is 80, 'H' 40 and '~' 94, which our 80 caps. After the
// ninth field, '"' is capability 2 (long packets) and '$' is 4 (windows). The long length is two
// base-95 digits, so "*i" is 10×95+73 = 1023. "5%" is 2000, above our 1024, and it ends at 500
// like a missing length. The window field "$" asks for 4 against our 8, while ";" asks for 27,
// which is more than our 8.
const NegotiateCase kCases[] = {
        NegotiateCase{"wizard vs wizard", {}, Init("p% @-#Y1~"), false,
                      {80, false, 80, 1, false, 0, true, '1'}},
        NegotiateCase{"peer asks 40", {}, Init("H% @-#Y1~"), false,
                      {40, false, 40, 1, false, 0, true, '1'}},
        NegotiateCase{"peer asks 94", {}, Init("~% @-#Y1~"), false,
                      {80, false, 80, 1, false, 0, true, '1'}},
        NegotiateCase{"empty answer: the protocol defaults", {}, "", false,
                      {80, false, 80, 1, false, 0, false, '1'}},
        NegotiateCase{"blank length", {}, Init("  "), false,
                      {80, false, 80, 1, false, 0, false, '1'}},
        NegotiateCase{"boot loader", {}, Init("p% @-#N1 "), false,
                      {80, false, 80, 1, false, 0, false, '1'}},
        NegotiateCase{"7-bit peer asks for 8-bit prefixing", {}, Init("p% @-#&1~"), false,
                      {80, false, 80, 1, true, '&', true, '1'}},
        NegotiateCase{"we ask, peer agrees", {80, 0, 0, '&'}, Init("p% @-#Y1~"), false,
                      {80, false, 80, 1, true, '&', true, '1'}},
        NegotiateCase{"we ask, peer refuses", {80, 0, 0, '&'}, Init("p% @-#N1~"), false,
                      {80, false, 80, 1, false, 0, true, '1'}},
        NegotiateCase{"8-bit prefix equal to the control prefix", {}, Init("p% @-##1~"), false,
                      {80, false, 80, 1, false, 0, true, '1'}},
        NegotiateCase{"long packets, no length named", {80, 1024}, Init("p% @-#Y2~", "\" "),
                      false, {80, true, 500, 1, false, 0, true, '2'}},
        NegotiateCase{"long packets of length 0", {80, 1024}, Init("p% @-#Y2~", "\"   "), false,
                      {80, true, 80, 1, false, 0, true, '2'}},
        NegotiateCase{"long packets 1023", {80, 1024}, Init("p% @-#Y2~", "\" *i"), false,
                      {80, true, 1023, 1, false, 0, true, '2'}},
        NegotiateCase{"long packets 2000", {80, 1024}, Init("p% @-#Y2~", "\" 5%"), false,
                      {80, true, 500, 1, false, 0, true, '2'}},
        NegotiateCase{"long packets offered but not wanted", {}, Init("p% @-#Y1~", "\" *i"),
                      false, {80, false, 80, 1, false, 0, true, '1'}},
        NegotiateCase{"windows: the smaller wins", {80, 0, 8}, Init("p% @-#Y1~", "$$"), false,
                      {80, false, 80, 4, false, 0, true, '1'}},
        NegotiateCase{"windows: ours is smaller", {80, 0, 8}, Init("p% @-#Y1~", "$;"), false,
                      {80, false, 80, 8, false, 0, true, '1'}},
        NegotiateCase{"windows: peer has none", {80, 0, 8}, Init("p% @-#Y1~", "  "), false,
                      {80, false, 80, 1, false, 0, true, '1'}},
        NegotiateCase{"windows: peer names 0", {80, 0, 8}, Init("p% @-#Y1~", "$ "), false,
                      {80, false, 80, 1, false, 0, true, '1'}},
        NegotiateCase{"check 3 agreed", {80, 0, 0, 'Y', bcmCrcK}, Init("p% @-#Y3~"), false,
                      {80, false, 80, 1, false, 0, true, '3'}},
        NegotiateCase{"check 3 refused: both use 1", {80, 0, 0, 'Y', bcmCrcK},
                      Init("p% @-#Y1~"), false, {80, false, 80, 1, false, 0, true, '1'}},
        NegotiateCase{"check 2 answered with 3: both use 1", {80, 0, 0, 'Y', bcmChecksum2},
                      Init("p% @-#Y3~"), false, {80, false, 80, 1, false, 0, true, '1'}},
        NegotiateCase{"receiver adopts the sender's check", {}, Init("p% @-#Y3~"), true,
                      {80, false, 80, 1, false, 0, true, '3'}},
        NegotiateCase{"receiver falls back on a bad check", {}, Init("p% @-#Y9~"), true,
                      {80, false, 80, 1, false, 0, true, '1'}},
        NegotiateCase{"receiver that knows only check 1 answers 1 to a CRC",
                      {80, 0, 0, 'Y', bcmChecksum, '1'}, Init("p% @-#Y3~"), true,
                      {80, false, 80, 1, false, 0, true, '1'}},
        NegotiateCase{"receiver that knows check 2 takes it", {80, 0, 0, 'Y', bcmChecksum, '2'},
                      Init("p% @-#Y2~"), true, {80, false, 80, 1, false, 0, true, '2'}}};

// The seventh character is the 8th-bit field: '&' asks for prefixing, and 'Y' agrees only when we
// asked. 'N' refuses, and '#', equal to the control prefix, is not taken. The ninth character is
// the repeat prefix: '~' turns compression on, and a blank leaves it off.
TEST(KermitNegotiate, Table) {
  for (const NegotiateCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Agrees(c);
  }
}

TEST(KermitNegotiate, ARealPeersLongAnswerIsCutToTheBlock) {
  // A C-Kermit answer: more fields than the block holds.
  KermitRecord r;
  TProtocolData& data = r.data();
  ASSERT_EQ(SetKermitMaxLongLen(data, 1024), 0);
  ASSERT_EQ(SetKermitMaxWindows(data, 8), 0);
  LoadSettings(data);
  // Here the window field '(' is 8 and the long length "*i" is 1023, under our 1024, so long
  // packets and 8 slots are used.
  r.SetReceived("~/ @-#Y2~^(*i0___F\"U1@Y");
  NegotiateParams(data, false);
  // RemoteParams still holds the twentieth character of the answer, 'U'.
  EXPECT_EQ(r.kd().RemoteParams[19], 'U');
  EXPECT_TRUE(r.kd().LongPacketsInUse);
  EXPECT_EQ(data.BlockLength, 1023);
  EXPECT_EQ(r.kd().TableSize, 8);
}

// Negotiation narrows LocalParams: 'H' gives 40, and the blank capability field leaves one window.
// LoadSettings restores the configured 80 and 8 slots, so the next transfer does not inherit the
// last peer's limits.
TEST(KermitNegotiate, EachTransferStartsFromTheSettings) {
  KermitRecord r;
  TProtocolData& data = r.data();
  ASSERT_EQ(SetKermitMaxWindows(data, 8), 0);
  r.SetReceived("H% @-#Y1~  ");
  NegotiateParams(data, false);
  ASSERT_EQ(r.kd().LocalParams.MaxLen, 40);
  ASSERT_EQ(r.kd().LocalParams.WindowSize, 1);
  LoadSettings(data);
  EXPECT_EQ(r.kd().LocalParams.MaxLen, 80);
  EXPECT_EQ(r.kd().LocalParams.WindowSize, 8);
  EXPECT_EQ(r.kd().TableSize, 8);
}

}  // namespace
}  // namespace qor::testing
