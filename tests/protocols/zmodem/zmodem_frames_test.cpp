// Zmodem frames as built for the line and as the readers take them back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/zmodem/zmodem_frames.hpp"
#include "protocols/zmodem/zmodem_reader.hpp"

namespace qor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds the bytes one at a time through a single escaper, so any state it keeps between bytes,
// such as an "@" waiting for a possible CR, carries from one Put to the next.
Bytes Escaped(const Bytes& in, bool escape_all) {
  TZEscaper e(escape_all);
  Bytes out;
  for (const std::uint8_t b : in) e.Put(b, out);
  return out;
}

// The same through PutRun, in two runs split at `at`: the "@" rule must
// hold across the split.
Bytes EscapedInRuns(const Bytes& in, bool escape_all, std::size_t at) {
  TZEscaper e(escape_all);
  // The room assumes no byte turns into more than two; PutRun returns one past what it wrote, and
  // that end sets the final size.
  Bytes out(2 * in.size());
  std::uint8_t* end = e.PutRun(in.data(), at, out.data());
  // The second run starts where the first ended and uses the same escaper, so {0x40, 0x0D} split
  // at 1 must still have its CR escaped.
  end = e.PutRun(in.data() + at, in.size() - at, end);
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

TEST(ZmodemEscaping, EscapesWhatALineMightEatOrObey) {
  struct Case {
    Bytes in;
    bool escape_all;
    Bytes out;
  };
  const Case cases[] = {
      {{0x18}, false, {ZDLE, 0x58}},
      {{0x10, 0x11, 0x13}, false, {ZDLE, 0x50, ZDLE, 0x51, ZDLE, 0x53}},
      {{0x90, 0x91, 0x93}, false, {ZDLE, 0xD0, ZDLE, 0xD1, ZDLE, 0xD3}},
      {{0x98}, false, {0x98}},  // not escaped: only the three with bit 7 are
      {{0x40, 0x0D}, false, {0x40, ZDLE, 0x4D}},  // "@" CR would wake a modem
      {{0xC0, 0x8D}, false, {0xC0, ZDLE, 0xCD}},
      {{0x41, 0x0D}, false, {0x41, 0x0D}},
      {{0x0D}, false, {0x0D}},
      {{0x00, 0x1F, 0x80, 0x9F}, true, {ZDLE, 0x40, ZDLE, 0x5F, ZDLE, 0xC0, ZDLE, 0xDF}},
      {{0x00, 0x7F, 0xFF, 'A'}, false, {0x00, 0x7F, 0xFF, 'A'}},
      {{0x20, 0x7F, 0xA0}, true, {0x20, 0x7F, 0xA0}},
      {{0x40, 0x18, 0x0D}, false, {0x40, ZDLE, 0x58, 0x0D}},  // "@" must be the last byte
      {{0x40, 0x00, 0x0D}, true, {0x40, ZDLE, 0x40, ZDLE, 0x4D}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Escaped(c.in, c.escape_all), c.out);
    // at goes from 0 up to the full size, so an empty first run and an empty last run are checked
    // too.
    for (std::size_t at = 0; at <= c.in.size(); ++at) {
      EXPECT_EQ(EscapedInRuns(c.in, c.escape_all, at), c.out) << "split at " << at;
    }
  }
}

TEST(ZmodemFrames, HexHeaderOfZerosAsEveryReceiverKnowsIt) {
  Bytes out;
  BuildHexHeader(ZRQINIT, {}, out);
  const std::string expected = std::string("**\x18" "B00000000000000\r\x8a\x11");
  EXPECT_EQ(std::string(out.begin(), out.end()), expected);
  out.clear();
  BuildHexHeader(ZFIN, {}, out);
  EXPECT_EQ(out.back(), 0x8A);  // no XON after ZFIN (nor ZACK)
}

struct HeaderCase {
  bool hex;
  bool crc32;
};

TEST(ZmodemFrames, HeadersComeBackThroughTheReader) {
  const TZHeaderBytes bytes{0x18, 0x11, 0x0D, 0xFF};
  for (const HeaderCase c : {HeaderCase{true, false}, HeaderCase{false, false}, HeaderCase{false, true}}) {
    Bytes wire = {'x', 0x11, '*'};  // noise, flow control, a stray pad
    TZEscaper e;
    if (c.hex) {
      BuildHexHeader(ZRPOS, bytes, wire);
    } else {
      BuildBinaryHeader(ZRPOS, bytes, c.crc32, e, wire);
    }
    // Offset 6 is three bytes into the header itself, past the three-byte prefix, so the reader
    // must skip an XOFF in the middle of a frame and not only before one.
    wire.insert(wire.begin() + 6, kXoff);  // flow control inside the header
    TZmodemReader r;
    r.StartHeader();
    // The loop stops at the first result other than More, so no byte after a finished header is
    // fed.
    TZRead last = TZRead::More;
    for (const std::uint8_t b : wire) {
      last = r.FeedHeader(b);
      if (last != TZRead::More) break;
    }
    ASSERT_EQ(last, TZRead::Header) << c.hex << c.crc32;
    EXPECT_EQ(r.Type, ZRPOS);
    EXPECT_EQ(r.Bytes, bytes);
    // The reader records the form it read: 'B' for hex, 'C' for a binary header with CRC-32 and
    // 'A' for one with CRC-16.
    EXPECT_EQ(r.Format, c.hex ? 'B' : c.crc32 ? 'C' : 'A');
    // The four bytes read as a little-endian number: 0x18, 0x11, 0x0D, 0xFF give 0xFF0D1118, so
    // the first byte is the lowest.
    EXPECT_EQ(BytesPosition(r.Bytes), static_cast<std::int32_t>(0xFF0D1118));
  }
}

TEST(ZmodemFrames, DamagedHeaderIsABadCrc) {
  Bytes wire;
  TZEscaper e;
  BuildBinaryHeader(ZDATA, PositionBytes(4096), true, e, wire);
  // One bit flipped inside the built header must be caught by the CRC-32 check and reported as
  // BadCrc rather than taken as a header.
  wire[5] ^= 0x01;
  TZmodemReader r;
  r.StartHeader();
  TZRead last = TZRead::More;
  for (const std::uint8_t b : wire) {
    if ((last = r.FeedHeader(b)) != TZRead::More) break;
  }
  EXPECT_EQ(last, TZRead::BadCrc);
}

// Reads one subpacket after a header of format; the result and the data.
// Byte by byte, or (chunk > 0) in stretches of chunk bytes as the engine
// reads them; both ways must agree.
// A subpacket of payload as a sender escapes it by default.
Bytes Subpacket(const Bytes& payload, std::uint8_t end, bool crc32) {
  const auto n = static_cast<std::int32_t>(payload.size());
  // SubpacketRoom(n) sizes the buffer before building; BuildSubpacket returns one past the last
  // byte written, which trims the buffer to the wire length.
  Bytes wire(static_cast<std::size_t>(SubpacketRoom(n)));
  TZEscaper e;
  wire.resize(static_cast<std::size_t>(
      BuildSubpacket(payload.data(), n, end, crc32, e, wire.data()) - wire.data()));
  return wire;
}

// Format is set straight on the reader because no header is read first. The buffer starts as
// max_len zeros and is cut to DataLen only once a result other than More comes; if the wire runs
// out first, data keeps its zeros and marker is not written. In chunk mode, used says how much of
// the stretch the reader took, so bytes past the end are never fed.
TZRead ReadSubpacketIn(const Bytes& wire, std::uint8_t format, Bytes& data, std::int32_t max_len,
                       std::uint8_t& marker, std::size_t chunk) {
  TZmodemReader r;
  r.Format = format;
  data.assign(static_cast<std::size_t>(max_len), 0);
  r.StartData(data.data(), max_len);
  TZRead got = TZRead::More;
  for (std::size_t at = 0; at < wire.size() && got == TZRead::More;) {
    if (chunk == 0) {
      got = r.FeedData(wire[at++]);
    } else {
      std::size_t used = 0;
      got = r.FeedDataRun(wire.data() + at, std::min(chunk, wire.size() - at), used);
      at += used;
    }
  }
  if (got != TZRead::More) {
    data.resize(static_cast<std::size_t>(r.DataLen));
    marker = r.Marker;
  }
  return got;
}

TZRead ReadSubpacket(const Bytes& wire, std::uint8_t format, Bytes& data, std::int32_t max_len,
                     std::uint8_t& marker) {
  const TZRead got = ReadSubpacketIn(wire, format, data, max_len, marker, 0);
  // Stretches of 1, 7 and 512 bytes and the whole wire in one go, each compared with the
  // byte-by-byte read in its result and, when it finished, in its data and end marker.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{512}, wire.size()}) {
    Bytes other;
    std::uint8_t other_marker = 0;
    EXPECT_EQ(ReadSubpacketIn(wire, format, other, max_len, other_marker, chunk), got) << chunk;
    if (got != TZRead::More) {
      EXPECT_EQ(other, data) << chunk;
      EXPECT_EQ(other_marker, marker) << chunk;
    }
  }
  return got;
}

