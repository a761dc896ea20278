// The dynamic stitcher on the template road: settings, blender choice, and
// the maps of one frame against the template blend of the same frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
}

#include "Algo/BlenderConfig.h"
#include "Algo/DynamicStitcher.h"
#include "Algo/StitchMaps.h"
#include "Algo/StitcherImpl.h"
#include "Base/FrameTextureData.h"
#include "SeamlessBlender/seamless_blender.h"
#include "av_toolbox/frame_util.h"
#include "dual_fisheye_scene.h"
#include "editor2/MediaSample.h"
#include "lens_offset/offset_convert.h"

using namespace olmrender;
using cvn::stitcher::testing::backToBackRig;

namespace {

constexpr int kSide = 480;  // lens image side; the frame is 2 × kSide by kSide

std::shared_ptr<AVFrame> FrameOf(const cv::Mat& bgr) {
  auto frame = cvn::NewVideoAVFrame(bgr.cols, bgr.rows, AV_PIX_FMT_RGB24, 1);
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  for (int r = 0; r < rgb.rows; ++r) {
    std::memcpy(frame->data[0] + r * frame->linesize[0], rgb.ptr(r), rgb.cols * 3);
  }
  return frame;
}

std::shared_ptr<AVFrame> EmptyFrame(int format) {
  auto frame = cvn::NewVideoAVFrame(64, 32, format, 1);
  return frame;
}

std::shared_ptr<cvn::MediaSample> SampleOf(std::shared_ptr<AVFrame> frame, double srcTimeMs) {
  auto sample = std::make_shared<cvn::MediaSample>(std::move(frame));
  auto meta = std::make_shared<cvn::MediaSampleMeta>();
  meta->auxInt2 = 1;
  meta->clipIndex = 0;
  meta->srcTimeMs = srcTimeMs;
  meta->sampleTime = cvn::MediaSampleTime(0, srcTimeMs, srcTimeMs);
  sample->SetMeta(meta);
  return sample;
}

std::shared_ptr<FrameTextureData> FrameData(std::vector<std::shared_ptr<cvn::MediaSample>> samples) {
  std::vector<TextureData> entries;
  for (auto& s : samples) entries.push_back(TextureData{nullptr, s, 0});
  return std::make_shared<FrameTextureData>(std::move(entries));
}

// Draws the stitched picture from the side-by-side frame, the merged uv map
// and the alpha map, bilinear, with the blender's pixel convention (x · width).
cv::Mat DrawWithMaps(const cv::Mat& frame, const StitchInfo& info) {
  cv::Mat left, right;
  MergedMap::SplitToLensMaps(*info.uvMap, false, left, right);
  auto toPixels = [&](const cv::Mat& uv) {
    cv::Mat px(uv.size(), CV_32FC2);
    for (int r = 0; r < uv.rows; ++r) {
      for (int c = 0; c < uv.cols; ++c) {
        const cv::Vec2f v = uv.at<cv::Vec2f>(r, c);
        px.at<cv::Vec2f>(r, c) = {v[0] * frame.cols, v[1] * frame.rows};
      }
    }
    return px;
  };
  cv::Mat a, b;
  cv::remap(frame, a, toPixels(left), cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::remap(frame, b, toPixels(right), cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  const cv::Mat alpha(info.alphaMap->Height(), info.alphaMap->Width(), CV_32FC1,
                      const_cast<uint8_t*>(info.alphaMap->Data()));
  cv::Mat out(a.size(), CV_8UC3);
  for (int r = 0; r < out.rows; ++r) {
    for (int c = 0; c < out.cols; ++c) {
      const float w = alpha.at<float>(r, c);
      const cv::Vec3f v = w * cv::Vec3f(a.at<cv::Vec3b>(r, c)) + (1 - w) * cv::Vec3f(b.at<cv::Vec3b>(r, c));
      out.at<cv::Vec3b>(r, c) = cv::Vec3b(cv::saturate_cast<uchar>(v[0]), cv::saturate_cast<uchar>(v[1]),
                                          cv::saturate_cast<uchar>(v[2]));
    }
  }
  return out;
}

}  // namespace

// Map sizes no texture takes make no maps: before, a map of 100000 x 50000
// asked for 40 GB and the allocation's exception left the stitcher.
TEST(DynamicStitcherSettings, MapSizesNoTextureTakesMakeNoMaps) {
  const std::string twoLens = backToBackRig(kSide, 21).offsetText();
  cv::Mat frame(kSide, 2 * kSide, CV_8UC3, cv::Scalar(90, 120, 150));
  for (auto [width, height] : {std::pair{0, 0}, std::pair{-200, 100}, std::pair{100000, 50000}, std::pair{200, 16385}}) {
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    DynamicStitcher stitcher(twoLens, width, height, 0.2, 0);
    StitchInfo info;
    EXPECT_FALSE(stitcher.Process(FrameData({SampleOf(FrameOf(frame), 0.0)}), {}, info));
    EXPECT_FALSE(info.uvMap);
  }
}

TEST(DynamicStitcherSettings, StoredAsGivenWithTheirRules) {
  const std::string twoLens = backToBackRig(kSide, 21).offsetText();
  DynamicStitcher oneLens("1_1480_1520_1520_0_0_0_3040_3040_21", 200, 100, 0.2, 0);
  oneLens.SetDynamicStitchType(VIDEO);
  EXPECT_EQ(oneLens.GetDynamicStitchType(), TEMPLATE);
  EXPECT_TRUE(oneLens.IsReady());

  // An offset without lenses (damaged metadata) stitches nothing and stops
  // nothing: the template type, and no maps.
  DynamicStitcher noLens("", 200, 100, 0.2, 0);
  noLens.SetDynamicStitchType(VIDEO);
  EXPECT_EQ(noLens.GetDynamicStitchType(), TEMPLATE);
  auto frame = FrameData({SampleOf(EmptyFrame(AV_PIX_FMT_YUV420P), 0.0)});
  noLens.UpdateCudaContext(frame);
  StitchInfo none;
  EXPECT_FALSE(noLens.Process(frame, cvn::MediaSampleTime(0, 0.0, 0.0), none));
  EXPECT_FALSE(none.uvMap);

  DynamicStitcher s(twoLens, 200, 100, 0.2, 0);
  EXPECT_FALSE(s.IsReady()) << "two lenses and no blender yet";
  s.SetDynamicStitchType(VIDEO);
  EXPECT_EQ(s.GetDynamicStitchType(), VIDEO);
  s.SetPerformanceTrace(9, "x");
  EXPECT_FALSE(s.Impl().performanceTrace_);
  s.SetPerformanceTrace(10, "x");
  s.SetPerformanceTrace(0, "");
  EXPECT_TRUE(s.Impl().performanceTrace_) << "never switched off again";
  EXPECT_EQ(s.Impl().stitchModeOfDIS_, 1);
  EXPECT_EQ(s.Impl().blenderType_, NV12_CPU);
  EXPECT_DEATH(s.SetDynamicStitchAccuracyLevel(2), "0 == level \\|\\| 1 == level");
}

TEST(BlenderConfigChoice, FromTheFramesOfTheGroup) {
  struct Case {
    const char* name;
    std::vector<int> formats;
    int requested;
    BlenderConfig expected;
  };
  const std::vector<Case> cases = {
      {"two nv12 video", {AV_PIX_FMT_NV12, AV_PIX_FMT_NV12}, VIDEO, {VIDEO, NV12_CPU, false}},
      {"image of two becomes video", {AV_PIX_FMT_NV12, AV_PIX_FMT_NV12}, IMAGE, {VIDEO, NV12_CPU, false}},
      {"one rgba video becomes image", {AV_PIX_FMT_RGBA}, VIDEO, {IMAGE, BGR_CPU, false}},
      {"two rgba video falls back", {AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA}, VIDEO, {TEMPLATE, NV12_CPU, false}},
      {"mixed formats fall back", {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P}, VIDEO, {TEMPLATE, NV12_CPU, false}},
      {"template", {AV_PIX_FMT_YUV420P}, TEMPLATE, {TEMPLATE, NV12_CPU, false}},
      {"one yuv image", {AV_PIX_FMT_YUV420P}, IMAGE, {IMAGE, NV12_CPU, false}},
  };
  for (const auto& c : cases) {
    std::vector<std::shared_ptr<cvn::MediaSample>> samples;
    for (int f : c.formats) samples.push_back(SampleOf(EmptyFrame(f), 0.0));
    EXPECT_EQ(ChooseBlenderConfig(samples, c.requested, {}), c.expected) << c.name;
  }
  // A missing decoder frame falls back to the template blend.
  std::vector<std::shared_ptr<cvn::MediaSample>> missing = {
      std::make_shared<cvn::MediaSample>(std::shared_ptr<AVFrame>())};
  EXPECT_EQ(ChooseBlenderConfig(missing, VIDEO, {}), (BlenderConfig{TEMPLATE, NV12_CPU, false}));
  // CUDA frames take the CUDA blender only when CUDA is allowed.
  auto cudaFrame = cvn::NewAVFrame();
  cudaFrame->format = AV_PIX_FMT_CUDA;
  auto cudaFrame2 = cvn::NewAVFrame();
  cudaFrame2->format = AV_PIX_FMT_CUDA;
  std::vector<std::shared_ptr<cvn::MediaSample>> cuda = {SampleOf(cudaFrame, 0), SampleOf(cudaFrame2, 0)};
  EXPECT_EQ(ChooseBlenderConfig(cuda, VIDEO, {true, false, false, false}).blenderType, NV12_CUDA);
  EXPECT_EQ(ChooseBlenderConfig(cuda, VIDEO, {}).blenderType, NV12_CPU);
  // Vulkan without GL sharing keeps the type and reads no staged frames.
  EXPECT_EQ(ChooseBlenderConfig(cuda, VIDEO, {false, true, false, false}),
            (BlenderConfig{VIDEO, VULKAN, false}));
}

// The hardware flags of the stitcher decide the back-end of a video stitch:
// Vulkan (lavapipe here) where its flag is set, the CPU blender otherwise;
// CUDA is allowed by its flag but this machine has no device.
TEST(BlenderConfigChoice, HardwareFlagsChooseTheBlender) {
  struct Case {
    int hwflags;
    int blenderType;
  };
  for (const Case c : {Case{0, NV12_CPU}, Case{8, VULKAN}, Case{1, NV12_CPU}, Case{9, VULKAN}}) {
    StitcherImpl stitcher(backToBackRig(kSide, 21).offsetText(), 200, 100, 0.3, c.hwflags);
    stitcher.reqStitchType_ = VIDEO;
    stitcher.InitCommon(true, kSide, kSide);
    EXPECT_FALSE(stitcher.useCuda_) << c.hwflags;
    StitcherImpl::StitchInput input;
    input.samples = {SampleOf(EmptyFrame(AV_PIX_FMT_NV12), 0.0), SampleOf(EmptyFrame(AV_PIX_FMT_NV12), 0.0)};
    ASSERT_TRUE(stitcher.SureInitBlender(input)) << c.hwflags;
    EXPECT_EQ(stitcher.blenderType_, c.blenderType) << c.hwflags;
    EXPECT_EQ(stitcher.blender_->implementation()->blenderType_, c.blenderType) << c.hwflags;
  }
}

// The CUDA blender's maps are fetched as GPU matrices and downloaded; this
// OpenCV has no CUDA, so the fetch fails and so does the frame, where the
// host blender of the same set-up answers its maps.
TEST(BlenderMaps, CudaFetchThatCannotReachTheHostFailsTheFrame) {
  StitcherImpl stitcher(backToBackRig(kSide, 21).offsetText(), 200, 100, 0.3, 0);
  stitcher.reqStitchType_ = VIDEO;
  stitcher.InitCommon(true, kSide, kSide);
  StitcherImpl::StitchInput input;
  input.samples = {SampleOf(EmptyFrame(AV_PIX_FMT_NV12), 0.0), SampleOf(EmptyFrame(AV_PIX_FMT_NV12), 0.0)};
  ASSERT_TRUE(stitcher.SureInitBlender(input));
  cv::Mat left, right, alpha;
  ASSERT_TRUE(stitcher.GetMapFromBlender(false, &left, &right, &alpha, std::nullopt));
  ASSERT_FALSE(left.empty());
  stitcher.blenderType_ = NV12_CUDA;
  for (const bool leftMap : {true, false}) {
    cv::Mat out;
    EXPECT_FALSE(stitcher.GetMapFromBlender(false, leftMap ? &out : nullptr, leftMap ? nullptr : &out, nullptr,
                                            std::nullopt));
    EXPECT_TRUE(out.empty());
  }
}

TEST(BlenderConfigChoice, TypeNames) {
  EXPECT_EQ(BlenderTypeToString(18), "VULKAN");
  EXPECT_EQ(BlenderTypeToString(4), "NV12_CPU");
  EXPECT_EQ(BlenderTypeToString(13), "RAW_CPU");
  EXPECT_EQ(BlenderTypeToString(19), "UNKONW BLENDERTYPE:19");
}

class TemplateStitch : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = backToBackRig(kSide, 21);
    source_ = cvn::stitcher::testing::texturedEquirect(2 * kSide, kSide, 11);
    frame_ = cvn::stitcher::testing::renderDualFisheye(source_, rig_, 2);
  }
  cvn::stitcher::testing::DualFisheyeRig rig_;
  cv::Mat source_, frame_;
};

