// The stored test packets, read back by ffprobe and decoded in software, and
// the one-frame encode with FFmpeg's software encoders.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "av_toolbox/codec_util.h"
#include "av_toolbox/decoder.h"
#include "hwaccel_probe/codec_probe.h"
#include "hwaccel_probe/test_packets.h"
#include "llog/testing/log_capture.h"
#include "worker_test_support.h"

extern "C" {
#include <libavutil/error.h>
}

namespace worker_test {
namespace {

// Returns void because a fatal ASSERT is only allowed in such a function. It ends this helper, not
// the calling test, which carries on to its next statement.
void WriteBytes(const std::string& path, const uint8_t* data, int size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(data, 1, static_cast<size_t>(size), file);
  std::fclose(file);
}

// Returns one key=value line per requested entry, without section headers. `-count_frames` makes
// ffprobe decode the stream, so nb_read_frames is a real count and not a header value.
std::string Probe(const std::string& path, const std::string& entries) {
  int status = 0;
  std::string out = RunCommand("ffprobe -v error -count_frames -show_entries stream=" + entries +
                                   " -of default=nw=1 '" + path + "'",
                               &status);
  EXPECT_EQ(status, 0) << path;
  return out;
}

// The units of an Annex B stream without their start codes, of any length.
std::vector<std::string> Units(const uint8_t* bytes, int size) {
  std::string data(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  // The length is given because the literal begins with NUL bytes; read as a C string it would be
  // empty.
  const std::string start("\0\0\1", 3);
  std::vector<std::string> units;
  for (size_t at = data.find(start); at != std::string::npos;) {
    size_t next = data.find(start, at + 3);
    // A four-byte start code leaves its first zero at the end of the unit before it. In 00 00 01
    // 67 AA 00 00 00 01 68 the matches are at 0 and 6, so the first cut is 67 AA 00, and the loop
    // below trims it to 67 AA. Trimming loses nothing, since a unit may not end in a zero byte.
    std::string unit = data.substr(at + 3, next == std::string::npos ? std::string::npos : next - at - 3);
    while (!unit.empty() && unit.back() == '\0') unit.pop_back();
    units.push_back(unit);
    at = next;
  }
  return units;
}

// The packet's parameter sets: SPS and PPS, for HEVC also the VPS.
std::vector<std::string> ParameterSets(const AVPacket& packet, bool hevc) {
  std::vector<std::string> sets;
  for (const std::string& unit : Units(packet.data, packet.size)) {
    // HEVC keeps the type in the six bits below the top bit: 0x40 gives 32, the VPS, and 0x42
    // gives 33, the SPS. H.264 keeps it in the low five bits: 0x67 gives 7, the SPS, and 0x68
    // gives 8, the PPS.
    int type = hevc ? (static_cast<uint8_t>(unit[0]) >> 1) & 0x3f : unit[0] & 0x1f;
    if (hevc ? type >= 32 && type <= 34 : type == 7 || type == 8) sets.push_back(unit);
  }
  return sets;
}

// Holds the factory function and not a packet, so each test works on a packet of its own.
struct PacketCase {
  const char* name;
  std::shared_ptr<AVPacket> (*make)();
  AVCodecID codec;
  const char* file;
  const char* expected;
};

const PacketCase kPackets[] = {
    {"H.264", cvn::NewH264TestPacket, AV_CODEC_ID_H264, "frame.h264",
     "codec_name=h264\nprofile=High\nwidth=640\nheight=480\nlevel=30\nnb_read_frames=1\n"},
    {"HEVC", cvn::NewH265TestPacket, AV_CODEC_ID_HEVC, "frame.hevc",
     "codec_name=hevc\nprofile=Main\nwidth=640\nheight=480\nlevel=90\nnb_read_frames=1\n"},
};

// Checks the packet's own fields first, then writes its bytes out as a raw stream, so that ffprobe
// judges them independently of the project's decoder code.
TEST(TestPackets, FfprobeReadsOneFrameOfTheStatedKind) {
  for (const PacketCase& c : kPackets) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<AVPacket> packet = c.make();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->pts, 0);
    EXPECT_EQ(packet->dts, 0);
    EXPECT_TRUE(packet->flags & AV_PKT_FLAG_KEY);
    TempDir dir;
    WriteBytes(dir.File(c.file), packet->data, packet->size);
    EXPECT_EQ(Probe(dir.File(c.file), "codec_name,profile,width,height,level,nb_read_frames"), c.expected);
  }
  // H.264: the VUI is there, without video signal type.
  TempDir dir;
  std::shared_ptr<AVPacket> h264 = cvn::NewH264TestPacket();
  WriteBytes(dir.File("frame.h264"), h264->data, h264->size);
  EXPECT_EQ(Probe(dir.File("frame.h264"), "color_range,color_space"), "color_range=unknown\ncolor_space=unknown\n");
}

TEST(TestPackets, SoftwareDecodingGivesOneGreyPicture) {
  for (const PacketCase& c : kPackets) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<AVPacket> packet = c.make();
    std::shared_ptr<AVCodecContext> context = cvn::NewAVDecodeContextFromID(c.codec);
    ASSERT_TRUE(context);
    ASSERT_TRUE(cvn::ExtractExtraData(c.codec, packet, context));
    // Parsed here from the packet, after the extraction, so the comparison shows two things: the
    // extradata holds exactly these units in this order, and the packet still carries them too.
    std::vector<std::string> sets = ParameterSets(*packet, c.codec == AV_CODEC_ID_HEVC);
    EXPECT_EQ(sets.size(), c.codec == AV_CODEC_ID_HEVC ? 3u : 2u);
    EXPECT_EQ(Units(context->extradata, context->extradata_size), sets);
    auto decoder = std::make_shared<cvn::Decoder>(context);
    ASSERT_EQ(decoder->Open(), 0);
    std::shared_ptr<AVFrame> frame;
    ASSERT_TRUE(cvn::DecodeFrame(decoder, packet, &frame));
    EXPECT_EQ(frame->width, 640);
    EXPECT_EQ(frame->height, 480);
    // The luma sample at row 240, column 320, the middle of the picture. The row offset uses
    // linesize because a row may be padded beyond 640 bytes. Mid grey is 128, and 2 either way is
    // accepted.
    EXPECT_NEAR(frame->data[0][frame->linesize[0] * 240 + 320], 128, 2);
    std::shared_ptr<AVFrame> second;
    // FFmpeg reports EOF only after a decoder has been flushed and emptied; one merely waiting for
    // input would report EAGAIN. So DecodeFrame has already drained it, and there was no second
    // picture.
    EXPECT_EQ(decoder->ReceiveFrame(second), AVERROR_EOF);
  }
}

