// The stitch fusion over the CPU image-fusion engine: the maps it makes of a
// dual-fisheye frame whose right lens is brighter, the cache of the last
// frame, the neutral answer for mismatched lenses, and its conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
}

#include "Algo/StitchFusion.h"
#include "Algo/StitchFusionImpl.h"
#include "Base/FrameTextureData.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "dual_fisheye_scene.h"

using namespace olmrender;

namespace {

constexpr int kSide = 400;
constexpr int kMapW = 400, kMapH = 200;

// Copies row by row because a frame's linesize may exceed the 3 * 400 = 1200 bytes of pixels in a
// row. The channels are swapped first, as OpenCV images are BGR and the frame is declared RGB24.
std::shared_ptr<AVFrame> RgbFrame(const cv::Mat& bgr) {
  auto frame = cvn::NewVideoAVFrame(bgr.cols, bgr.rows, AV_PIX_FMT_RGB24, 32);
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  for (int r = 0; r < rgb.rows; ++r) std::memcpy(frame->data[0] + r * frame->linesize[0], rgb.ptr(r), rgb.cols * 3);
  return frame;
}

// Wraps a frame with the metadata the fusion gets to see. The two lenses of one dual-fisheye frame
// are given the same srcTimeMs by the tests.
std::shared_ptr<cvn::MediaSample> SampleOf(std::shared_ptr<AVFrame> frame, double srcTimeMs) {
  auto sample = std::make_shared<cvn::MediaSample>(std::move(frame));
  auto meta = std::make_shared<cvn::MediaSampleMeta>();
  meta->auxInt2 = 1;
  meta->clipIndex = 0;
  meta->srcTimeMs = srcTimeMs;
  sample->SetMeta(meta);
  return sample;
}

// The order of the samples matters: the tests put the left lens first and the right lens second,
// matching the order of the maps passed to Process.
std::shared_ptr<FrameTextureData> FrameData(const std::vector<std::shared_ptr<cvn::MediaSample>>& samples) {
  std::vector<TextureData> entries;
  for (const auto& s : samples) entries.push_back(TextureData{nullptr, s, 0});
  return std::make_shared<FrameTextureData>(std::move(entries));
}

// The first Mat only wraps the map's bytes, and the const_cast is there because the Mat
// constructor takes a mutable pointer. The clone makes the result independent of the map's
// lifetime.
cv::Mat GainsOf(const ImageCPUData& map) {
  cv::Mat four(map.Height(), map.Width(), CV_32FC4, const_cast<uint8_t*>(map.Data()));
  return four.clone();
}

// One scene seen by two lenses, with a map for each. The right lens gets a gain of 1.2 and an
// exponent of 0.9, so a left value of 127.5 becomes about 164 on the right, a difference that is
// not a plain factor.
struct Rig {
  cv::Mat leftMap = ulv::testing::sphereMap(0, kMapW, kMapH);
  cv::Mat rightMap = ulv::testing::sphereMap(1, kMapW, kMapH);
  cv::Mat left = ulv::testing::lensImage(0, kSide, [](double v) { return v; });
  cv::Mat right = ulv::testing::lensImage(1, kSide, [](double v) { return 255.0 * 1.2 * std::pow(v / 255.0, 0.9); });
};

TEST(StitchFusion, TheBrighterLensIsMatchedAcrossTheSeam) {
  Rig rig;
  StitchFusion fusion(15);
  auto frame = FrameData({SampleOf(RgbFrame(rig.left), 0), SampleOf(RgbFrame(rig.right), 0)});
  FusionInfo out;
  ASSERT_TRUE(fusion.Process(frame, rig.leftMap, rig.rightMap, out));
  ASSERT_TRUE(out.leftFusionMapData && out.rightFusionMapData);
  // Usage tells the two maps apart, 3 for left and 4 for right. Four floats per pixel make 400 *
  // 200 * 16 = 1280000 bytes.
  for (const auto& [map, usage] : {std::pair{out.leftFusionMapData, 3}, std::pair{out.rightFusionMapData, 4}}) {
    EXPECT_EQ(map->Width(), kMapW);
    EXPECT_EQ(map->Height(), kMapH);
    EXPECT_EQ(map->GetColorFormat(), 18);
    EXPECT_EQ(map->GetUsage(), usage);
    EXPECT_EQ(map->DataSize(), kMapW * kMapH * 16);
  }
  EXPECT_EQ(fusion.Impl().ComputeType(), 1);
  EXPECT_EQ(fusion.Impl().ImageFormat(), 1);

  // The gains applied in the seam band (the lenses meet at a quarter and
  // three quarters across), as the render programs apply them, (c + 255) g -
  // 255: corrected means of the two lenses agree.
  const cv::Mat lg = GainsOf(*out.leftFusionMapData), rg = GainsOf(*out.rightFusionMapData);
  // Resamples both lens images through their own maps, so that one row and column means the same
  // direction in both images and in both gain maps.
  const cv::Mat ls = ulv::testing::onSphere(rig.left, rig.leftMap);
  const cv::Mat rs = ulv::testing::onSphere(rig.right, rig.rightMap);
  for (int seamCol : {kMapW / 4, 3 * kMapW / 4}) {
    cv::Vec3d sumL = 0, sumR = 0;
    // Rows 33 to 165 of 200, which leaves out the top and bottom sixth. With the four columns from
    // two before the seam, this is the band around column 100 or 300.
    for (int r = kMapH / 6; r < 5 * kMapH / 6; ++r) {
      for (int c = seamCol - 2; c < seamCol + 2; ++c) {
        const cv::Vec4f gl = lg.at<cv::Vec4f>(r, c), gr = rg.at<cv::Vec4f>(r, c);
        const cv::Vec3f pl = ls.at<cv::Vec3f>(r, c), pr = rs.at<cv::Vec3f>(r, c);
        // Map channels are RGB; the sphere images are BGR.
        for (int k = 0; k < 3; ++k) {
          // The offset of 255 cancels at a gain of 1, which leaves the pixel as it was. A value of
          // 100 with a gain of 1.1 becomes 355 * 1.1 - 255 = 135.5.
          sumL[k] += (pl[k] + 255.0) * gl[2 - k] - 255.0;
          sumR[k] += (pr[k] + 255.0) * gr[2 - k] - 255.0;
        }
      }
    }
    // Both sums run over the same pixels, so their ratio is the ratio of the means. It may be off
    // by two percent, measured per seam and per channel, so that one good seam cannot hide a bad
    // one.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sumR[k] / sumL[k], 1.0, 0.02) << "column " << seamCol << " channel " << k;
  }
}

TEST(StitchFusion, TheSameFrameWithTheSameMapsIsServedFromTheCache) {
  Rig rig;
  StitchFusion fusion(0);
  auto frame = FrameData({SampleOf(RgbFrame(rig.left), 40), SampleOf(RgbFrame(rig.right), 40)});
  FusionInfo first, second, third;
  ASSERT_TRUE(fusion.Process(frame, rig.leftMap, rig.rightMap, first));
  // The cloned left map has other storage but equal values, so a hit here means that maps are
  // compared by content and not by address.
  ASSERT_TRUE(fusion.Process(frame, rig.leftMap.clone(), rig.rightMap, second));
  // Compares the pointers, not the gains: a hit hands out the very map object of the first call.
  EXPECT_EQ(second.leftFusionMapData, first.leftFusionMapData);
  EXPECT_EQ(fusion.Impl().EngineCount(), 1);
  cv::Mat moved = rig.leftMap.clone();
  // A single coordinate moves by 2e-5, just past the tolerance that MapConversionsAndComparison
  // pins between 0.5e-5 and 1.5e-5. That is enough to miss the cache and have a second engine
  // made.
  moved.at<cv::Vec2f>(10, 10)[0] += 2e-5f;
  ASSERT_TRUE(fusion.Process(frame, moved, rig.rightMap, third));
  EXPECT_NE(third.leftFusionMapData, first.leftFusionMapData);
  EXPECT_EQ(fusion.Impl().EngineCount(), 2);
}

TEST(StitchFusion, RefusalsAndTheNeutralAnswer) {
  Rig rig;
  StitchFusion fusion(0);
  auto frame = FrameData({SampleOf(RgbFrame(rig.left), 0), SampleOf(RgbFrame(rig.right), 0)});
  FusionInfo out;
  EXPECT_FALSE(fusion.Process(frame, cv::Mat(), rig.rightMap, out));
  EXPECT_FALSE(fusion.Process(frame, rig.leftMap, cv::Mat(), out));
  // Maps the engines would read past (another type, or two sizes).
  cv::Mat bytes(rig.leftMap.size(), CV_8UC1, cv::Scalar(0));
  // Two maps of equal size, so the type alone must cause the refusal; the next call has the right
  // type and differs in size.
  EXPECT_FALSE(fusion.Process(frame, bytes, bytes, out));
  EXPECT_FALSE(fusion.Process(frame, rig.leftMap, rig.rightMap(cv::Rect(0, 0, 10, 10)).clone(), out));
  // out has been passed to four refused calls by now, and none of them may have written to it.
  EXPECT_FALSE(out.leftFusionMapData);

  // Lenses of different pixel formats: neutral gains, and nothing cached.
  auto yuv = cvn::NewVideoAVFrame(kSide, kSide, AV_PIX_FMT_YUV420P, 32);
  // The YUV frame's pixels are never filled in. The answer must not depend on them, since the
  // formats already differ.
  auto mixed = FrameData({SampleOf(RgbFrame(rig.left), 0), SampleOf(yuv, 0)});
  ASSERT_TRUE(fusion.Process(mixed, rig.leftMap, rig.rightMap, out));
  const cv::Mat gains = GainsOf(*out.leftFusionMapData);
  // The scalar has four components, so the fourth channel must be exactly 1 as well.
  EXPECT_EQ(cv::norm(gains - cv::Scalar::all(1.0), cv::NORM_INF), 0.0);
  EXPECT_EQ(out.rightFusionMapData->GetUsage(), 4);
  EXPECT_EQ(fusion.Impl().EngineCount(), 0);

  // The media layer's hardware-buffer frames only a Vulkan engine reads: no
  // fusion, no engine made for them, and no stop of the process.
  for (int format : {200, 202}) {
    // Only the format and size are set and there are no pixel buffers, so the refusal has to come
    // before any pixel is read.
    auto surface = cvn::NewAVFrame();
    surface->format = format;
    surface->width = kSide;
    surface->height = kSide;
    FusionInfo none;
    EXPECT_FALSE(fusion.Process(FrameData({SampleOf(surface, 0)}), rig.leftMap, rig.rightMap, none)) << format;
    EXPECT_FALSE(none.leftFusionMapData) << format;
  }
  EXPECT_EQ(fusion.Impl().EngineCount(), 0);

  // A format the engine does not read fails the call.
  auto gray = FrameData({SampleOf(cvn::NewVideoAVFrame(kSide, kSide, AV_PIX_FMT_GRAY8, 32), 0)});
  FusionInfo untouched;
  EXPECT_FALSE(fusion.Process(gray, rig.leftMap, rig.rightMap, untouched));
  EXPECT_FALSE(untouched.leftFusionMapData);
}

TEST(StitchFusion, ConfigFollowsTheDecodedFormat) {
  struct Case {
    int format;
    int range;
    int imageFormat;
    bool limited;
  };
  // The range counts only for YUV: RGB24 and RGBA stay unlimited even when tagged MPEG, while
  // YUV420P switches with the tag. An imageFormat of -1 marks a format the engine does not read,
  // and such a format is not reported as limited either.
  const Case cases[] = {
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 6, true}, {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, 6, false},
      {AV_PIX_FMT_RGB24, AVCOL_RANGE_MPEG, 1, false},  {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, 6, false},
      {AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, 8, true},    {AV_PIX_FMT_RGBA, AVCOL_RANGE_MPEG, 4, false},
      {AV_PIX_FMT_GRAY8, AVCOL_RANGE_MPEG, -1, false},
  };
  StitchFusionImpl impl(15);
  for (const Case& c : cases) {
    auto frame = cvn::NewVideoAVFrame(64, 32, c.format, 32);
    frame->color_range = static_cast<AVColorRange>(c.range);
    const auto config = impl.ChooseFusionConfig(SampleOf(frame, 0));
    EXPECT_EQ(config.imageFormat, c.imageFormat) << c.format;
    EXPECT_EQ(config.limitedRange, c.limited) << c.format;
    EXPECT_EQ(config.computeType, 1) << c.format;
  }