TEST(ZmodemFrames, SubpacketsComeBackWithTheirEndMarkers) {
  Bytes payload(1024);
  // Since 7 and 256 share no factor, i * 7 taken as a byte hits every value from 0 to 255 four
  // times over the 1024 bytes, the escapable ones included.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
  for (const bool crc32 : {false, true}) {
    for (const std::uint8_t end : {ZCRCE, ZCRCG, ZCRCQ, ZCRCW}) {
      Bytes wire(static_cast<std::size_t>(SubpacketRoom(1024)));
      // Escaping every control byte gives the reader the most escapes to undo.
      TZEscaper e(true);
      const std::uint8_t* stop = BuildSubpacket(payload.data(), 1024, end, crc32, e, wire.data());
      wire.resize(static_cast<std::size_t>(stop - wire.data()));
      // Only the ZCRCW end leaves an XON as the last byte on the wire.
      EXPECT_EQ(wire.back() == kXon, end == ZCRCW);
      Bytes got;
      std::uint8_t marker = 0;
      EXPECT_EQ(ReadSubpacket(wire, crc32 ? 'C' : 'A', got, 1024, marker), TZRead::Data);
      EXPECT_EQ(marker, end);
      EXPECT_EQ(got, payload);
    }
  }
}

TEST(ZmodemFrames, SubpacketFaultsAreReported) {
  const Bytes payload(100, 'z');
  const Bytes wire = Subpacket(payload, ZCRCG, true);
  Bytes got;
  std::uint8_t marker = 0;
  // A limit one byte short of the 100-byte payload must give TooLong.
  EXPECT_EQ(ReadSubpacket(wire, 'C', got, 99, marker), TZRead::TooLong);
  Bytes damaged = wire;
  // With nothing before the payload on the wire, byte 10 is a payload byte, and changing it must
  // show as a CRC failure.
  damaged[10] = 'y';
  EXPECT_EQ(ReadSubpacket(damaged, 'C', got, 100, marker), TZRead::BadCrc);
  // The CRC-16 form does not pass for the CRC-32 one.
  EXPECT_EQ(ReadSubpacket(wire, 'A', got, 100, marker), TZRead::BadCrc);
}

