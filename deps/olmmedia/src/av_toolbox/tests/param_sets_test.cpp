/*
 * Encodes short test clips and checks what the parameter set parsers read from their extradata,
 * using ffprobe's output and the encoder options as the reference. Read gives each clip's
 * extradata in two forms, the container's record and the Annex B bytes after the demuxer, and the
 * main tests put both through the same parser calls. The error tests capture the log as well,
 * because several failures differ only in their message. They also check that a failed call leaves
 * the caller's colour values alone.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/codec_h264params.h"
#include "av_toolbox/codec_hevcparams.h"
#include "av_toolbox/codecutils.h"
#include "av_toolbox/decoder.h"
#include "llog/testing/log_capture.h"
#include "test_media.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace cvn {
namespace {

using mp4repair::testing::Media;
using mp4repair::testing::Run;

// The container's extradata (avcC / hvcC) and, after the demuxer's filter,
// its Annex B form.
struct Extradata {
  std::vector<uint8_t> record;
  std::vector<uint8_t> annexB;
  AVCodecID codec = AV_CODEC_ID_NONE;
};

// Opens the file twice: once with plain FFmpeg for the untouched record and once through AVDemuxer
// for the filtered form. EXPECT is used because ASSERT cannot appear in a function that returns a
// value.
Extradata Read(const std::string& path) {
  Extradata out;
  AVFormatContext* ctx = nullptr;
  EXPECT_EQ(avformat_open_input(&ctx, path.c_str(), nullptr, nullptr), 0);
  avformat_find_stream_info(ctx, nullptr);
  const AVCodecParameters* par = ctx->streams[0]->codecpar;
  // The parameters belong to ctx, so the bytes must be copied before avformat_close_input frees
  // them.
  out.record.assign(par->extradata, par->extradata + par->extradata_size);
  out.codec = par->codec_id;
  avformat_close_input(&ctx);
  AVDemuxer demuxer(path);
  EXPECT_EQ(demuxer.Open(nullptr, nullptr), 0);
  const AVCodecParameters* filtered = demuxer.GetVideoStream()->codecpar;
  out.annexB.assign(filtered->extradata, filtered->extradata + filtered->extradata_size);
  return out;
}

// ffprobe's colour fields of the first stream: range, matrix, primaries, transfer.
std::string ProbeColor(const std::string& path) {
  std::string text;
  Run("ffprobe -v error -select_streams v:0 -show_entries stream=color_range,color_space,color_primaries,color_transfer -of csv=p=0 '" + path + "'", &text);
  // Only the first line is kept, which drops the newline that would break the comparison with
  // Names. Without a newline, find returns npos and the whole text stays.
  return text.substr(0, text.find('\n'));
}

// Builds a line such as "tv,bt2020nc,smpte2084,bt2020", with transfer before primaries, to be
// compared as text with ProbeColor's result.
std::string Names(const codecutils::ColorInfo& c) {
  std::ostringstream out;
  out << av_color_range_name(static_cast<AVColorRange>(c.range)) << ","
      << av_color_space_name(static_cast<AVColorSpace>(c.colorSpace)) << ","
      << av_color_transfer_name(static_cast<AVColorTransferCharacteristic>(c.transfer)) << ","
      << av_color_primaries_name(static_cast<AVColorPrimaries>(c.primaries));
  return out.str();
}

// One encoder setup. The args are added to the lavfi input options, and bframes tells whether the
// resulting stream is expected to reorder frames.
struct ColorCase {
  const char* name;
  const char* args;
  bool bframes;
};

class ParameterSets : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ParameterSets, ColourAndReorderingMatchFFmpeg) {
  const ColorCase& c = GetParam();
  const std::string path =
      Media(std::string("-f lavfi -i testsrc=size=160x120:rate=30:duration=0.5 ") + c.args, "mp4");
  const Extradata data = Read(path);
  for (const std::vector<uint8_t>* form : {&data.record, &data.annexB}) {
    // The start values are FFmpeg's "unspecified" codes, 0 for the range and 2 for the other
    // three, so a field the parser does not fill will not match ffprobe's answer.
    codecutils::ColorInfo color{0, 2, 2, 2};
    ASSERT_TRUE(codecutils::RetriveColorInfoFromExtraData(form->data(), int(form->size()), data.codec, &color))
        << c.name;
    // ffprobe prints range, space, transfer, primaries.
    EXPECT_EQ(Names(color), ProbeColor(path)) << c.name;
    int hasBframes = -1;
    const int ret = data.codec == AV_CODEC_ID_H264
                        ? av_h264_extradata_has_bframes(nullptr, form->data(), int(form->size()), &hasBframes)
                        : av_hevc_extradata_has_bframes(nullptr, form->data(), int(form->size()), &hasBframes);
    ASSERT_EQ(ret, 0) << c.name;
    // Only zero or nonzero matters here; the exact number the parser stores is not part of the
    // check.
    EXPECT_EQ(hasBframes != 0, c.bframes) << c.name;
  }
}

// The last case is the one that catches a swap of transfer and primaries: there they are smpte2084
// and bt2020, while in the others both have the same name. The case name becomes part of the test
// name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Encoders, ParameterSets,
    ::testing::Values(
        ColorCase{"h264_bt709_full",
                  "-c:v libx264 -bf 0 -refs 1 -color_range pc -colorspace bt709 -color_primaries bt709 -color_trc bt709",
                  false},
        ColorCase{"h264_smpte170m_bframes",
                  "-c:v libx264 -bf 2 -refs 3 -color_range tv -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m",
                  true},
        ColorCase{"hevc_bt709_nob",
                  "-c:v libx265 -x265-params log-level=none:bframes=0 -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709",
                  false},
        ColorCase{"hevc_bt2020_b",
                  "-c:v libx265 -x265-params log-level=none:bframes=3 -pix_fmt yuv420p10le -color_range tv -colorspace bt2020nc -color_primaries bt2020 -color_trc smpte2084",
                  true}),
    [](const ::testing::TestParamInfo<ColorCase>& info) { return std::string(info.param.name); });

// Colour is reported only when the SPS describes it in full. The second clip signals full range
// and nothing else; the call must still fail and leave range at 0 instead of storing half a
// result.
TEST(ParameterSetsErrors, NoSignalInfoAndBadInput) {
  // No video signal type at all, and one that gives only the range.
  for (const char* args : {"-c:v libx264", "-c:v libx264 -color_range pc"}) {
    const std::string path = Media(std::string("-f lavfi -i testsrc=size=160x120:rate=30:duration=0.5 ") + args, "mp4");
    const Extradata data = Read(path);
    // The capture starts after Read, so messages from opening the clip cannot satisfy the check
    // below.
    llog::testing::LogCapture capture;
    codecutils::ColorInfo color{0, 2, 2, 2};
    EXPECT_FALSE(codecutils::RetriveColorInfoFromExtraData(data.record.data(), int(data.record.size()),
                                                           data.codec, &color)) << args;
    EXPECT_TRUE(capture.Contains("sps does not contain color info")) << args;
    EXPECT_EQ(color.range, 0) << args;
  }
  {
    // Parameter sets without the PPS that names an SPS carry no colour to read,
    // even when the SPS itself has a full colour description.
    const std::string path = Media(
        "-f lavfi -i testsrc=size=160x120:rate=30:duration=0.5 -c:v libx264 -color_range pc "
        "-colorspace bt709 -color_primaries bt709 -color_trc bt709",
        "mp4");
    const Extradata data = Read(path);
    std::vector<uint8_t> spsOnly;
    const std::vector<uint8_t>& b = data.annexB;
    bool keep = false;
    // Copies only the SPS units out of the Annex B bytes. Each 0, 0, 1 code decides whether the
    // unit after it is kept: a header of 0x67 gives 0x67 & 0x1f = 7, an SPS, while 0x68 gives 8, a
    // PPS, and is dropped.
    for (size_t i = 0; i < b.size(); ++i) {
      if (i + 3 < b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
        keep = (b[i + 3] & 0x1f) == 7;
        if (keep) spsOnly.insert(spsOnly.end(), {0, 0, 1});
        // Together with the loop's own increment this skips the three bytes of the start code.
        i += 2;
        continue;
      }
      // If the next unit has a four-byte code, its first zero lands here at the end of the SPS,
      // where Annex B allows trailing zeros.
      if (keep) spsOnly.push_back(b[i]);
    }
    ASSERT_FALSE(spsOnly.empty());
    // Proves that something was really removed; otherwise the expected failure below would test
    // the full extradata.
    ASSERT_LT(spsOnly.size(), b.size());
    llog::testing::LogCapture capture;
    codecutils::ColorInfo color{0, 2, 2, 2};
    EXPECT_FALSE(codecutils::RetriveColorInfoFromExtraData(spsOnly.data(), int(spsOnly.size()),
                                                           AV_CODEC_ID_H264, &color));
    EXPECT_TRUE(capture.Contains("parse extradata failed, "));
    EXPECT_EQ(color.range, 0);
    EXPECT_EQ(color.colorSpace, 2);
  }
  llog::testing::LogCapture capture;
  codecutils::ColorInfo color{0, 2, 2, 2};
  EXPECT_FALSE(codecutils::RetriveColorInfoFromExtraData(nullptr, 4, AV_CODEC_ID_H264, &color));
  // The message prints the codec as its number; 27 is AV_CODEC_ID_H264.
  EXPECT_TRUE(capture.Contains("invalid args, ptr: null size: 4 codec: 27"));
  // These bytes are neither a valid configuration record nor Annex B, since they contain no start
  // code.
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(codecutils::RetriveColorInfoFromExtraData(junk, 8, AV_CODEC_ID_HEVC, &color));
  EXPECT_TRUE(capture.Contains("parse extradata failed, "));
  EXPECT_FALSE(codecutils::RetriveColorInfoFromExtraData(junk, 8, AV_CODEC_ID_VP9, &color));
  int has = 0;
  EXPECT_EQ(av_h264_extradata_has_bframes(nullptr, junk, 8, &has), AVERROR(EINVAL));
  AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
  ctx->codec_id = AV_CODEC_ID_H264;
  // When the extradata cannot be parsed, B-frames are assumed and the surface pool keeps its size.
  EXPECT_FALSE(Decoder::CanReduceSurfacePoolSize(ctx, junk, 8));
  EXPECT_TRUE(capture.Contains("h264/h265 extradata parse failed or no sps found. we assume video has bframes"));
  ctx->codec_id = AV_CODEC_ID_MJPEG;
  // For MJPEG the answer does not depend on extradata, so a null pointer with size 0 is fine.
  EXPECT_TRUE(Decoder::CanReduceSurfacePoolSize(ctx, nullptr, 0));
  avcodec_free_context(&ctx);
}

// The entropy mode in the PPS is 1 for CABAC, which libx264 uses by default, and 0 for CAVLC,
// which the second clip gets through cabac=0. Both extradata forms must lead to the same value.
TEST(ParameterSets, TheFirstPictureSetTellsArithmeticFromVariableLengthCodes) {
  const struct {
    const char* args;
    bool arithmetic;
  } cases[] = {{"-c:v libx264", true}, {"-c:v libx264 -x264-params cabac=0", false}};
  for (const auto& c : cases) {
    const std::string path = Media(std::string("-f lavfi -i testsrc=size=160x120:rate=30:duration=0.5 ") + c.args, "mp4");
    const Extradata data = Read(path);
    for (const std::vector<uint8_t>* form : {&data.record, &data.annexB}) {
      H264ParamSets params;
      const H264pps* pps = nullptr;
      const H264sps* sps = nullptr;
      ASSERT_TRUE(params.ParseExtradata(form->data(), form->size())) << c.args;
      ASSERT_TRUE(params.First(&pps, &sps)) << c.args;
      EXPECT_EQ(pps->entropy_coding_mode, c.arithmetic) << c.args;
    }
  }
}

TEST(FastParse, ColourComesFromTheSps) {
  const std::string path = Media(
      "-f lavfi -i testsrc=size=160x120:rate=30:duration=0.5 -c:v libx264 -color_range pc -colorspace bt709 "
      "-color_primaries bt709 -color_trc bt709",
      "mov");
  AVDemuxer demuxer(path);
  // This has to be set before Open, which is the call that fills the stream parameters checked
  // below.
  demuxer.set_enable_fast_parse(true);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  const AVCodecParameters* par = demuxer.GetVideoStream()->codecpar;
  // FFmpeg's name for the full range that "-color_range pc" asks for.
  EXPECT_EQ(par->color_range, AVCOL_RANGE_JPEG);
  EXPECT_EQ(par->color_space, AVCOL_SPC_BT709);
  EXPECT_EQ(par->color_primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(par->color_trc, AVCOL_TRC_BT709);
}

}  // namespace
}  // namespace cvn