// The rig's legacy offset and its version-2 form, which stitches through the
// static map: both draw what the template blend of the legacy offset draws.
TEST_F(TemplateStitch, MapsDrawWhatTheTemplateBlendDraws) {
  cvn::stitcher::SeamlessBlender reference(BGR_CPU, 0);
  reference.setMapSize(2 * kSide, kSide);
  reference.setSmallestBlendAngle(1.0f);
  ASSERT_EQ(reference.init(rig_.offsetText()).code, 0);
  cv::Mat blended(kSide, 2 * kSide, CV_8UC3, cv::Scalar::all(0));
  ASSERT_EQ(reference.blendImageWithNotSetImage(frame_, blended), 0);
  std::string newOffset;
  ASSERT_EQ(cvn::OffsetConvert::ConvertToV2(rig_.offsetText(), newOffset), 0);

  for (const auto& [name, offset] : {std::pair<const char*, std::string>{"legacy offset", rig_.offsetText()},
                                     std::pair<const char*, std::string>{"version-2 offset", newOffset}}) {
    SCOPED_TRACE(name);
    DynamicStitcher stitcher(offset, 2 * kSide, kSide, 16.0 / 57.29577951308232, 0);
    stitcher.SetDynamicStitchType(TEMPLATE);
    auto frameData = FrameData({SampleOf(FrameOf(frame_), 40.0)});
    stitcher.UpdateCudaContext(frameData);
    EXPECT_TRUE(stitcher.IsReady());
    StitchInfo info;
    ASSERT_TRUE(stitcher.Process(frameData, cvn::MediaSampleTime(0, 40.0, 40.0), info));
    ASSERT_TRUE(info.uvMap && info.alphaMap);
    EXPECT_EQ(info.uvMap->Width(), 2 * kSide);
    EXPECT_EQ(info.uvMap->Height(), kSide);
    EXPECT_EQ(info.uvMap->GetUsage(), STITCH_UV_MAP);
    EXPECT_FALSE(info.stabQuat.has_value());
    const double psnr = cv::PSNR(DrawWithMaps(frame_, info), blended);
    std::printf("%s: maps against the template blend: %.2f dB\n", name, psnr);
    EXPECT_GE(psnr, 40.0);

    // The same frame again: the cached maps, shared.
    StitchInfo again;
    ASSERT_TRUE(stitcher.Process(frameData, cvn::MediaSampleTime(0, 40.0, 40.0), again));
    EXPECT_EQ(again.uvMap, info.uvMap);
    EXPECT_EQ(again.alphaMap, info.alphaMap);
    // A new frame: new maps.
    auto next = FrameData({SampleOf(FrameOf(frame_), 80.0)});
    ASSERT_TRUE(stitcher.Process(next, cvn::MediaSampleTime(0, 80.0, 80.0), again));
    EXPECT_NE(again.uvMap, info.uvMap);
  }
}