  // A CUDA frame without a CUDA device is read as NV12 on the CPU, and a
  // hardware-buffer frame without a Vulkan engine is of no format the CPU reads.
  for (const Case& c : {Case{AV_PIX_FMT_CUDA, AVCOL_RANGE_MPEG, 8, true}, Case{200, AVCOL_RANGE_MPEG, -1, false},
                        Case{202, AVCOL_RANGE_JPEG, -1, false}}) {
    // The frame carries no data, so the choice must rest on the format and range fields alone.
    auto frame = cvn::NewAVFrame();
    frame->format = c.format;
    frame->color_range = static_cast<AVColorRange>(c.range);
    const auto config = impl.ChooseFusionConfig(SampleOf(frame, 0));
    EXPECT_EQ(config.imageFormat, c.imageFormat) << c.format;
    EXPECT_EQ(config.limitedRange, c.limited) << c.format;
    EXPECT_EQ(config.computeType, 1) << c.format;
  }
}

TEST(StitchFusion, TheGpuBackEndsReadTheStagedFrame) {
  auto decoded = cvn::NewVideoAVFrame(8, 8, AV_PIX_FMT_NV12, 32);
  auto staged = cvn::NewVideoAVFrame(8, 8, AV_PIX_FMT_RGBA, 32);
  auto sample = SampleOf(decoded, 0);
  // The compute layer's numbers: 1 CPU, 5 CUDA, 7 VULKAN.
  for (int type : {1, 5, 7}) EXPECT_EQ(GetBestFrame(sample, type), decoded) << type;
  sample->SetGpuFriendlyFrame(staged);
  EXPECT_EQ(GetBestFrame(sample, 1), decoded);
  EXPECT_EQ(GetBestFrame(sample, 5), staged);
  EXPECT_EQ(GetBestFrame(sample, 7), staged);
}