// Both ways of failing count: no decoder is created, or one is created but yields no frame. Only
// Quick Sync gets `true` as the last argument.
TEST(TestPackets, NoHardwareDecoderDecodesHere) {
  for (cvn::HWVideoAccelType type : {cvn::kHwaccelNone, cvn::kHwaccelCuda, cvn::kHwaccelD3D11VA,
                                     cvn::kHwaccelDXVA2, cvn::kHwaccelQsv}) {
    SCOPED_TRACE(type);
    std::shared_ptr<AVPacket> packet = cvn::NewH264TestPacket();
    auto decoder = cvn::CreateDecoder(type, AV_CODEC_ID_H264, 640, 480, packet, type == cvn::kHwaccelQsv);
    // Quick Sync in system memory opens without a device, then cannot decode.
    std::shared_ptr<AVFrame> frame;
    EXPECT_TRUE(!decoder || !cvn::DecodeFrame(decoder, packet, &frame));
  }
}

// Every attempt feeds NV12: libx264 takes it, libx265 refuses to open.
TEST(EncodeOneFrame, SoftwareEncodersTakeNv12AndWriteTheRangeFfprobeReads) {
  struct Case {
    AVCodecID codec;
    int32_t range;
    const char* file;
    const char* ffprobeRange;  // null: the encoder does not open
  };
  // FFmpeg's JPEG range is the full range, which ffprobe prints as "pc"; the MPEG range is the
  // limited one, printed as "tv".
  const Case cases[] = {
      {AV_CODEC_ID_H264, AVCOL_RANGE_JPEG, "one.h264", "pc"},
      {AV_CODEC_ID_H264, AVCOL_RANGE_MPEG, "one.h264", "tv"},
      {AV_CODEC_ID_HEVC, AVCOL_RANGE_JPEG, "one.hevc", nullptr},
      {AV_CODEC_ID_HEVC, AVCOL_RANGE_MPEG, "one.hevc", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " range " + std::to_string(c.range));
    cvn::EncoderTestParams params;
    params.codecId = c.codec;
    params.colorRange = c.range;
    // Starts as false, so a true value afterwards must have been set by the call.
    bool flags[2] = {false, false};
    std::shared_ptr<AVPacket> packet;
    // Created anew for each case, so a failure message found below belongs to this attempt.
    llog::testing::LogCapture log;
    const bool encoded = cvn::EncodeOneFrame(params, flags, &packet);
    if (c.ffprobeRange == nullptr) {
      EXPECT_FALSE(encoded);
      EXPECT_FALSE(packet);
      EXPECT_FALSE(flags[0]);
      const std::string text = log.Text();
      const size_t at = text.find("encoder open failed, ");
      ASSERT_NE(at, std::string::npos) << text;
      const size_t begin = text.rfind('\n', at);
      const std::string line = text.substr(begin == std::string::npos ? 0 : begin + 1, at);
      EXPECT_NE(line.find(" V "), std::string::npos) << line;
      continue;
    }
    ASSERT_TRUE(encoded);
    ASSERT_TRUE(packet);
    TempDir dir;
    WriteBytes(dir.File(c.file), packet->data, packet->size);
    std::string probed = Probe(dir.File(c.file), "width,height,pix_fmt,color_range,color_space");
    // The same NV12 input is reported under two pixel format names, because yuvj420p is FFmpeg's
    // name for full-range yuv420p.
    EXPECT_EQ(probed, std::string("width=640\nheight=480\npix_fmt=") +
                          (c.range == AVCOL_RANGE_JPEG ? "yuvj420p" : "yuv420p") +
                          "\ncolor_range=" + c.ffprobeRange + "\ncolor_space=bt709\n");
    EXPECT_TRUE(flags[0]);  // the range read back is the one asked for
    EXPECT_TRUE(flags[1]);
  }
}

// Only the return value is checked; the flags are passed in as true and not examined afterwards.
TEST(EncodeOneFrame, AHardwareTypeWithoutItsEncoderFails) {
  for (cvn::HWVideoAccelType type : {cvn::kHwaccelCuda, cvn::kHwaccelQsv, cvn::kHwaccelAmf}) {
    SCOPED_TRACE(type);
    cvn::EncoderTestParams params;
    params.hwType = type;
    params.codecId = AV_CODEC_ID_H264;
    bool flags[2] = {true, true};
    EXPECT_FALSE(cvn::EncodeOneFrame(params, flags));
  }
}

}  // namespace
}  // namespace worker_test