TEST_F(TemplateStitch, TwoTexturesGiveSideBySideCoordinates) {
  const cv::Mat left = frame_.colRange(0, kSide).clone(), right = frame_.colRange(kSide, 2 * kSide).clone();
  DynamicStitcher one(rig_.offsetText(), 2 * kSide, kSide, 0.2, 0);
  DynamicStitcher two(rig_.offsetText(), 2 * kSide, kSide, 0.2, 0);
  StitchInfo a, b;
  ASSERT_TRUE(one.Process(FrameData({SampleOf(FrameOf(frame_), 0.0)}), {}, a));
  ASSERT_TRUE(two.Process(FrameData({SampleOf(FrameOf(left), 0.0), SampleOf(FrameOf(right), 0.0)}), {}, b));
  cv::Mat l, r;
  MergedMap::SplitToLensMaps(*b.uvMap, false, l, r);
  double minX, maxX;
  std::vector<cv::Mat> ch;
  cv::split(l, ch);
  cv::minMaxLoc(ch[0], &minX, &maxX);
  EXPECT_LE(maxX, 0.5 + 1e-6);
  cv::split(r, ch);
  cv::minMaxLoc(ch[0], &minX, &maxX, nullptr, nullptr, ch[0] > 0);
  EXPECT_GE(minX, 0.5 - 1e-6);
}

