// The byte ring under the dispatcher's receive, send and trace buffers.
#include <gtest/gtest.h>

#include <string>

#include "comm/dispatcher/byte_ring.hpp"

namespace qor::testing {
namespace {

void Put(TByteRing& ring, const std::string& s) {
  ring.Put(reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<std::int32_t>(s.size()));
}

void PutOverwriting(TByteRing& ring, const std::string& s) {
  ring.PutOverwriting(reinterpret_cast<const std::uint8_t*>(s.data()),
                      static_cast<std::int32_t>(s.size()));
}

// What the ring holds, oldest first, without taking it.
std::string Contents(const TByteRing& ring) {
  std::string s(static_cast<std::size_t>(ring.Used()), '\0');
  ring.Copy(0, reinterpret_cast<std::uint8_t*>(s.data()), ring.Used());
  return s;
}

std::string Take(TByteRing& ring, std::int32_t max) {
  std::string s(static_cast<std::size_t>(max), '\0');
  s.resize(static_cast<std::size_t>(ring.Take(reinterpret_cast<std::uint8_t*>(s.data()), max)));
  return s;
}

TEST(ByteRing, BytesKeepTheirOrderAcrossTheWrap) {
  TByteRing ring;
  ring.Allocate(8);
  Put(ring, "abcdef");
  EXPECT_EQ(Take(ring, 4), "abcd");
  Put(ring, "ghijk");  // 2 bytes up to the end, 3 from the start
  EXPECT_EQ(ring.Head(), 3);
  EXPECT_EQ(ring.Tail(), 4);
  EXPECT_EQ(ring.Used(), 7);
  EXPECT_EQ(ring.Free(), 1);
  EXPECT_EQ(ring.ContiguousFree(), 1);
  EXPECT_EQ(ring.Peek(2), 'g');
  EXPECT_EQ(ring.At(ring.Advance(ring.Tail(), 6)), 'k');
  std::string middle(3, '\0');
  ring.Copy(1, reinterpret_cast<std::uint8_t*>(middle.data()), 3);
  EXPECT_EQ(middle, "fgh");
  EXPECT_EQ(Take(ring, 100), "efghijk");
  EXPECT_EQ(ring.Used(), 0);
}

TEST(ByteRing, HeadMeetingTheTailFromBehindIsFullNotEmpty) {
  TByteRing ring;
  ring.Allocate(4);
  Put(ring, "ab");
  ring.Drop(2);
  Put(ring, "cdef");
  EXPECT_TRUE(ring.Full());
  EXPECT_EQ(ring.Head(), ring.Tail());
  EXPECT_EQ(ring.Used(), 4);
  EXPECT_EQ(ring.Free(), 0);
  EXPECT_EQ(ring.ContiguousFree(), 0);
  ring.Drop(0);
  EXPECT_TRUE(ring.Full());
  EXPECT_EQ(Contents(ring), "cdef");
  ring.Drop(1);
  EXPECT_FALSE(ring.Full());
  EXPECT_EQ(Contents(ring), "def");
  ring.DropAll();
  EXPECT_EQ(ring.Used(), 0);
  EXPECT_EQ(ring.Head(), 2);  // emptied where it stands
}

// A reader that fills the ring in place: at most two spans, up to the end
// and then from the start, as the receive ring is filled from the device.
TEST(ByteRing, SpansAtTheHeadEndAtTheRingsEndAndAtTheTail) {
  TByteRing ring;
  ring.Allocate(8);
  Put(ring, "abcdef");
  ring.Drop(5);
  EXPECT_EQ(ring.ContiguousFree(), 2);
  ring.HeadSpan()[0] = 'g';
  ring.HeadSpan()[1] = 'h';
  ring.Commit(2);
  EXPECT_EQ(ring.Head(), 0);
  EXPECT_EQ(ring.ContiguousFree(), 5);
  Put(ring, "ijklm");
  EXPECT_TRUE(ring.Full());
  EXPECT_EQ(Contents(ring), "fghijklm");
}

TEST(ByteRing, OverwritingKeepsTheNewestBytes) {
  TByteRing ring;
  ring.Allocate(6);
  PutOverwriting(ring, "abcd");
  EXPECT_EQ(Contents(ring), "abcd");
  PutOverwriting(ring, "ef");
  EXPECT_TRUE(ring.Full());
  PutOverwriting(ring, "gh");
  EXPECT_EQ(Contents(ring), "cdefgh");
  EXPECT_EQ(ring.Tail(), ring.Head());  // the oldest byte is where the next goes
  PutOverwriting(ring, "0123456789");
  EXPECT_EQ(Contents(ring), "456789");
}

TEST(ByteRing, AReleasedRingHoldsNothingAndTakesNothing) {
  TByteRing ring;
  ring.Allocate(4);
  Put(ring, "abc");
  ring.Release();
  EXPECT_EQ(ring.Capacity(), 0);
  EXPECT_EQ(ring.Used(), 0);
  EXPECT_EQ(ring.Free(), 0);
  PutOverwriting(ring, "x");
  EXPECT_EQ(ring.Used(), 0);
  EXPECT_EQ(Take(ring, 4), "");
}

}  // namespace
}  // namespace qor::testing
