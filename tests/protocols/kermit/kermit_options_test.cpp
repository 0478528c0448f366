// The record part's life and the option setters.
#include <gtest/gtest.h>

#include "tests/protocols/kermit/kermit_record.hpp"

namespace qor::testing {
namespace {

// A fresh record starts with 80-byte blocks and packets, a single-character checksum ('1'), and
// one window slot, so the window buffer holds exactly one 80-byte block. Its DataBlock points into
// the part's own DataBuffer.
TEST(KermitOptions, InitGivesTheProtocolDefaults) {
  KermitRecord r;
  const TProtocolData& data = r.data();
  const TKermitParams& p = r.kd().LocalParams;
  EXPECT_EQ(data.ProtocolType, ptKermit);
  EXPECT_EQ(data.BlockLength, 80);
  EXPECT_EQ(data.BlockCheckMethod, bcmChecksum);
  EXPECT_EQ(data.EngineFlag, -1);
  EXPECT_EQ(r.kd().TableSize, 1);
  EXPECT_EQ(r.kd().WindowBuffer.size(), 80u);
  EXPECT_EQ(r.kd().InBuf.size(), static_cast<std::size_t>(kKermitInBufSize));
  EXPECT_EQ(data.DataBlock, r.kd().DataBuffer.data());
  EXPECT_EQ(p.MaxLen, 80);
  EXPECT_EQ(p.TimeoutSecs, 5);
  EXPECT_EQ(p.Terminator, 13);
  EXPECT_EQ(p.CtlPrefix, '#');
  EXPECT_EQ(p.HibitPrefix, 'Y');
  EXPECT_EQ(p.RepeatPrefix, '~');
  EXPECT_EQ(p.CheckType, '1');
}

// This uses a bare protocol record rather than KermitRecord, so the part's release can be seen on
// its own. After KermitDone, both Engine and DataBlock must be cleared, since DataBlock pointed
// into the part's DataBuffer.
TEST(KermitOptions, DoneReleasesThePart) {
  std::unique_ptr<TProtocolData> data;
  InitProtocolData(data, nullptr, 0);
  KermitInit(*data);
  KermitDone(*data);
  EXPECT_EQ(data->Engine, nullptr);
  EXPECT_EQ(data->DataBlock, nullptr);
  DoneProtocolData(data);
}

// Each setter runs twice: once on a Kermit record and once on `other`, which never had KermitInit.
// In range it returns 0, out of range -1002, and on `other` always -6015. For example, the maximum
// length takes 94 but not 95 or 9, and the long length takes 1024 and 0 but not 1025.
TEST(KermitOptions, SettersCheckTheirRangeAndTheProtocol) {
  struct Case {
    // Capture-free lambdas convert to this pointer type, which lets the highest-check setter,
    // taking a check character, share the table.
    std::int32_t (*set)(TProtocolData&, std::uint32_t);
    std::uint32_t value;
    std::int32_t result;
  };
  std::unique_ptr<TProtocolData> other;
  InitProtocolData(other, nullptr, 0);
  for (const Case& c : {Case{&SetKermitMaxLen, 94, 0}, Case{&SetKermitMaxLen, 95, -1002},
                        Case{&SetKermitMaxLen, 9, -1002}, Case{&SetKermitMaxLongLen, 1024, 0},
                        Case{&SetKermitMaxLongLen, 1025, -1002}, Case{&SetKermitMaxLongLen, 0, 0},
                        Case{&SetKermitMaxWindows, 27, 0}, Case{&SetKermitMaxWindows, 28, -1002},
                        Case{&SetKermitTimeoutSecs, 7, 0}, Case{&SetKermitQuietStart, 2000, 0},
                        Case{&SetKermitQuietStart, 2001, -1002},
                        Case{[](TProtocolData& d, std::uint32_t v) {
                               // The number becomes a check-type character; 3 is accepted and 4
                               // refused.
                               return SetKermitHighestCheck(d, CheckTypeChar(v));
                             },
                             3, 0},
                        Case{[](TProtocolData& d, std::uint32_t v) {
                               return SetKermitHighestCheck(d, CheckTypeChar(v));
                             },
                             4, -1002}}) {
    SCOPED_TRACE(c.value);
    KermitRecord r;
    EXPECT_EQ(c.set(r.data(), c.value), c.result);
    EXPECT_EQ(c.set(*other, c.value), -6015);
  }
  // `other` was made with InitProtocolData and must be released the same way.
  DoneProtocolData(other);
}

// A long length of 1000 sets both the option bit and the capability bit, becomes the block length,
// and raises the check to '2'. Setting 0 clears both bits and restores the 80-byte block.
TEST(KermitOptions, LongPacketsTurnOnTheirBitsAndATwoCharacterCheck) {
  KermitRecord r;
  TProtocolData& data = r.data();
  ASSERT_EQ(SetKermitMaxLongLen(data, 1000), 0);
  EXPECT_NE(data.Options & kOptKermitLongPackets, 0u);
  EXPECT_NE(r.kd().LocalParams.Capabilities & kCapLongPackets, 0);
  EXPECT_EQ(data.BlockLength, 1000);
  EXPECT_EQ(data.BlockCheckMethod, bcmChecksum2);
  EXPECT_EQ(r.kd().LocalParams.CheckType, '2');
  ASSERT_EQ(SetKermitMaxLongLen(data, 0), 0);
  EXPECT_EQ(data.Options & kOptKermitLongPackets, 0u);
  EXPECT_EQ(r.kd().LocalParams.Capabilities & kCapLongPackets, 0);
  EXPECT_EQ(data.BlockLength, 80);
}

// A CRC chosen beforehand ('3') is not lowered to '2' by turning long packets on.
TEST(KermitOptions, ACrcChosenBeforeLongPacketsStays) {
  KermitRecord r;
  r.data().BlockCheckMethod = bcmCrcK;
  ASSERT_EQ(SetKermitMaxLongLen(r.data(), 1000), 0);
  EXPECT_EQ(r.kd().LocalParams.CheckType, '3');
}

// The window buffer holds one block per slot: 27 × 1024 = 27648 bytes. Setting 0 windows drops the
// option and goes back to one slot.
TEST(KermitOptions, WindowsSizeTheBuffer) {
  KermitRecord r;
  TProtocolData& data = r.data();
  ASSERT_EQ(SetKermitMaxLongLen(data, 1024), 0);
  ASSERT_EQ(SetKermitMaxWindows(data, 27), 0);
  EXPECT_NE(data.Options & kOptKermitSlidingWindows, 0u);
  EXPECT_EQ(r.kd().TableSize, 27);
  EXPECT_EQ(r.kd().WindowBuffer.size(), 27u * 1024u);
  ASSERT_EQ(SetKermitMaxWindows(data, 0), 0);
  EXPECT_EQ(data.Options & kOptKermitSlidingWindows, 0u);
  EXPECT_EQ(r.kd().TableSize, 1);
}

// While InProgress is nonzero, the setters still return 0 but leave the live values alone.
// LoadSettings after the transfer takes them up: 8 slots, 2 pads of 'x'.
TEST(KermitOptions, ChangesDuringATransferWaitForTheNext) {
  KermitRecord r;
  TProtocolData& data = r.data();
  data.InProgress = 1;
  ASSERT_EQ(SetKermitMaxWindows(data, 8), 0);
  ASSERT_EQ(SetKermitPadding(data, 'x', 2), 0);
  EXPECT_EQ(r.kd().TableSize, 1);
  EXPECT_EQ(r.kd().LocalParams.PadCount, 0);
  data.InProgress = 0;
  LoadSettings(data);
  EXPECT_EQ(r.kd().TableSize, 8);
  EXPECT_EQ(r.kd().LocalParams.PadCount, 2);
  EXPECT_EQ(r.kd().LocalParams.PadChar, 'x');
}

}  // namespace
}  // namespace qor::testing
