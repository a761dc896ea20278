#include "av_toolbox/annexb_converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "av_toolbox/packet_util.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavcodec/defs.h>
#include <libavutil/error.h>
}

namespace cvn {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC};
const Bytes kPps = {0x68, 0xEE, 0x3C, 0x80};
const Bytes kVps = {0x40, 0x01, 0x0C, 0x01};
const Bytes kHevcSps = {0x42, 0x01, 0x01, 0x60, 0x90};
const Bytes kHevcPps = {0x44, 0x01, 0xC1, 0x73};

// avcC with one SPS and PPS, hvcC with one VPS, SPS and PPS; 4-byte lengths
// unless `lengthBits` says otherwise (the low two bits hold the size minus one).
Bytes AvcC(uint8_t lengthBits = 3) {
  Bytes b = {1, 0x64, 0, 0x1F, uint8_t(0xFC | lengthBits), 0xE1, 0, uint8_t(kSps.size())};
  b.insert(b.end(), kSps.begin(), kSps.end());
  b.insert(b.end(), {1, 0, uint8_t(kPps.size())});
  b.insert(b.end(), kPps.begin(), kPps.end());
  return b;
}
Bytes HvcC(uint8_t lengthBits = 3) {
  Bytes b(23, 0);
  b[0] = 1;
  b[21] = uint8_t(0x0C | lengthBits);
  b[22] = 3;  // arrays
  for (const Bytes& set : {kVps, kHevcSps, kHevcPps}) {
    b.insert(b.end(), {uint8_t(0x80 | ((set[0] >> 1) & 0x3F)), 0, 1, 0, uint8_t(set.size())});
    b.insert(b.end(), set.begin(), set.end());
  }
  return b;
}

// Length-prefixed units.
Bytes Units(const std::vector<Bytes>& units) {
  Bytes out;
  for (const Bytes& u : units) {
    const uint32_t n = static_cast<uint32_t>(u.size());
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

std::shared_ptr<AVPacket> PacketOf(const Bytes& input) {
  std::shared_ptr<AVPacket> packet = NewPacketWithSize(static_cast<int>(input.size()));
  if (!input.empty()) std::memcpy(packet->data, input.data(), input.size());
  return packet;
}

Bytes BytesOf(const AVPacket& packet) { return Bytes(packet.data, packet.data + packet.size); }

// FFmpeg's own filter, packet by packet, beside a converter made as the
// demuxer makes it.
struct Filters {
  Filters(bool h264, const Bytes& record) {
    const char* name = h264 ? "h264_mp4toannexb" : "hevc_mp4toannexb";
    if (av_bsf_alloc(av_bsf_get_by_name(name), &bsf) < 0) return;
    bsf->par_in->codec_id = h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
    bsf->par_in->extradata = static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(bsf->par_in->extradata, record.data(), record.size());
    bsf->par_in->extradata_size = static_cast<int>(record.size());
    if (av_bsf_init(bsf) < 0) return;
    converter = std::make_unique<AnnexBConverter>(h264, record.data(), static_cast<int>(record.size()),
                                                  bsf->par_out->extradata, bsf->par_out->extradata_size);
  }
  ~Filters() { av_bsf_free(&bsf); }
  // The filter's bytes, or its error as the text "error".
  std::string Filter(const Bytes& input) {
    std::shared_ptr<AVPacket> packet = PacketOf(input);
    if (av_bsf_send_packet(bsf, packet.get()) < 0) return "send failed";
    if (av_bsf_receive_packet(bsf, packet.get()) < 0) return "error";
    return std::string(packet->data, packet->data + packet->size);
  }
  std::string Convert(const Bytes& input) {
    std::shared_ptr<AVPacket> packet = PacketOf(input);
    const int ret = converter->Convert(packet.get());
    if (ret < 0) {
      EXPECT_EQ(ret, AVERROR_INVALIDDATA);
      EXPECT_EQ(BytesOf(*packet), input);  // left as it was
      return "error";
    }
    for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i) EXPECT_EQ(packet->data[packet->size + i], 0) << i;
    return std::string(packet->data, packet->data + packet->size);
  }
  void Flush() {
    av_bsf_flush(bsf);
    converter->Reset();
  }
  AVBSFContext* bsf = nullptr;
  std::unique_ptr<AnnexBConverter> converter;
};

// Units a camera's stream holds, with broken packets now and then.
Bytes RandomPacket(bool h264, std::mt19937& random) {
  static const std::vector<Bytes> h264Units = {
      {0x41, 0x9A, 0x22}, {0x01, 0x9A}, {0x65, 0x88, 0x84}, {0x65, 0x08, 0x84}, {0x06, 0x05, 0x01},
      kSps,               kPps,         {0x09, 0xF0},       {0x0C, 0xFF},       {}};
  static const std::vector<Bytes> hevcUnits = {
      {0x02, 0x01, 0xD0}, {0x10, 0x01, 0xA0}, {0x2A, 0x01, 0xAF}, {0x26, 0x01, 0xAF, 0x09}, {0x28, 0x01, 0xAF},
      {0x4E, 0x01, 0x05}, {0x46, 0x01, 0x50}, kVps,               kHevcSps,                 kHevcPps};
  const std::vector<Bytes>& pool = h264 ? h264Units : hevcUnits;
  std::vector<Bytes> units;
  const int count = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < count; ++i) {
    Bytes unit = pool[random() % pool.size()];
    if (!unit.empty() && random() % 8 == 0) unit.resize(unit.size() + random() % 300, 0x5C);
    units.push_back(unit);
  }
  Bytes packet = Units(units);
  switch (random() % 24) {
    case 0: packet[3] += 9; break;                    // first length past the end
    case 1: packet.insert(packet.end(), {0, 0}); break;  // two bytes left over
    case 2: packet.insert(packet.end(), {0, 0, 0, 0}); break;  // an empty unit at the end
    default: break;
  }
  return packet;
}

