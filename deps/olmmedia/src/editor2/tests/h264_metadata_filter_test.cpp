/*
 * Exercises the lowering of the reordering counts that an H.264 SPS announces, at three levels:
 * the raw SPS rewrite, H264MetadataBsfFilter on extradata and packets, and FFmpegDecoder with the
 * rewrite setting off and on. The tests share one generated clip without B-frames. Announce plants
 * a false reordering count in its SPS units, and the parsed SPS, captured log text or decoded
 * frame hashes then show what the rewrite did.
 */
#include "editor2/codec/H264MetadataBsfFilter.h"

#include <gtest/gtest.h>

#include "av_toolbox/codec_bitreader.h"
#include "av_toolbox/codec_h264params.h"
#include "av_toolbox/packet_util.h"
#include "codec_fixtures.h"
#include "editor2/codec/FFmpegDecoder.h"
#include "llog/testing/log_capture.h"

namespace cvn {
namespace {

// A P-only stream with one reference frame, as a camera writes it, in Annex B.
testing::StreamPackets PlainStream() {
  // With bframes=0 decode order equals display order, so announcing zero reordering is true for
  // this clip. With B-frames, the hash comparison in the decoder test would no longer be a fair
  // check.
  const std::string path = testing::Fixture(
      "h264_ponly.h264", "-f lavfi -i testsrc2=size=320x240:rate=30:duration=1 -c:v libx264 "
                         "-x264-params bframes=0:ref=1 -pix_fmt yuv420p -f h264");
  return testing::ReadStream(path, AVMEDIA_TYPE_VIDEO);
}

// The bytes with every SPS announcing `reorder` frames of reordering.
std::vector<uint8_t> Announce(const uint8_t* data, size_t size, int reorder) {
  std::vector<uint8_t> out;
  ForEachAnnexBUnit(data, size, [&](const uint8_t* nal, size_t n) {
    std::vector<uint8_t> sps;
    out.insert(out.end(), {0, 0, 0, 1});
    // The low five bits of the first byte are the NAL type, so 0x67 gives 7, an SPS. The count
    // goes into both the reorder and the buffering field. If the rewrite fails, the unit is copied
    // unchanged by the else branch.
    if ((nal[0] & 0x1F) == 7 && RewriteH264SpsReordering(nal, n, reorder, reorder, &sps)) {
      out.insert(out.end(), sps.begin(), sps.end());
    } else {
      out.insert(out.end(), nal, nal + n);
    }
  });
  return out;
}

std::vector<uint8_t> FirstSps(const uint8_t* data, size_t size) {
  std::vector<uint8_t> sps;
  ForEachAnnexBUnit(data, size, [&](const uint8_t* nal, size_t n) {
    // The empty check keeps the first SPS and ignores later ones. Without any SPS the result stays
    // empty, which callers must test for.
    if (sps.empty() && (nal[0] & 0x1F) == 7) sps.assign(nal, nal + n);
  });
  return sps;
}

TEST(H264MetadataBsfFilter, RewritesTheReorderingFieldsAndBack) {
  testing::StreamPackets stream = PlainStream();
  ASSERT_FALSE(stream.packets.empty());
  const std::vector<uint8_t> original = FirstSps(stream.packets[0]->data, size_t(stream.packets[0]->size));
  ASSERT_FALSE(original.empty());
  int32_t id = 0;
  H264sps before;
  ASSERT_TRUE(H264ParamSets::ParseSps(original.data(), original.size(), &id, &before));
  // An SPS codes the two reordering fields only when this flag is set, so the values restored
  // below are ones the stream really carried.
  ASSERT_TRUE(before.bitstream_restriction);

  // The fields are Exp-Golomb coded, so their length varies: 2 takes 3 bits, 7 takes 7 and 300
  // takes 17. Each value therefore shifts the bits that follow by a different amount.
  for (int value : {2, 7, 300}) {
    std::vector<uint8_t> announced;
    ASSERT_TRUE(RewriteH264SpsReordering(original.data(), original.size(), value, value + 1, &announced));
    H264sps after;
    ASSERT_TRUE(H264ParamSets::ParseSps(announced.data(), announced.size(), &id, &after));
    EXPECT_EQ(after.max_num_reorder_frames, value);
    EXPECT_EQ(after.max_dec_frame_buffering, value + 1);
    EXPECT_EQ(after.pic_size_in_mbs, before.pic_size_in_mbs);
    EXPECT_EQ(after.profile_idc, before.profile_idc);
    std::vector<uint8_t> back;
    ASSERT_TRUE(RewriteH264SpsReordering(announced.data(), announced.size(), before.max_num_reorder_frames,
                                         before.max_dec_frame_buffering, &back));
    // Byte equality also covers the trailing bits and escape bytes, which the parsed fields would
    // not show.
    EXPECT_EQ(back, original) << value;
  }
  // Emulation prevention: no 00 00 0x (x <= 3) left unescaped.
  std::vector<uint8_t> zeros;
  ASSERT_TRUE(RewriteH264SpsReordering(original.data(), original.size(), 0, 0, &zeros));
  for (size_t i = 2; i < zeros.size(); ++i) {
    // The bound is 3, not 4, because 00 00 03 is the escape sequence itself and may legally
    // appear.
    EXPECT_FALSE(zeros[i - 2] == 0 && zeros[i - 1] == 0 && zeros[i] < 3) << i;
  }
}

TEST(H264MetadataBsfFilter, ShouldFilterOnlyAnnouncedReordering) {
  testing::StreamPackets stream = PlainStream();
  const auto* data = stream.packets[0]->data;
  const size_t size = size_t(stream.packets[0]->size);
  H264MetadataBsfFilter filter;
  const std::vector<uint8_t> plain = Announce(data, size, 0);
  const std::vector<uint8_t> announced = Announce(data, size, 2);
  EXPECT_FALSE(filter.ShouldFilter(nullptr, Extradata(plain.data(), int(plain.size()))));
  EXPECT_TRUE(filter.ShouldFilter(nullptr, Extradata(announced.data(), int(announced.size()))));
  // Capture starts after the two calls above, so the message can only come from the empty
  // extradata.
  llog::testing::LogCapture log;
  EXPECT_FALSE(filter.ShouldFilter(nullptr, Extradata()));
  EXPECT_TRUE(log.Contains("invalid pts, won't filter"));

  // A non-key packet is never touched; a key packet gets its SPS rewritten.
  auto key = NewPacketFromBuf(announced.data(), int(announced.size()), 0, 0, true, 0);
  // Same bytes as key; only the key flag differs, so the flag alone decides the outcome.
  auto other = NewPacketFromBuf(announced.data(), int(announced.size()), 0, 0, false, 0);
  H264MetadataBsfFilter rewriter;
  Extradata rewritten = rewriter.FilterExtradata(Extradata(announced.data(), 60));
  // Compares pointers: the very same packet must come back, not an equal copy.
  EXPECT_EQ(rewriter.Filter(other), other);
  std::shared_ptr<AVPacket> filtered = rewriter.Filter(key);
  ASSERT_NE(filtered, key);
  H264ParamSets sets;
  ASSERT_TRUE(sets.ParseAnnexB(filtered->data, size_t(filtered->size)));
  EXPECT_EQ(sets.sps().begin()->second.max_num_reorder_frames, 0);
  // Announce wrote 2 into both fields, so 0 and 1 here are the filter's own values.
  EXPECT_EQ(sets.sps().begin()->second.max_dec_frame_buffering, 1);
}

// Without the rewrite the decoder holds pictures back for the announced
// reordering; with it each packet gives its picture at once, the same one.
TEST(H264MetadataBsfFilter, DecoderOutputsWithoutReorderDelay) {
  testing::StreamPackets stream = PlainStream();
  std::vector<std::shared_ptr<AVPacket>> packets;
  for (const auto& p : stream.packets) {
    std::vector<uint8_t> bytes = (p->flags & AV_PKT_FLAG_KEY)
                                     ? Announce(p->data, size_t(p->size), 2)
                                     : std::vector<uint8_t>(p->data, p->data + p->size);
    auto packet = NewPacketFromBuf(bytes.data(), int(bytes.size()), p->pts, p->dts,
                                   (p->flags & AV_PKT_FLAG_KEY) != 0, 0);
    packets.push_back(packet);
  }
  std::vector<uint8_t> extradata;
  // Collects SPS (7) and PPS (8) from the already altered first packet, so the extradata announces
  // the same two frames of reordering as the key packets.
  ForEachAnnexBUnit(packets[0]->data, size_t(packets[0]->size), [&](const uint8_t* nal, size_t n) {
    const int type = nal[0] & 0x1F;
    if (type == 7 || type == 8) {
      extradata.insert(extradata.end(), {0, 0, 0, 1});
      extradata.insert(extradata.end(), nal, nal + n);
    }
  });
  std::vector<std::string> hashes[2];
  // Index 0 is the run without the rewrite, 1 the run with it; -1 means no picture has come out
  // yet.
  int firstOutputAt[2] = {-1, -1};
  for (int rewrite = 0; rewrite < 2; ++rewrite) {
    OutputSettings settings;
    settings[OutputSettingKey::kCodecID] = AV_CODEC_ID_H264;
    settings[OutputSettingKey::kEnableVideoHwaccel] = false;
    settings[OutputSettingKey::kPacketTimebase] = stream.timeBase;
    settings[OutputSettingKey::kExtradata] = Extradata(extradata.data(), int(extradata.size()));
    settings[OutputSettingKey::kRewriteH264Sps] = rewrite == 1;
    FFmpegDecoder decoder;
    llog::testing::LogCapture log;
    // Open, DecodePacket and SendEOF return a value that tests false on success.
    ASSERT_FALSE(decoder.Open(settings));
    EXPECT_EQ(log.Contains("apply h264 sps rewriter"), rewrite == 1);
    for (size_t i = 0; i < packets.size(); ++i) {
      std::vector<std::shared_ptr<MediaSample>> samples;
      ASSERT_FALSE(decoder.DecodePacket(packets[i], samples, 1));
      if (!samples.empty() && firstOutputAt[rewrite] < 0) firstOutputAt[rewrite] = int(i);
      for (auto& s : samples) hashes[rewrite].push_back(testing::FrameMd5(s->GetFrame().get()));
    }
    // Drains one picture per call until none is left. Pictures still held back in run 0 come out
    // here; without this its hash list would be short.
    while (true) {
      std::shared_ptr<MediaSample> sample;
      ASSERT_FALSE(decoder.SendEOF(sample));
      if (!sample) break;
      hashes[rewrite].push_back(testing::FrameMd5(sample->GetFrame().get()));
    }
  }
  EXPECT_EQ(firstOutputAt[1], 0);
  // Also fails on -1, so run 0 must output something while packets are still being fed, not just
  // while draining.
  EXPECT_GT(firstOutputAt[0], 0);
  EXPECT_EQ(hashes[0], hashes[1]);
  // Equal lists could both lack the same pictures; the count rules that out.
  EXPECT_EQ(hashes[1].size(), packets.size());
}

}  // namespace
}  // namespace cvn
