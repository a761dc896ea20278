// Recognising RTP hint samples and the length they occupy.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "codec.h"

namespace cvn::mp4repair::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// One 16-byte entry of a packet. The second byte depends on the source: for 1 it is the count of
// immediate bytes, for 2 the track the data comes from, where 255 means the hint track itself.
struct Entry {
  uint8_t source;
  uint8_t count_or_track;
  uint16_t length = 0;
  // As a signed 16-bit value {0xff, 0xf0} is -16, and the expected length drops with it from 1032
  // to 1016.
  uint8_t offset[2] = {0, 0};
};

struct Packet {
  // The top two bits of 0x80 are RTP version 2, and 0x60 is payload type 96, the first of the
  // dynamic range.
  uint8_t header[2] = {0x80, 0x60};
  uint16_t flags = 0;
  std::vector<Entry> entries;
  int32_t extra = -1;  // extra-information length, when flag 4 is set
};

// Writes 4 bytes for the sample, 12 for each packet and 16 for each entry. One packet with one
// entry is 4 + 12 + 16 = 32 bytes, and eight packets with two entries are 4 + 8 x 44 = 356.
Bytes HintSample(const std::vector<Packet>& packets, size_t reserved = 0) {
  Bytes out = {uint8_t(packets.size() >> 8), uint8_t(packets.size()), uint8_t(reserved >> 8),
               uint8_t(reserved)};
  for (const Packet& p : packets) {
    out.insert(out.end(), {0, 0, 0, 0, p.header[0], p.header[1], 0, 1, uint8_t(p.flags >> 8),
                           uint8_t(p.flags), uint8_t(p.entries.size() >> 8),
                           uint8_t(p.entries.size())});
    if (p.extra >= 0) {
      out.insert(out.end(), {uint8_t(p.extra >> 24), uint8_t(p.extra >> 16),
                             uint8_t(p.extra >> 8), uint8_t(p.extra)});
      // The length counts its own four bytes, so 1000 is followed by 996 zeros.
      if (p.extra > 4) out.insert(out.end(), size_t(p.extra - 4), 0);
    }
    for (const Entry& e : p.entries) {
      out.insert(out.end(), {e.source, e.count_or_track, uint8_t(e.length >> 8),
                             uint8_t(e.length), 0, 0, 0, 0, e.offset[0], e.offset[1], 0, 0, 0, 0,
                             0, 0});
    }
  }
  return out;
}

// Ten bytes fit into the entry itself, which has 14 left after its first two. That is why 15 is
// refused in the table.
const Entry kImmediate{1, 10};

struct RtpCase {
  const char* what;
  Bytes data;
  size_t extra_bytes;  // window bytes beyond the sample
  int32_t length;      // 0: no match
  float chance;
};

std::ostream& operator<<(std::ostream& os, const RtpCase& c) { return os << c.what; }

class RtpHint : public ::testing::TestWithParam<RtpCase> {};

TEST_P(RtpHint, LengthAndChance) {
  const RtpCase& c = GetParam();
  Bytes window = c.data;
  window.insert(window.end(), c.extra_bytes, 0x11);
  const MatchResult r = Codec::rtpMatch(window.data(), int32_t(window.size()));
  // The length may exceed the window: data in the hint track itself adds its 1000 bytes to the 32
  // given, while data of another track adds nothing.
  EXPECT_EQ(r.length, c.length);
  EXPECT_EQ(r.chance, c.chance);
  EXPECT_EQ(r.offset, 0);
  EXPECT_EQ(r.duration, 0);
}

Packet Dynamic(std::vector<Entry> entries) {
  Packet p;
  p.entries = std::move(entries);
  return p;
}

Packet WithHeader(uint8_t b0, uint8_t b1, std::vector<Entry> entries) {
  Packet p = Dynamic(std::move(entries));
  p.header[0] = b0;
  p.header[1] = b1;
  return p;
}

// Flags and extra length are set independently, so a case can raise flag 8 with no extra block
// (-1).
Packet WithFlags(uint16_t flags, int32_t extra) {
  Packet p = Dynamic({kImmediate});
  p.flags = flags;
  p.extra = extra;
  return p;
}

// One dynamic packet gives 65536, which is 2^16. Eight such factors would be 2^128, just beyond
// what a float holds, and the expected chance is FLT_MAX instead of infinity.
INSTANTIATE_TEST_SUITE_P(
    Samples, RtpHint,
    ::testing::Values(
        RtpCase{"reserved bytes set", HintSample({Dynamic({kImmediate})}, 1), 0, 0, 0},
        RtpCase{"dynamic payload, one immediate entry", HintSample({Dynamic({kImmediate})}), 8, 32,
                65536},
        RtpCase{"static payload type", HintSample({WithHeader(0x80, 33, {kImmediate})}), 8, 32,
                1024},
        RtpCase{"sample data of the hint track itself",
                HintSample({Dynamic({{2, 255, 1000, {0x00, 0x00}}})}), 0, 1032, 65536},
        RtpCase{"negative offset into the hint track",
                HintSample({Dynamic({{2, 255, 1000, {0xff, 0xf0}}})}), 0, 1016, 65536},
        RtpCase{"sample data of another track", HintSample({Dynamic({{2, 1, 1000}})}), 0, 32,
                65536},
        RtpCase{"sample description data", HintSample({Dynamic({{3, 255, 10}})}), 0, 0, 0},
        RtpCase{"unknown source", HintSample({Dynamic({{4, 0}})}), 0, 0, 0},
        RtpCase{"15 immediate bytes", HintSample({Dynamic({{1, 15}})}), 0, 0, 0},
        RtpCase{"version other than 2", HintSample({WithHeader(0x40, 0x60, {kImmediate})}), 0, 0,
                0},
        RtpCase{"header bits 9-8 set", HintSample({WithHeader(0x81, 0x60, {kImmediate})}), 0, 0, 0},
        RtpCase{"flags above 7", HintSample({WithFlags(8, -1)}), 0, 0, 0},
        RtpCase{"extra information of 1000 bytes", HintSample({WithFlags(4, 1000)}), 0, 1032,
                65536},
        RtpCase{"extra information of 1001 bytes", HintSample({WithFlags(4, 1001)}), 0, 0, 0},
        RtpCase{"eight packets saturate the chance",
                HintSample(std::vector<Packet>(8, Dynamic({kImmediate, kImmediate}))), 0, 4 + 8 * 44,
                FLT_MAX}));

TEST(RtpHintWindow, SampleCutByTheWindowIsNoMatch) {
  const Bytes sample = HintSample({Dynamic({kImmediate, kImmediate})});
  for (size_t cut = 1; cut < sample.size(); ++cut) {
    // Each window is a copy of its own size, from 47 bytes down to 1, so a read past the cut
    // leaves the vector's elements instead of finding the rest of the sample.
    const Bytes window(sample.begin(), sample.end() - cut);
    EXPECT_EQ(Codec::rtpMatch(window.data(), int32_t(window.size())).chance, 0) << cut;
  }
}

}  // namespace
}  // namespace cvn::mp4repair::testing