int Count(const std::string& text, const Bytes& part) {
  const std::string needle(part.begin(), part.end());
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

struct CodecCase {
  const char* name;
  bool h264;
};

class AnnexBConverterCodecs : public ::testing::TestWithParam<CodecCase> {};

// Random packet runs, flushes between some: every packet gives the filter's
// bytes, or fails where the filter fails, its state carried alike.
TEST_P(AnnexBConverterCodecs, GivesTheFiltersBytesPacketByPacket) {
  const bool h264 = GetParam().h264;
  Filters filters(h264, h264 ? AvcC() : HvcC());
  ASSERT_NE(filters.converter, nullptr);
  ASSERT_TRUE(filters.converter->usable());
  std::mt19937 random(20261227);
  int errors = 0, inserted = 0;
  for (int i = 0; i < 3000; ++i) {
    if (random() % 50 == 0) filters.Flush();
    const Bytes input = RandomPacket(h264, random);
    const std::string expected = filters.Filter(input);
    ASSERT_EQ(filters.Convert(input), expected) << "packet " << i;
    errors += expected == "error";
    // Parameter sets put in: more of them out than in.
    const Bytes& set = h264 ? kPps : kHevcPps;
    inserted += Count(expected, set) > Count(std::string(input.begin(), input.end()), set);
  }
  EXPECT_GT(errors, 50);
  EXPECT_GT(inserted, 50);
}

INSTANTIATE_TEST_SUITE_P(Codecs, AnnexBConverterCodecs,
                         ::testing::Values(CodecCase{"h264", true}, CodecCase{"hevc", false}),
                         [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

TEST(AnnexBConverter, OtherLengthSizesAndRecordsAreLeftToTheFilter) {
  const Bytes sets = {0, 0, 0, 1, 0x67};
  const Bytes annexB = {0, 0, 0, 1, 0x67};
  struct Case {
    bool h264;
    Bytes record;
  } cases[] = {{true, AvcC(1)}, {false, HvcC(1)}, {true, annexB}, {false, {}}};
  for (const Case& c : cases) {
    AnnexBConverter converter(c.h264, c.record.empty() ? nullptr : c.record.data(), static_cast<int>(c.record.size()),
                              sets.data(), static_cast<int>(sets.size()));
    EXPECT_FALSE(converter.usable());
  }
  // Sets other than the record's: not the filter's, so not ours to insert.
  const Bytes avcc = AvcC();
  EXPECT_FALSE(AnnexBConverter(true, avcc.data(), static_cast<int>(avcc.size()), sets.data(),
                               static_cast<int>(sets.size()))
                   .usable());
}

// Key frames go to buffers that come back when their packets are let go:
// a packet still held keeps its bytes, another sharing the source keeps the
// source's, and a larger picture gets room of its own.
TEST(AnnexBConverter, KeyFrameBuffersComeBackOnlyWhenReleased) {
  Filters filters(false, HvcC());
  ASSERT_NE(filters.converter, nullptr);
  const Bytes cra = {0x2A, 0x01, 0xAF};
  const Bytes cra2 = {0x2A, 0x01, 0xAF, 0x77};
  auto convert = [&](const Bytes& input) {
    std::shared_ptr<AVPacket> packet = PacketOf(input);
    EXPECT_EQ(filters.converter->Convert(packet.get()), 0);
    return packet;
  };
  std::shared_ptr<AVPacket> first = PacketOf(Units({cra}));
  std::shared_ptr<AVPacket> sharing = NewPacket();
  ASSERT_EQ(av_packet_ref(sharing.get(), first.get()), 0);
  ASSERT_EQ(filters.converter->Convert(first.get()), 0);
  EXPECT_EQ(BytesOf(*sharing), Units({cra}));
  const std::string firstBytes = filters.Filter(Units({cra}));
  EXPECT_EQ(std::string(first->data, first->data + first->size), firstBytes);
  std::shared_ptr<AVPacket> second = convert(Units({cra2}));
  EXPECT_EQ(std::string(first->data, first->data + first->size), firstBytes);
  const uint8_t* firstData = first->data;
  first.reset();
  std::shared_ptr<AVPacket> third = convert(Units({cra}));
  EXPECT_EQ(third->data, firstData);  // the released buffer, used again
  Bytes large = {0x2A, 0x01};
  large.resize(600 * 1024, 0x5A);
  std::shared_ptr<AVPacket> big = convert(Units({large}));
  EXPECT_EQ(std::string(big->data, big->data + big->size), filters.Filter(Units({large})));
  EXPECT_EQ(std::string(second->data, second->data + second->size), filters.Filter(Units({cra2})));
  EXPECT_EQ(std::string(third->data, third->data + third->size), firstBytes);
}

// A packet another holds is written to a new buffer, even when it only
// needs its start codes.
TEST(AnnexBConverter, SharedPacketsAreNotWrittenOver) {
  Filters filters(true, AvcC());
  ASSERT_NE(filters.converter, nullptr);
  const Bytes input = Units({{0x06, 0x05, 0x01}, {0x41, 0x9A, 0x22}});
  std::shared_ptr<AVPacket> packet = PacketOf(input);
  std::shared_ptr<AVPacket> other = NewPacket();
  ASSERT_EQ(av_packet_ref(other.get(), packet.get()), 0);
  ASSERT_EQ(filters.converter->Convert(packet.get()), 0);
  EXPECT_EQ(BytesOf(*other), input);
  EXPECT_EQ(BytesOf(*packet), (Bytes{0, 0, 0, 1, 0x06, 0x05, 0x01, 0, 0, 1, 0x41, 0x9A, 0x22}));
}

}  // namespace
}  // namespace cvn