// The rig's first lens alone in its own image, with a version-2 offset: no
// blender; drawn from its texture through its band of the static map, it
// shows what the two-lens template stitch shows where that lens alone is seen,
// half a turn on: the two-lens panorama has the seam at its centre column, the
// one-lens panorama the lens axis.
TEST_F(TemplateStitch, OneLensDrawsWhatTheTemplateStitchDrawsOfThatLens) {
  const auto& l = rig_.lenses[0];
  char legacy[160];
  std::snprintf(legacy, sizeof legacy, "1_%.3f_%.3f_%.3f_%.3f_%.3f_%.3f_%d_%d_%d", l.radius, l.centerX, l.centerY,
                l.rotZ, l.rotY, l.rotX, kSide, kSide, rig_.lensType);
  std::string offset;
  ASSERT_EQ(cvn::OffsetConvert::ConvertToV2(legacy, offset), 0);
  DynamicStitcher one(offset, 2 * kSide, kSide, 0.2, 0);
  one.SetDynamicStitchType(VIDEO);  // a single lens keeps the template road
  const cv::Mat lens = frame_.colRange(0, kSide).clone();
  StitchInfo single;
  ASSERT_TRUE(one.Process(FrameData({SampleOf(FrameOf(lens), 0.0)}), {}, single));
  ASSERT_TRUE(single.uvMap && single.alphaMap);
  ASSERT_EQ(single.uvMap->Width(), 2 * kSide);
  const cv::Mat alpha(kSide, 2 * kSide, CV_32FC1, const_cast<uint8_t*>(single.alphaMap->Data()));
  EXPECT_EQ(cv::countNonZero(alpha != 1.0f), 0);
  cv::Mat left, right;
  MergedMap::SplitToLensMaps(*single.uvMap, false, left, right);
  EXPECT_EQ(cv::norm(right, cv::NORM_INF), 0) << "no second lens";

  DynamicStitcher two(rig_.offsetText(), 2 * kSide, kSide, 0.2, 0);
  StitchInfo both;
  ASSERT_TRUE(two.Process(FrameData({SampleOf(FrameOf(frame_), 0.0)}), {}, both));
  const auto halfTurn = [](const cv::Mat& m) {
    cv::Mat out;
    cv::hconcat(m.colRange(m.cols / 2, m.cols), m.colRange(0, m.cols / 2), out);
    return out;
  };
  const cv::Mat blendAlpha =
      halfTurn(cv::Mat(kSide, 2 * kSide, CV_32FC1, const_cast<uint8_t*>(both.alphaMap->Data())));
  // Where the stitch takes the first lens alone, well inside its circle.
  cv::Mat alone(left.size(), CV_8U, cv::Scalar(0));
  for (int r = 0; r < left.rows; ++r) {
    for (int c = 0; c < left.cols; ++c) {
      const cv::Vec2f v = left.at<cv::Vec2f>(r, c);
      if (blendAlpha.at<float>(r, c) > 0.999f && std::hypot(v[0] - 0.5f, v[1] - 0.5f) < 0.42f) {
        alone.at<uint8_t>(r, c) = 255;
      }
    }
  }
  ASSERT_GT(cv::countNonZero(alone), left.total() / 4);
  const double psnr =
      cvn::stitcher::testing::maskedPsnr(DrawWithMaps(lens, single), halfTurn(DrawWithMaps(frame_, both)), alone);
  std::printf("one lens against the template stitch of that lens: %.2f dB\n", psnr);
  EXPECT_GE(psnr, 40.0);
}