TEST(StitchFusion, MapConversionsAndComparison) {
  cv::Mat ratio(1, 2, CV_32FC3);
  ratio.at<cv::Vec3f>(0, 0) = {0.9f, 1.0f, 1.1f};
  ratio.at<cv::Vec3f>(0, 1) = {2.0f, 3.0f, 4.0f};
  float out[8];
  // Reverses the three channels and adds a fourth of zero: 0.9, 1.0, 1.1 comes out as 1.1, 1.0,
  // 0.9, 0.
  FloatMapFromFusionMap(ratio, out);
  const float expected[8] = {1.1f, 1.0f, 0.9f, 0.0f, 4.0f, 3.0f, 2.0f, 0.0f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;

  cv::Mat a(3, 4, CV_32FC2, cv::Scalar(0.25, 0.5)), b = a.clone();
  EXPECT_TRUE(IsSameMap(a, b));
  // The last element is changed, so a comparison that stops early would miss it. The steps add up:
  // 0.5e-5 is still the same map, and a further 1e-5 brings the difference to 1.5e-5, which is
  // not.
  b.at<cv::Vec2f>(2, 3)[1] += 0.5e-5f;
  EXPECT_TRUE(IsSameMap(a, b));
  b.at<cv::Vec2f>(2, 3)[1] += 1e-5f;
  EXPECT_FALSE(IsSameMap(a, b));
  // The values are the same constants as in a, so only the size can tell them apart. The next map
  // differs in type and is uninitialised, so it must be refused without relying on its values.
  EXPECT_FALSE(IsSameMap(a, cv::Mat(3, 5, CV_32FC2, cv::Scalar(0.25, 0.5))));
  EXPECT_FALSE(IsSameMap(a, cv::Mat(3, 4, CV_32FC3)));
}

}  // namespace
