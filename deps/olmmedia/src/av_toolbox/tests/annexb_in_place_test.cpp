/*
 * Checks that AnnexBInPlace turns length-prefixed H.264 and HEVC packets into start-code form, or
 * refuses and leaves their bytes alone. The table cases compare with hand-written output, from a
 * converter given just an avcC or hvcC header. The later HEVC tests also hand it Annex-B parameter
 * sets, which it puts before random-access pictures: one takes the expected bytes from FFmpeg's
 * hevc_mp4toannexb filter, the other follows when output buffers are used again. Units builds the
 * input packets from raw NAL units.
 */
#include "av_toolbox/annexb_in_place.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "av_toolbox/packet_util.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavcodec/defs.h>
}

namespace cvn {
namespace {

using Bytes = std::vector<uint8_t>;

// avcC / hvcC headers with a 4-byte NAL length (the low bits of the length
// byte hold the size minus one).
Bytes AvcC(uint8_t lengthByte = 0xFF) { return {1, 0x64, 0, 0x1F, lengthByte, 0xE0}; }
Bytes HvcC(uint8_t lengthByte = 0x0F) {
  // The fixed part of an hvcC record is 23 bytes; byte 22, the number of arrays, stays 0 here, so
  // the record carries no parameter sets.
  Bytes b(23, 0);
  b[0] = 1;
  // 0x0F has 3 in its low two bits, which means 4-byte lengths.
  b[21] = lengthByte;
  return b;
}

// Length-prefixed units.
Bytes Units(const std::vector<Bytes>& units) {
  Bytes out;
  for (const Bytes& u : units) {
    const uint32_t n = static_cast<uint32_t>(u.size());
    // Big-endian length: a unit of 3 bytes gets the prefix 0, 0, 0, 3.
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

struct Case {
  const char* name;
  bool h264;
  Bytes input;
  bool converted;
  Bytes output;  // when converted
  // What Convert must report through its second argument; false in the rows that are refused.
  bool slice;
};

class AnnexBInPlaceCases : public ::testing::TestWithParam<Case> {};

TEST_P(AnnexBInPlaceCases, ConvertsOnlyWhatTheFilterReframes) {
  const Case& c = GetParam();
  const Bytes extradata = c.h264 ? AvcC() : HvcC();
  // No parameter sets are passed, so HEVC random-access pictures are refused here, while
  // HevcPacketsEqualTheFilters gets them converted.
  AnnexBInPlace converter(c.h264, extradata.data(), static_cast<int>(extradata.size()));
  ASSERT_TRUE(converter.usable());
  std::shared_ptr<AVPacket> packet = NewPacketWithSize(static_cast<int>(c.input.size()));
  std::memcpy(packet->data, c.input.data(), c.input.size());
  // Starts as the opposite of the expected value, so a Convert that never writes the flag fails
  // the test. In the refused rows it starts true and must come back false.
  bool slice = !c.slice;
  EXPECT_EQ(converter.Convert(packet.get(), &slice), c.converted);
  const Bytes got(packet->data, packet->data + packet->size);
  // A refusal must leave the packet as it came, since the caller still has to pass it to the real
  // filter.
  EXPECT_EQ(got, c.converted ? c.output : c.input);
  EXPECT_EQ(slice, c.converted && c.slice);
  // The padding after a shortened packet reads as zeros.
  for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i) ASSERT_EQ(packet->data[packet->size + i], 0) << i;
}

// The low five bits of an H.264 header byte are the unit type: 0x41 gives 1, 0x06 gives 6, 0x65
// gives 5 and 0x67 gives 7.
const Bytes kSlice = {0x41, 0x9A, 0x22};  // H.264 non-IDR slice
const Bytes kSei = {0x06, 0x05, 0x01};
const Bytes kIdr = {0x65, 0x88, 0x84};
const Bytes kSps = {0x67, 0x64, 0x00};
// HEVC keeps the type in the six bits above the lowest one of the first byte, and its header is
// two bytes long: 0x02 gives 1, 0x10 gives 8, 0x2A gives 21 and 0x40 gives 32.
const Bytes kTrail = {0x02, 0x01, 0xD0};  // HEVC TRAIL_R
const Bytes kRasl = {0x10, 0x01, 0xA0};   // HEVC RASL_N
const Bytes kCra = {0x2A, 0x01, 0xAF};    // HEVC CRA (IRAP)
const Bytes kVps = {0x40, 0x01, 0x0C};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A 4-byte code replaces a length one for one, while a 3-byte code makes the packet a byte shorter
// for each unit that gets it.
const Bytes kSc4 = {0, 0, 0, 1};
const Bytes kSc3 = {0, 0, 1};

// In the H.264 rows the first unit gets the 4-byte code and later ones the 3-byte code, so
// h264_sei_then_slices shrinks from 21 to 19 bytes; the HEVC rows use 4 bytes throughout and keep
// their size. The malformed rows are refused whole: a length of 9 with 3 bytes behind it, a zero
// length, an HEVC unit shorter than its two-byte header, and two bytes left over, too few for a
// length. A good first unit must not be left half converted in them.
INSTANTIATE_TEST_SUITE_P(
    Packets, AnnexBInPlaceCases,
    ::testing::Values(
        Case{"h264_slice", true, Units({kSlice}), true, Cat({kSc4, kSlice}), true},
        Case{"h264_sei_then_slices", true, Units({kSei, kSlice, kSlice}), true,
             Cat({kSc4, kSei, kSc3, kSlice, kSc3, kSlice}), true},
        Case{"h264_sei_only", true, Units({kSei}), true, Cat({kSc4, kSei}), false},
        Case{"h264_idr", true, Units({kIdr}), false, {}, false},
        Case{"h264_slice_then_sps", true, Units({kSlice, kSps}), false, {}, false},
        Case{"hevc_trail_rasl", false, Units({kTrail, kRasl}), true, Cat({kSc4, kTrail, kSc4, kRasl}), false},
        Case{"hevc_cra", false, Units({kTrail, kCra}), false, {}, false},
        Case{"hevc_vps", false, Units({kVps}), true, Cat({kSc4, kVps}), false},
        Case{"length_past_end", true, [] { Bytes b = Units({kSlice}); b[3] = 9; return b; }(), false, {}, false},
        Case{"empty_unit", true, Units({kSlice, {}}), false, {}, false},
        Case{"one_byte_unit", false, Units({kTrail, {0x02}}), false, {}, false},
        Case{"trailing_bytes", true, Cat({Units({kSlice}), {0, 0}}), false, {}, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(AnnexBInPlace, SharedPacketsAndOtherLengthSizesAreLeftToTheFilter) {
  const Bytes avcc = AvcC();
  AnnexBInPlace converter(true, avcc.data(), static_cast<int>(avcc.size()));
  const Bytes input = Units({kSlice});
  std::shared_ptr<AVPacket> packet = NewPacketWithSize(static_cast<int>(input.size()));
  std::memcpy(packet->data, input.data(), input.size());
  std::shared_ptr<AVPacket> other = NewPacket();
  // Both packets now refer to one buffer, so writing start codes into it would also change what
  // the other holder reads.
  ASSERT_EQ(av_packet_ref(other.get(), packet.get()), 0);
  bool slice = true;
  EXPECT_FALSE(converter.Convert(packet.get(), &slice));
  EXPECT_FALSE(slice);
  EXPECT_EQ(Bytes(other->data, other->data + other->size), input);

  // 0xFD and 0x01 both end in the bits 01, which means 2-byte lengths: a 4-byte start code would
  // not fit in their place. Extradata already in Annex-B form, or none at all, is unusable too.
  const Bytes twoByteAvcc = AvcC(0xFD);
  const Bytes twoByteHvcc = HvcC(0x01);
  const Bytes annexB = {0, 0, 0, 1, 0x67};
  EXPECT_FALSE(AnnexBInPlace(true, twoByteAvcc.data(), static_cast<int>(twoByteAvcc.size())).usable());
  EXPECT_FALSE(AnnexBInPlace(false, twoByteHvcc.data(), static_cast<int>(twoByteHvcc.size())).usable());
  EXPECT_FALSE(AnnexBInPlace(true, annexB.data(), static_cast<int>(annexB.size())).usable());
  EXPECT_FALSE(AnnexBInPlace(false, nullptr, 0).usable());
}

// An hvcC record with one VPS, SPS and PPS (contents the filter does not
// read) and 4-byte lengths.
Bytes HvcCWithSets() {
  Bytes b = HvcC();
  b[22] = 3;  // arrays
  for (const Bytes& set : {Bytes{0x40, 0x01, 0x0C, 0x01}, Bytes{0x42, 0x01, 0x01, 0x60, 0x90},
                           Bytes{0x44, 0x01, 0xC1, 0x73}}) {
    // One array per set: the type byte with its top bit set, a 16-bit count of 1, then a 16-bit
    // length. The VPS header 0x40 gives type 32 and so the byte 0xA0.
    b.insert(b.end(), {uint8_t(0x80 | ((set[0] >> 1) & 0x3F)), 0, 1, 0, uint8_t(set.size())});
    b.insert(b.end(), set.begin(), set.end());
  }
  return b;
}

// FFmpeg's own filter, one packet at a time, with its Annex-B parameter sets.
struct HevcFilter {
  explicit HevcFilter(const Bytes& hvcc) {
    // An early return leaves ready false, and the test asserts on ready before it uses the filter.
    if (av_bsf_alloc(av_bsf_get_by_name("hevc_mp4toannexb"), &bsf) < 0) return;
    bsf->par_in->codec_id = AV_CODEC_ID_HEVC;
    // The filter context owns this block and frees it in av_bsf_free, so it has to come from
    // FFmpeg's allocator; the zeroed padding is what FFmpeg requires behind extradata.
    bsf->par_in->extradata = static_cast<uint8_t*>(av_mallocz(hvcc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(bsf->par_in->extradata, hvcc.data(), hvcc.size());
    bsf->par_in->extradata_size = static_cast<int>(hvcc.size());
    ready = av_bsf_init(bsf) == 0;
  }
  ~HevcFilter() { av_bsf_free(&bsf); }
  // Needs a successful av_bsf_init, which is what fills par_out.
  Bytes Sets() const { return Bytes(bsf->par_out->extradata, bsf->par_out->extradata + bsf->par_out->extradata_size); }
  Bytes Run(const Bytes& input) {
    std::shared_ptr<AVPacket> packet = NewPacketWithSize(static_cast<int>(input.size()));
    std::memcpy(packet->data, input.data(), input.size());
    // Sending moves the data into the filter and leaves the packet blank, so the same packet can
    // take the result. An empty return means failure.
    if (av_bsf_send_packet(bsf, packet.get()) < 0 || av_bsf_receive_packet(bsf, packet.get()) < 0) return {};
    return Bytes(packet->data, packet->data + packet->size);
  }
  AVBSFContext* bsf = nullptr;
  bool ready = false;
};

std::shared_ptr<AVPacket> PacketOf(const Bytes& input) {
  std::shared_ptr<AVPacket> packet = NewPacketWithSize(static_cast<int>(input.size()));
  std::memcpy(packet->data, input.data(), input.size());
  return packet;
}

Bytes BytesOf(const AVPacket& packet) { return Bytes(packet.data, packet.data + packet.size); }

// Every HEVC packet the converter takes gives FFmpeg's bytes: random-access
// pictures with the parameter sets before their first IRAP unit only.
TEST(AnnexBInPlace, HevcPacketsEqualTheFilters) {
  const Bytes hvcc = HvcCWithSets();
  HevcFilter filter(hvcc);
  ASSERT_TRUE(filter.ready);
  const Bytes sets = filter.Sets();
  ASSERT_FALSE(sets.empty());
  // Hides the H.264 constant of the same name; 0x26 gives HEVC type 19.
  const Bytes kIdr = {0x26, 0x01, 0xAF, 0x09};  // IDR_W_RADL
  const Bytes kSeiPrefix = {0x4E, 0x01, 0x05, 0x02};
  const Bytes kAud = {0x46, 0x01, 0x50};
  const Bytes kInbandSps = {0x42, 0x01, 0x01, 0x60};
  // Covers units before the IRAP unit, in-band parameter sets, and two IRAP units in one packet,
  // where the sets must not be repeated. The last two packets have no IRAP unit and get no sets.
  const std::vector<std::vector<Bytes>> packets = {
      {kCra}, {kSeiPrefix, kCra}, {kAud, kVps, kInbandSps, kIdr}, {kIdr, kIdr}, {kCra, kRasl, kCra},
      {kTrail, kRasl}, {kVps, kTrail},
  };
  // Given the filter's own sets, so that the inserted bytes can match its output exactly.
  AnnexBInPlace converter(false, hvcc.data(), static_cast<int>(hvcc.size()), sets.data(),
                          static_cast<int>(sets.size()));
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes input = Units(packets[i]);
    const Bytes expected = filter.Run(input);
    ASSERT_FALSE(expected.empty());
    std::shared_ptr<AVPacket> packet = PacketOf(input);
    bool slice = true;
    ASSERT_TRUE(converter.Convert(packet.get(), &slice));
    EXPECT_FALSE(slice);
    EXPECT_EQ(BytesOf(*packet), expected);
    for (int p = 0; p < AV_INPUT_BUFFER_PADDING_SIZE; ++p) ASSERT_EQ(packet->data[packet->size + p], 0) << p;
  }
}

// Random-access pictures go to buffers that come back when their packets
// are let go: a packet still held keeps its bytes, another sharing the
// source keeps the source's, and a larger picture gets room of its own.
TEST(AnnexBInPlace, HevcRandomAccessBuffersComeBackOnlyWhenReleased) {
  const Bytes hvcc = HvcC();
  const Bytes sets = {0, 0, 0, 1, 0x40, 0x01, 0x0C};
  AnnexBInPlace converter(false, hvcc.data(), static_cast<int>(hvcc.size()), sets.data(),
                          static_cast<int>(sets.size()));
  auto convert = [&](const Bytes& input) {
    std::shared_ptr<AVPacket> packet = PacketOf(input);
    bool slice = true;
    EXPECT_TRUE(converter.Convert(packet.get(), &slice));
    return packet;
  };
  const Bytes cra2 = {0x2A, 0x01, 0xAF, 0x77};
  std::shared_ptr<AVPacket> source = PacketOf(Units({kCra}));
  std::shared_ptr<AVPacket> sharing = NewPacket();
  ASSERT_EQ(av_packet_ref(sharing.get(), source.get()), 0);
  bool slice = true;
  // Sharing does not lead to a refusal here as it does for the H.264 slice above: the result goes
  // to another buffer, so the shared one is not written.
  ASSERT_TRUE(converter.Convert(source.get(), &slice));
  EXPECT_EQ(BytesOf(*sharing), Units({kCra}));
  std::shared_ptr<AVPacket> first = source;
  std::shared_ptr<AVPacket> second = convert(Units({cra2}));
  EXPECT_EQ(BytesOf(*first), Cat({sets, kSc4, kCra}));
  EXPECT_EQ(BytesOf(*second), Cat({sets, kSc4, cra2}));
  const uint8_t* firstData = first->data;
  first.reset();
  // Both pointers own the same packet, so its buffer is let go only after this second reset. The
  // second packet still holds its own buffer, which leaves the first one's for the third.
  source.reset();
  std::shared_ptr<AVPacket> third = convert(Units({kCra}));
  EXPECT_EQ(third->data, firstData);  // the released buffer, used again
  EXPECT_EQ(BytesOf(*third), Cat({sets, kSc4, kCra}));
  Bytes large = {0x2A, 0x01};
  // 614400 bytes, far more than the few bytes converted so far.
  large.resize(600 * 1024, 0x5A);
  std::shared_ptr<AVPacket> big = convert(Units({large}));
  EXPECT_EQ(BytesOf(*big), Cat({sets, kSc4, large}));
  EXPECT_EQ(BytesOf(*second), Cat({sets, kSc4, cra2}));
  EXPECT_EQ(BytesOf(*third), Cat({sets, kSc4, kCra}));
}

}  // namespace
}  // namespace cvn