TEST(TemplateStitchFailures, NoDecodedFrameGivesNoMaps) {
  DynamicStitcher stitcher(backToBackRig(kSide, 21).offsetText(), 200, 100, 0.2, 0);
  auto frameData = FrameData({std::make_shared<cvn::MediaSample>(std::shared_ptr<AVFrame>())});
  StitchInfo info;
  EXPECT_FALSE(stitcher.Process(frameData, {}, info));
  EXPECT_FALSE(info.uvMap);
  EXPECT_EQ(stitcher.GetColorAdjustMap(200, 100), nullptr) << "no blender set up yet";
  EXPECT_EQ(stitcher.GetFisheyeAlphaMap(200, 100, 0.0f), nullptr);
}

TEST_F(TemplateStitch, ColourAdjustAndFisheyeAlphaMapsAreCached) {
  DynamicStitcher stitcher(rig_.offsetText(), 2 * kSide, kSide, 0.2, 0);
  stitcher.UpdateCudaContext(FrameData({SampleOf(FrameOf(frame_), 0.0)}));
  const auto alpha = stitcher.GetFisheyeAlphaMap(64, 64, 0.0f);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->Width(), 128);
  EXPECT_EQ(alpha->GetUsage(), FISHEYE_ALPHA_MAP);
  EXPECT_EQ(stitcher.GetFisheyeAlphaMap(64, 64, 0.0f), alpha);
  EXPECT_NE(stitcher.GetFisheyeAlphaMap(64, 64, 0.5f), alpha);
  const auto adjust = stitcher.GetColorAdjustMap(64, 64);
  if (adjust) {
    EXPECT_EQ(adjust->GetUsage(), COLOR_ADJUST_MAP);
    EXPECT_EQ(stitcher.GetColorAdjustMap(64, 64), adjust);
  }
}