TEST(ZmodemFrames, FlowControlBytesInsideDataAreDropped) {
  // A line may slip XON/XOFF, in either parity, into a run of plain data.
  const Bytes payload(200, 'd');
  Bytes wire = Subpacket(payload, ZCRCG, true);
  const std::uint8_t stray[] = {kXon, kXoff, kXon | 0x80, kXoff | 0x80};
  for (const std::uint8_t c : stray) {
    // c % 7 spreads the four inserts a few bytes apart from offset 50, inside the run of 200
    // payload bytes.
    wire.insert(wire.begin() + 50 + c % 7, c);
  }
  Bytes got;
  std::uint8_t marker = 0;
  EXPECT_EQ(ReadSubpacket(wire, 'C', got, 200, marker), TZRead::Data);
  EXPECT_EQ(got, payload);
}

TEST(ZmodemFrames, RubEscapesAreRead) {
  // ZDLE "l" and ZDLE "m": 0x7F and 0xFF as some senders escape them.
  Bytes data = {0x7F, 0xFF};
  Bytes wire = Subpacket(data, ZCRCE, false);
  // With default escaping, 0x7F goes out raw, so the first two wire bytes are the payload itself
  // and can be swapped for their ZDLE forms while the CRC after them is kept.
  ASSERT_EQ(wire[0], 0x7F);
  wire.erase(wire.begin(), wire.begin() + 2);
  wire.insert(wire.begin(), {ZDLE, ZRUB0, ZDLE, ZRUB1});
  Bytes got;
  std::uint8_t marker = 0;
  EXPECT_EQ(ReadSubpacket(wire, 'A', got, 10, marker), TZRead::Data);
  EXPECT_EQ(got, data);
}

TEST(ZmodemFrames, FiveCansInARowCancel) {
  for (const bool header : {true, false}) {
    TZmodemReader r;
    Bytes sink(10);
    r.StartHeader();
    r.StartData(sink.data(), 10);
    // Both starts are called above, so the same reader can be fed in either mode.
    auto feed = [&](std::uint8_t b) { return header ? r.FeedHeader(b) : r.FeedData(b); };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(feed(ZDLE), TZRead::More);
    feed('A');
    // The 'A' broke the first run of four, so the count starts again and only the fifth ZDLE of
    // the new run cancels.
    for (int i = 0; i < 4; ++i) EXPECT_NE(feed(ZDLE), TZRead::Cancel);
    EXPECT_EQ(feed(ZDLE), TZRead::Cancel);
  }
}

}  // namespace
}  // namespace qor
