/*
 * Checks the codec factories, the level rewrite, the encoder and decoder wrappers, the bitstream
 * filter and the scaler against the linked FFmpeg. A context comes from a factory, is filled in by
 * the test and is handed to a Decoder or Encoder, whose Open result and packet loop are then
 * checked. The hardware cases expect a machine without GPU drivers or runtimes: they assert
 * failures and the step at which each one shows. Log text is read through LogCapture, which has to
 * exist before the call whose lines it should hold.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "av_toolbox/bsf_filter.h"
#include "av_toolbox/codec_util.h"
#include "av_toolbox/decoder.h"
#include "av_toolbox/demuxer.h"
#include "av_toolbox/encoder.h"
#include "av_toolbox/frame_util.h"
#include "av_toolbox/scaler.h"
#include "llog/testing/log_capture.h"
#include "test_media.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace cvn {
namespace {

using mp4repair::testing::Media;

TEST(CodecFactories, HardwareContextsAreRefusedHere) {
  for (int type : {1, 2, 3, 4, 5}) {
    EXPECT_EQ(NewAVHwaccelDecodeContextFromID(AV_CODEC_ID_VP9, false, nullptr, type), nullptr);
  }
  // Made after the VP9 loop, so the messages checked below can come only from the three calls that
  // follow.
  llog::testing::LogCapture capture;
  EXPECT_EQ(NewAVHwaccelDecodeContextFromID(AV_CODEC_ID_H264, false, nullptr, kHwaccelDXVA2), nullptr);
  EXPECT_EQ(NewAVHwaccelDecodeContextFromID(AV_CODEC_ID_HEVC, false, nullptr, kHwaccelD3D11VA), nullptr);
  EXPECT_EQ(NewAVHwaccelDecodeContextFromID(AV_CODEC_ID_H264, false, nullptr, kHwaccelQsv), nullptr);
  EXPECT_TRUE(capture.Contains("av_hwdevice_ctx_create(dxva2) failed:"));
  EXPECT_TRUE(capture.Contains("av_hwdevice_ctx_create(D3D11) failed:"));
  EXPECT_TRUE(capture.Contains("av_hwdevice_ctx_create(Qsv) failed: "));
  EXPECT_EQ(NewAVHwaccelEncodeContextFromID(AV_CODEC_ID_HEVC, kHwaccelD3D11VA), nullptr);
}

TEST(CodecFactories, CuvidContextsNegotiateAndFailToOpen) {
  // The second argument settles where frames end up: true negotiates NV12, false keeps CUDA
  // surfaces, as the two pix_fmt checks show.
  std::shared_ptr<AVCodecContext> copy =
      NewAVHwaccelDecodeContextFromID(AV_CODEC_ID_H264, true, nullptr, kHwaccelCuda);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->pix_fmt, AV_PIX_FMT_NV12);
  // A get_format list must end with AV_PIX_FMT_NONE. CUDA stands first, so an answer of NV12 shows
  // that the callback picks by its own wish and not by position.
  const AVPixelFormat offered[] = {AV_PIX_FMT_CUDA, AV_PIX_FMT_NV12, AV_PIX_FMT_NONE};
  EXPECT_EQ(copy->get_format(copy.get(), offered), AV_PIX_FMT_NV12);
  std::shared_ptr<AVCodecContext> cuda =
      NewAVHwaccelDecodeContextFromID(AV_CODEC_ID_HEVC, false, nullptr, kHwaccelCuda);
  ASSERT_NE(cuda, nullptr);
  EXPECT_EQ(cuda->pix_fmt, AV_PIX_FMT_CUDA);
  // No CUDA driver: the negotiation fails, and so does the open.
  EXPECT_EQ(CuvidUseCudaPixelFormat(cuda.get(), offered), AV_PIX_FMT_NONE);
  Decoder decoder(copy);
  copy->width = 320;
  copy->height = 240;
  EXPECT_LT(decoder.Open(), 0);
}

// Creating the context succeeds without the hardware and only the open fails, so whoever chooses
// an encoder has to open it before settling on it.
TEST(CodecFactories, HardwareEncodersFailAtOpenSoChoicesFallToSoftware) {
  for (const char* name : {"h264_nvenc", "hevc_nvenc"}) {
    std::shared_ptr<AVCodecContext> ctx = NewAVEncodeContextFromName(name);
    ASSERT_NE(ctx, nullptr) << name;
    // Size, time base and pixel format are set so that the open cannot fail merely because one of
    // them is absent.
    ctx->width = 320;
    ctx->height = 240;
    ctx->time_base = AVRational{1, 30};
    ctx->pix_fmt = AV_PIX_FMT_NV12;
    Encoder encoder(ctx);
    EXPECT_LT(encoder.Open(), 0) << name;
  }
  llog::testing::LogCapture capture;
  EXPECT_EQ(NewAVEncodeContextFromName("no_such_encoder"), nullptr);
  EXPECT_TRUE(capture.Contains("unable to find encoder name:no_such_encoder"));
  EXPECT_EQ(NewAVDecodeContextFromID(AV_CODEC_ID_NONE), nullptr);
}

TEST(CodecFactories, QuickSyncDecoderFailsOnItsFirstPacket) {
  const std::string path = Media("-f lavfi -i testsrc=size=320x240:rate=30:duration=1 -c:v libx264", "mp4");
  Demuxer demuxer(path, 0);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  std::shared_ptr<AVCodecContext> ctx =
      NewAVHwaccelDecodeContextFromID(AV_CODEC_ID_H264, true, nullptr, kHwaccelQsv);
  ASSERT_NE(ctx, nullptr);
  // Brings the picture size and extradata into the context; this has to happen before Open.
  avcodec_parameters_to_context(ctx.get(), demuxer.GetVideoStream()->codecpar);
  Decoder decoder(ctx);
  decoder.set_gpu_copy(true);
  const int opened = decoder.Open();
  ASSERT_EQ(opened, 0);  // it opens; the missing runtime shows on the first packet
  std::shared_ptr<OLMPacket> packet;
  ASSERT_EQ(demuxer.NextPacket(&packet), 0);
  // The failure may come from the send or from the receive, so a frame is asked for only when the
  // packet was accepted.
  int ret = decoder.SendPacket(packet);
  if (ret >= 0) {
    std::shared_ptr<AVFrame> frame;
    ret = decoder.ReceiveFrame(frame);
  }
  EXPECT_LT(ret, 0);
  // EAGAIN is negative too, but it only asks for more input and would hide the failure.
  EXPECT_NE(ret, AVERROR(EAGAIN));
}

TEST(ForceChangeLevelIDCTo50, FirstSpsOnly) {
  // The level is the fourth byte of an H.264 SPS, after the 0x67 header, the profile and the
  // constraint flags: index 7 here, where 0x33 (51) becomes 0x32 (50).
  std::vector<uint8_t> high = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x33, 0xAC, 0, 0, 1, 0x68, 0xEE};
  EXPECT_TRUE(ForceChangeLevelIDCTo50(high.data(), int(high.size()), true));
  EXPECT_EQ(high[7], 0x32);
  // A level below 50 stays as it is and still counts as success: 0x28 is 40.
  std::vector<uint8_t> ok = {0, 0, 1, 0x67, 0x64, 0x00, 0x28, 0xAC};
  EXPECT_TRUE(ForceChangeLevelIDCTo50(ok.data(), int(ok.size()), false));
  EXPECT_EQ(ok[6], 0x28);
  // The next start code begins at index 6, where the level would be, so there is nothing to change
  // and the call fails.
  std::vector<uint8_t> shortSps = {0, 0, 1, 0x67, 0x64, 0x00, 0, 0, 1, 0x68, 1, 2, 3};
  EXPECT_FALSE(ForceChangeLevelIDCTo50(shortSps.data(), int(shortSps.size()), false));
  // A 4-byte length (9) stands in place of the start code, so the SPS is not found although its
  // level is 0x33.
  std::vector<uint8_t> lengthPrefixed = {0, 0, 0, 9, 0x67, 0x64, 0, 0x33, 1, 2, 3, 4, 5};
  EXPECT_FALSE(ForceChangeLevelIDCTo50(lengthPrefixed.data(), int(lengthPrefixed.size()), false));
}

TEST(DecoderEncoder, AudioTimesAdvanceBySamplesAndEncoderDrains) {
  std::shared_ptr<AVCodecContext> enc = NewAVEncodeContextFromName("aac");
  ASSERT_NE(enc, nullptr);
  enc->sample_rate = 48000;
  enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&enc->ch_layout, 2);
  enc->time_base = AVRational{1, 48000};
  Encoder encoder(enc);
  ASSERT_EQ(encoder.Open(), 0);
  std::vector<std::shared_ptr<AVPacket>> packets;
  for (int i = 0; i < 10; ++i) {
    std::shared_ptr<AVFrame> frame = NewAudioAVFrame(AV_CH_LAYOUT_STEREO, 48000, 1024, AV_SAMPLE_FMT_FLTP);
    // Times count samples in a 1/48000 time base, so ten frames of 1024 samples run from 0 to
    // 9216.
    frame->pts = 1024 * i;
    frame->pict_type = AV_PICTURE_TYPE_I;
    ASSERT_EQ(encoder.SendFrame(frame), 0);
    // SendFrame must leave the picture type of the caller's frame unchanged.
    EXPECT_EQ(frame->pict_type, AV_PICTURE_TYPE_I);
    std::shared_ptr<AVPacket> packet;
    while (encoder.ReceivePacket(packet) == 0) packets.push_back(packet);
  }
  // The end marker makes the encoder give out what it still holds. The drain then has to end in
  // AVERROR_EOF, not EAGAIN, with the packet pointer cleared.
  encoder.SendEOF();
  std::shared_ptr<AVPacket> packet;
  int ret;
  while ((ret = encoder.ReceivePacket(packet)) == 0) packets.push_back(packet);
  EXPECT_EQ(ret, AVERROR_EOF);
  EXPECT_EQ(packet, nullptr);

  std::shared_ptr<AVCodecContext> dec = NewAVDecodeContextFromID(AV_CODEC_ID_AAC);
  dec->sample_rate = 48000;
  av_channel_layout_default(&dec->ch_layout, 2);
  dec->pkt_timebase = AVRational{1, 48000};
  if (enc->extradata_size > 0) {
    // The context frees its extradata with FFmpeg's allocator, so the copy must come from it, with
    // zeroed padding that decoders may read past the end.
    dec->extradata = static_cast<uint8_t*>(av_mallocz(enc->extradata_size + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(dec->extradata, enc->extradata, enc->extradata_size);
    dec->extradata_size = enc->extradata_size;
  }
  Decoder decoder(dec);
  ASSERT_EQ(decoder.Open(), 0);
  std::vector<int64_t> times;
  bool first = true;
  for (const auto& p : packets) {
    if (!first) p->pts = p->dts = AV_NOPTS_VALUE;  // only the first packet is timed
    first = false;
    decoder.SendPacket(p);
    std::shared_ptr<AVFrame> frame;
    while (decoder.ReceiveFrame(frame) == 0) times.push_back(frame->pts);
  }
  ASSERT_GE(times.size(), 3u);
  // One AAC frame holds 1024 samples, so the times must be counted on from the first packet.
  for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 1024) << i;
}

TEST(BSFFilter, OpenOptionsAndDrain) {
  BSFFilter unknown;
  EXPECT_EQ(unknown.Open("no_such_filter", AV_CODEC_ID_H264), -1);
  BSFFilter metadata;
  ASSERT_GE(metadata.Open("h264_metadata", AV_CODEC_ID_H264), 0);
  // The result counts the options applied: one for aud and one for level.
  EXPECT_EQ(metadata.SetOptions("aud=insert:level=4.1"), 2);
  BSFFilter wrong;
  llog::testing::LogCapture capture;
  EXPECT_EQ(wrong.Open("h264_mp4toannexb", AV_CODEC_ID_HEVC), AVERROR(EINVAL));
  EXPECT_TRUE(capture.Contains("bsf_init failed:-22"));
  BSFFilter null;
  ASSERT_GE(null.Open("null", AV_CODEC_ID_H264), 0);
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(null.SendPacket(NewPacketFromBuf(bytes, 3, 0, 0, true, 0)), 0);
  std::shared_ptr<AVPacket> out = NewPacket();
  EXPECT_EQ(null.ReceivePacket(out), 0);
  EXPECT_EQ(out->size, 3);
  // One packet in gives one out; after that the filter asks for more input. Only the null packet
  // below turns that answer into AVERROR_EOF.
  EXPECT_EQ(null.ReceivePacket(out), AVERROR(EAGAIN));
  EXPECT_EQ(null.SendPacket(nullptr), 0);
  EXPECT_EQ(null.ReceivePacket(out), AVERROR_EOF);
}

TEST(Scaler, KeepsFirstContextAndCopiesProperties) {
  Scaler scaler(64, 32, AV_PIX_FMT_NV12, 2);
  // Before Open there is no conversion whose colours could be set, so the call is refused.
  EXPECT_FALSE(scaler.SetColorAttr(AVCOL_RANGE_JPEG, AVCOL_SPC_BT709));
  std::shared_ptr<AVFrame> source = NewVideoAVFrame(128, 64, AV_PIX_FMT_YUV420P, 32);
  source->pts = 77;
  ASSERT_TRUE(scaler.Open(source));
  // Opening again with another geometry reports success but keeps the first conversion: the 128 x
  // 64 source still fits afterwards.
  EXPECT_TRUE(scaler.Open(NewVideoAVFrame(16, 16, AV_PIX_FMT_RGBA, 32)));
  EXPECT_TRUE(scaler.SetColorAttr(AVCOL_RANGE_JPEG, AVCOL_SPC_BT709));
  std::shared_ptr<AVFrame> out;
  EXPECT_EQ(scaler.ScaleFrame(source, &out), 32);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->width, 64);
  EXPECT_EQ(out->format, AV_PIX_FMT_NV12);
  EXPECT_EQ(out->pts, 77);
  // Only frames of the geometry the conversion was made for are read.
  EXPECT_TRUE(scaler.Fits(*source));
  // The first differs from the source in size, the second in pixel format alone, the third in
  // height alone; each must be refused.
  for (const auto& other : {NewVideoAVFrame(64, 32, AV_PIX_FMT_YUV420P, 32),
                            NewVideoAVFrame(128, 64, AV_PIX_FMT_YUV422P, 32),
                            NewVideoAVFrame(128, 128, AV_PIX_FMT_YUV420P, 32)}) {
    EXPECT_FALSE(scaler.Fits(*other)) << other->width << "x" << other->height;
    EXPECT_EQ(scaler.ScaleFrame(other, &out), AVERROR(EINVAL));
    // A refused frame also clears the output, which held the scaled frame until then.
    EXPECT_EQ(out, nullptr);
  }
  Scaler unopened(64, 32, AV_PIX_FMT_NV12, 2);
  EXPECT_FALSE(unopened.Fits(*source));
}

}  // namespace
}  // namespace cvn
