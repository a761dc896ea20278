/*
 * Checks copying, cloning, packing and format queries on frames made in memory. The hardware cases
 * only set a format and a size, so they exercise the paths taken when no device or driver backs
 * the frame.
 */
#include "av_toolbox/frame_util.h"

#include <gtest/gtest.h>

#include <vector>

#include "llog/testing/log_capture.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
}

namespace cvn {
namespace {

TEST(FrameUtil, CopyPlaneRowsAndPitch) {
  std::shared_ptr<AVFrame> frame = NewVideoAVFrame(64, 1081, AV_PIX_FMT_NV12, 32);
  ASSERT_NE(frame->data[0], nullptr);
  // An odd height rounds up: 1081 luma rows need 541 chroma rows. Each is filled with the low byte
  // of its number, so row 540 holds 28 and can't be mistaken for the 0xEE filler.
  for (int y = 0; y < 541; ++y) std::fill_n(frame->data[1] + y * frame->linesize[1], 64, y & 0xFF);
  std::vector<uint8_t> packed(64 * 541, 0xEE);
  EXPECT_TRUE(CopyVideoPlane(frame.get(), packed.data(), 1, 0));
  EXPECT_EQ(packed[64 * 540], 540 & 0xFF);  // 541 rows, tightly packed
  std::vector<uint8_t> pitched(100 * 541, 0xEE);
  // A pitch of 0 means packed rows, while 100 starts row 2 at byte 200 and leaves the gap after
  // byte 63 untouched.
  EXPECT_TRUE(CopyVideoPlane(frame.get(), pitched.data(), 1, 100));
  EXPECT_EQ(pitched[100 * 2], 2);
  EXPECT_EQ(pitched[64], 0xEE);
  EXPECT_FALSE(CopyVideoPlane(frame.get(), packed.data(), 3, 0));
}

TEST(FrameUtil, HardwareFormatsWithoutDevice) {
  std::shared_ptr<AVFrame> d3d = NewAVFrame();
  d3d->format = AV_PIX_FMT_D3D11;
  d3d->width = 16;
  d3d->height = 16;
  llog::testing::LogCapture capture;
  uint8_t dst[256];
  EXPECT_FALSE(CopyVideoPlane(d3d.get(), dst, 0, 0));
  EXPECT_TRUE(capture.Contains("copy frame plane is not support, format: d3d11"));
  AVPixelFormat format = AV_PIX_FMT_NONE;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  d3d->format = AV_PIX_FMT_DXVA2_VLD;
  // A failed query leaves the caller's format as it was. Being a supported hardware frame is a
  // separate question that depends on the format here.
  EXPECT_FALSE(GetFrameSwFormat(d3d.get(), &format, &range));
  EXPECT_EQ(format, AV_PIX_FMT_NONE);
  EXPECT_TRUE(IsSupportedHwFrame(d3d.get()));
  d3d->format = AV_PIX_FMT_VAAPI;
  EXPECT_FALSE(IsSupportedHwFrame(d3d.get()));
}

TEST(FrameUtil, CudaCopyFailsWithoutDriver) {
  // The driver is absent here: the loader fails once, every copy says so.
  std::shared_ptr<AVFrame> cuda = NewAVFrame();
  cuda->format = AV_PIX_FMT_CUDA;
  cuda->width = 16;
  cuda->height = 16;
  llog::testing::LogCapture capture;
  uint8_t dst[256];
  EXPECT_FALSE(CopyVideoPlane(cuda.get(), dst, 0, 0));
  EXPECT_FALSE(CopyVideoPlane(cuda.get(), dst, 1, 0));
  // The message names plane 1, so it comes from the second call and shows that later copies report
  // the failure too.
  EXPECT_TRUE(capture.Contains("cuda library can't load, failed copy cuda frame plane: 1"));
  AVBufferRef* device = nullptr;
  // Confirms the premise of this test; it would fail on a machine with a working CUDA driver.
  EXPECT_LT(av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_CUDA, nullptr, nullptr, 0), 0);
}

TEST(FrameUtil, AudioSilenceCloneAndPacking) {
  std::shared_ptr<AVFrame> audio =
      NewAudioAVFrame(AV_CH_LAYOUT_STEREO, 48000, 1024, AV_SAMPLE_FMT_FLTP);
  ASSERT_NE(audio->data[1], nullptr);
  // Planar audio keeps each channel in its own plane, so data[1] is the right channel and 1023 its
  // last sample.
  const float* right = reinterpret_cast<const float*>(audio->data[1]);
  EXPECT_EQ(right[1023], 0.0f);
  EXPECT_TRUE(IsValidAudioFrame(audio.get()));

  llog::testing::LogCapture capture;
  EXPECT_EQ(CloneAVFrame(nullptr), nullptr);
  EXPECT_TRUE(capture.Contains("clone null avframe?"));

  std::shared_ptr<AVFrame> odd = NewVideoAVFrame(33, 8, AV_PIX_FMT_YUV420P, 1);
  std::shared_ptr<AVFrame> packed = PackFramePlanes(odd);
  EXPECT_NE(packed, odd);
  std::shared_ptr<AVFrame> even = NewVideoAVFrame(32, 8, AV_PIX_FMT_YUV420P, 1);
  // An even width gets the same frame back rather than a copy, so a caller that writes to the
  // result may be changing its input.
  EXPECT_EQ(PackFramePlanes(even), even);
  AVPixelFormat format = AV_PIX_FMT_NONE;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  EXPECT_TRUE(GetFrameSwFormat(even.get(), &format, &range));
  EXPECT_EQ(format, AV_PIX_FMT_YUV420P);
}

}  // namespace
}  // namespace cvn
