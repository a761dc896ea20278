// The Vulkan seamless blender on lavapipe: its belt maps against the CPU
// composition of the same maps, its belts against the CPU blender's remap of
// the same frame, and its answers to frames it must refuse. Any validation
// message fails the case.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "SeamlessBlender/BlenderNV12/seamless_blender_nv12.h"
#include "SeamlessBlender/seamless_blender.h"
#include "dual_fisheye_scene.h"
#include "lens_offset/wrap_sampling.h"
#include "vulkan/seamless_blender/seamless_blender_vulkan.h"
#include "vulkan_test_support.h"

namespace cvn::stitcher {
namespace {

using testing::backToBackRig;

constexpr int kSide = 400;
// The flow seam mode: the belts are sampled on every frame (the block
// matcher's mode needs its stitcher first).
constexpr int kFlowSeamMode = 5;

template <typename Blender>
std::shared_ptr<Blender> initialised(bool twoImages) {
  auto b = std::make_shared<Blender>();
  b->setOptFlowType(kFlowSeamMode);
  b->setMapSize(400, 200);
  b->setTwoStreamInput(twoImages ? 1 : 0);
  if (b->init(backToBackRig(kSide, 21).offsetText()).code != 0) return nullptr;
  return b;
}

cv::Mat sceneFrame() {
  return testing::renderDualFisheye(testing::texturedEquirect(720, 360, 7), backToBackRig(kSide, 21), 1);
}

// The CPU composition of one lens's block of the map with its belt map,
// without the cut at the map's jump.
cv::Mat composedOnCpu(const SeamlessBlenderImpl& b, int lens) {
  const cv::Mat block = b.fish2SphereMap_(b.lensMapRects_[lens]).clone();
  const cv::Mat& points = b.sphere2LineMaps_[lens];
  cv::Mat out(points.size(), CV_32FC2);
  ComposeMaps(points.ptr<float>(), block.ptr<float>(), out.ptr<float>(), points.cols, points.rows,
              block.cols, block.rows);
  return out;
}

// The CPU blender's belt of one grey image through one belt map.
cv::Mat cpuBelt(const cv::Mat& grey, const cv::Mat& beltMap) {
  SeamlessBlenderNV12 cpu;
  cv::Mat belt(beltMap.size(), CV_8UC1);
  const uchar fill = 0;
  cpu.remapWithSampler(grey, belt, beltMap, &fill, 0, 0, 0, 1);
  return belt;
}

// The belts of the frame last uploaded, sampled again: what setFrame sampled
// before the seam estimate worked on its belts.
std::array<cv::Mat, 2> sampledBelts(SeamlessBlenderVulkan& b) {
  std::array<cv::Mat, 2> belts;
  for (cv::Mat& belt : belts) belt.create(b.beltHeight_, b.beltWidth_, CV_8UC1);
  EXPECT_EQ(b.MapLineImage(belts[0], belts[1]).code, 0);
  return belts;
}

int maxDifference(const cv::Mat& a, const cv::Mat& b) {
  double m = 0;
  cv::minMaxLoc(cv::abs(a - b), nullptr, &m);
  return static_cast<int>(m);
}

class SeamlessBlenderVulkanTest : public ulv_test::VulkanDeviceTest {};

TEST_F(SeamlessBlenderVulkanTest, TheFacadeBuildsItAndInitMakesTheGpuSide) {
  SeamlessBlender facade(18, 0);
  auto* vulkan = dynamic_cast<SeamlessBlenderVulkan*>(facade.implementation().get());
  ASSERT_NE(vulkan, nullptr);
  facade.setMapSize(400, 200);
  ASSERT_EQ(facade.init(backToBackRig(kSide, 21).offsetText()).code, 0);
  EXPECT_TRUE(vulkan->fishLineCmdBuf_ && vulkan->sampler_ && vulkan->beltOutTextures_[1]);
  EXPECT_FALSE(vulkan->mapLinePipeline_) << "the frame side waits for the first frame";
  EXPECT_EQ(vulkan->beltImages_[0].size(), cv::Size(vulkan->beltWidth_, vulkan->beltHeight_));
}

TEST_F(SeamlessBlenderVulkanTest, BeltMapsEqualTheCpuComposition) {
  auto b = initialised<SeamlessBlenderVulkan>(false);
  ASSERT_TRUE(b);
  // A map turned a little about the vertical: the belt maps must follow it.
  cv::Mat turned;
  cv::Mat shift = (cv::Mat_<float>(2, 3) << 1, 0, 7.5f, 0, 1, 0);
  cv::warpAffine(b->fish2SphereMap_, turned, shift, b->fish2SphereMap_.size(), cv::INTER_LINEAR,
                 cv::BORDER_REPLICATE);
  b->setFisheye2SphereMap(turned);
  EXPECT_TRUE(b->fishLineMapsDirty_);
  EXPECT_EQ(b->fish2SphereMap_.data, turned.data) << "the map is shared, not copied";
  for (int lens = 0; lens < 2; ++lens) {
    const cv::Mat expected = composedOnCpu(*b, lens);
    EXPECT_LE(cv::norm(b->fisheye2LineMaps_[lens], expected, cv::NORM_INF), 1e-5) << "lens " << lens;
  }
}

TEST_F(SeamlessBlenderVulkanTest, SphereCoordinatesWrapAroundTheMapEdges) {
  auto b = initialised<SeamlessBlenderVulkan>(false);
  ASSERT_TRUE(b);
  const int W = b->width_, H = b->height_;
  // A map whose first coordinate is the column and second the row.
  cv::Mat map(2 * H, W, CV_32FC2);
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < W; ++c) map.at<cv::Vec2f>(r, c) = cv::Vec2f(float(c), float(r % H));
  }
  struct Case {
    cv::Vec2f point;
    cv::Vec2f expected;
  };
  const float w = float(W), last = float(H - 1), tiny = std::numeric_limits<float>::epsilon();
  const Case cases[] = {
      {{-0.25f, 10.0f}, {0.25f * (w - 1), 10.0f}},  // 0.25 of column W-1, 0.75 of column 0
      {{w, 10.0f}, {0.0f, 10.0f}},                   // u = W is column 0
      {{w - 0.5f, 10.0f}, {(w - 1) / 2, 10.0f}},     // halfway between W-1 and 0
      {{5.0f, last + 0.5f}, {5.0f, last / 2}},       // the last row's neighbour is row 0
      // Just below 0: u - W floor(u / W) rounds to W itself, which is column
      // (row) 0 again, not a column past the last one.
      {{-tiny, 10.0f}, {0.0f, 10.0f}},
      {{5.0f, -tiny}, {5.0f, 0.0f}},
  };
  constexpr int n = sizeof cases / sizeof cases[0];
  cv::Mat& points = b->sphere2LineMaps_[0];
  for (int i = 0; i < n; ++i) points.at<cv::Vec2f>(0, i) = cases[i].point;
  ASSERT_TRUE(b->sphere2LineTextures_[0]->Upload(points, false, false).ok());
  b->setFisheye2SphereMap(map);
  for (int i = 0; i < n; ++i) {
    const cv::Vec2f got = b->fisheye2LineMaps_[0].at<cv::Vec2f>(0, i);
    EXPECT_NEAR(got[0], cases[i].expected[0], 1e-3) << "case " << i;
    EXPECT_NEAR(got[1], cases[i].expected[1], 1e-3) << "case " << i;
  }
}

TEST_F(SeamlessBlenderVulkanTest, BeltsOfOneFrameWithinOneLsbOfTheCpuBlender) {
  const cv::Mat frame = sceneFrame();
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  for (const bool colour : {true, false}) {
    auto b = initialised<SeamlessBlenderVulkan>(false);
    ASSERT_TRUE(b);
    // Before any new map the belts come through the maps init composed.
    b->setFrame(cv::InputArray(colour ? frame : grey));
    ASSERT_TRUE(b->mapLinePipeline_);
    EXPECT_EQ(b->inputTextures_[1], b->inputTextures_[0]) << "one texture serves both lenses";
    const auto belts = sampledBelts(*b);
    for (int lens = 0; lens < 2; ++lens) {
      const cv::Mat expected = cpuBelt(grey, b->fisheye2LineMaps_[lens]);
      EXPECT_LE(maxDifference(belts[lens], expected), 1) << "lens " << lens << " colour " << colour;
      EXPECT_GT(cv::countNonZero(expected), expected.total() / 4) << "the belt sees the scene";
    }
  }
}

TEST_F(SeamlessBlenderVulkanTest, TwoLensFramesAndANewMapBetweenFrames) {
  const cv::Mat frame = sceneFrame();
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  const cv::Mat lens0 = grey(cv::Rect(0, 0, kSide, kSide)).clone();
  const cv::Mat lens1 = grey(cv::Rect(kSide, 0, kSide, kSide)).clone();
  auto b = initialised<SeamlessBlenderVulkan>(true);
  ASSERT_TRUE(b);
  b->setFrame(lens0, lens1);
  ASSERT_TRUE(b->mapLinePipeline_);
  EXPECT_NE(b->inputTextures_[1], b->inputTextures_[0]);
  // Two new maps before the next frame: the belts follow the second.
  const cv::Mat original = b->fish2SphereMap_.clone();
  cv::Mat first = original.clone(), second = original.clone();
  first.setTo(cv::Scalar(0.25, 0.25));
  cv::Mat shift = (cv::Mat_<float>(2, 3) << 1, 0, -4.0f, 0, 1, 0);
  cv::warpAffine(original, second, shift, original.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  b->setFisheye2SphereMap(first);
  b->setFisheye2SphereMap(second);
  // The frame's seam update bends the (shared) map: compose before it.
  const cv::Mat composed[2] = {composedOnCpu(*b, 0), composedOnCpu(*b, 1)};
  b->setFrame(lens0, lens1);
  EXPECT_FALSE(b->fishLineMapsDirty_);
  const cv::Mat* sources[2] = {&lens0, &lens1};
  const auto belts = sampledBelts(*b);
  for (int lens = 0; lens < 2; ++lens) {
    EXPECT_LE(cv::norm(b->fisheye2LineMaps_[lens], composed[lens], cv::NORM_INF), 1e-5);
    const cv::Mat expected = cpuBelt(*sources[lens], b->fisheye2LineMaps_[lens]);
    EXPECT_LE(maxDifference(belts[lens], expected), 1) << "lens " << lens;
  }
}

TEST_F(SeamlessBlenderVulkanTest, MapEntriesWithoutDataAndAtTheImageEdge) {
  auto b = initialised<SeamlessBlenderVulkan>(false);
  ASSERT_TRUE(b);
  // A ramp: column c holds c, so a sample tells where it was read.
  cv::Mat ramp(200, 250, CV_8UC1);
  for (int c = 0; c < ramp.cols; ++c) ramp.col(c).setTo(c);
  b->setFrame(cv::InputArray(ramp));
  ASSERT_TRUE(b->mapLinePipeline_);
  cv::Mat& map = b->fisheye2LineMaps_[0];
  map.setTo(cv::Scalar(0.5, 0.5));
  map.at<cv::Vec2f>(0, 0) = cv::Vec2f(0.0f, 0.5f);
  map.at<cv::Vec2f>(0, 1) = cv::Vec2f(0.5f, -20.0f);
  map.at<cv::Vec2f>(0, 2) = cv::Vec2f(1.0f, 1.0f);
  b->fishLineMapsDirty_ = true;
  b->setFrame(cv::InputArray(ramp));
  const cv::Mat belt = sampledBelts(*b)[0];
  EXPECT_EQ(belt.at<uchar>(0, 0), 0) << "x not positive: no data";
  EXPECT_EQ(belt.at<uchar>(0, 1), 0) << "y not positive: no data";
  EXPECT_EQ(belt.at<uchar>(0, 2), 249) << "1.0 reads the last column, nothing beyond";
  EXPECT_EQ(belt.at<uchar>(1, 0), 125);
  // The belt's last, partly filled work groups write inside the belt only.
  EXPECT_EQ(belt.at<uchar>(b->beltHeight_ - 1, b->beltWidth_ - 1), 125);
}

TEST_F(SeamlessBlenderVulkanTest, FramesItRefuses) {
  const cv::Mat grey(kSide, 2 * kSide, CV_8UC1, cv::Scalar(80));
  auto sideBySide = initialised<SeamlessBlenderVulkan>(false);
  ASSERT_TRUE(sideBySide);
  // The wrong form for the arrangement, or a two-channel frame: no GPU work.
  EXPECT_EQ(sideBySide->setFrame(grey, grey), -1);
  EXPECT_EQ(sideBySide->setFrame(cv::InputArray(cv::Mat(kSide, 2 * kSide, CV_8UC2, cv::Scalar(1, 2)))), -1);
  EXPECT_EQ(sideBySide->setFrame(std::vector<cv::_InputArray>{grey}), -1);
  EXPECT_FALSE(sideBySide->mapLinePipeline_);
  auto twoImages = initialised<SeamlessBlenderVulkan>(true);
  ASSERT_TRUE(twoImages);
  EXPECT_EQ(twoImages->setFrame(cv::InputArray(grey)), -1);
  EXPECT_FALSE(twoImages->mapLinePipeline_);
  // After the first frame every frame must have its size.
  sideBySide->setFrame(cv::InputArray(grey));
  ASSERT_TRUE(sideBySide->mapLinePipeline_);
  sideBySide->beltImages_[0].setTo(7);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(sideBySide->setFrame(cv::InputArray(cv::Mat(kSide, kSide, CV_8UC1, cv::Scalar(80)))), -1);
  }
  EXPECT_EQ(sideBySide->inputTextures_[0]->Width(), 2u * kSide);
  EXPECT_EQ(sideBySide->beltImages_[0].at<uchar>(0, 0), 7) << "a refused frame samples nothing";
  // The block-matching seam mode before its stitcher: uploaded, not sampled.
  auto blockMode = std::make_shared<SeamlessBlenderVulkan>();
  blockMode->setMapSize(400, 200);
  blockMode->setOptFlowType(4);
  ASSERT_EQ(blockMode->init(backToBackRig(kSide, 21).offsetText()).code, 0);
  blockMode->beltImages_[0].setTo(7);
  EXPECT_EQ(blockMode->setFrame(cv::InputArray(grey)), -1);
  EXPECT_EQ(blockMode->beltImages_[0].at<uchar>(0, 0), 7);
  // Nothing on the GPU before init: refused, not a crash.
  SeamlessBlenderVulkan never;
  EXPECT_EQ(never.setFrame(cv::InputArray(grey)), -1);
  never.setFisheye2SphereMap(cv::Mat(400, 400, CV_32FC2, cv::Scalar(0.5, 0.5)));
}

// The two setFrame forms that take a list: lens images in host lists go to
// the CPU blender's own update (joined side by side), device frames to none.
TEST_F(SeamlessBlenderVulkanTest, ListsOfFramesTakeTheCpuUpdateOrNone) {
  cv::Mat grey;
  cv::cvtColor(sceneFrame(), grey, cv::COLOR_BGR2GRAY);
  const std::vector<cv::Mat> lens0{grey(cv::Rect(0, 0, kSide, kSide)).clone()};
  const std::vector<cv::Mat> lens1{grey(cv::Rect(kSide, 0, kSide, kSide)).clone()};
  auto b = initialised<SeamlessBlenderVulkan>(false);
  ASSERT_TRUE(b);
  const cv::Mat before = b->fish2SphereMap_.clone();
  EXPECT_EQ(b->setFrame(std::vector<cv::_InputArray>{lens0, lens1}), 0);
  EXPECT_FALSE(b->mapLinePipeline_) << "the CPU update samples the belts itself";
  EXPECT_EQ(b->beltImages_[0].size(), b->mapROI_.size());
  EXPECT_GT(cv::countNonZero(b->beltImages_[0]), b->beltImages_[0].total() / 4);
  EXPECT_GT(cv::norm(b->fish2SphereMap_, before, cv::NORM_INF), 0) << "the seam bent the map";
  EXPECT_EQ(b->setFrame(std::vector<cv::cuda::GpuMat>(2)), -1);
  EXPECT_FALSE(b->mapLinePipeline_);
}

// The per-frame seam update on a near object at the seam: the Vulkan blender
// bends the lens maps as the CPU blender does from the same frame, in both
// seam modes that measure the seam.
TEST_F(SeamlessBlenderVulkanTest, ThePerFrameSeamUpdateBendsTheMapsAsTheCpuBlenderDoes) {
  constexpr int kWidth = 800, kHeight = 400;
  const testing::DualFisheyeRig rig = backToBackRig(kHeight, 21);
  const cv::Rect object(3 * kWidth / 4 - 25, kHeight / 2 - 50, 50, 100);
  const cv::Mat frame = testing::renderParallaxPair(testing::texturedEquirect(kWidth, kHeight, 3),
                                                    testing::texturedEquirect(kWidth, kHeight, 17), object, 0.8,
                                                    rig, 1);
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  for (const int seamMode : {4, 5}) {
    SCOPED_TRACE(seamMode);
    const auto bent = [&](SeamlessBlenderImpl& b, cv::Mat* before) {
      b.setMapSize(kWidth, kHeight);
      b.setOptFlowType(seamMode);
      EXPECT_EQ(b.init(rig.offsetText()).code, 0);
      if (seamMode == 4) EXPECT_EQ(b.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, 0);
      if (before) *before = b.fish2SphereMap_.clone();
      EXPECT_EQ(b.setFrame(cv::InputArray(grey)), 0);
      return b.fish2SphereMap_.clone();
    };
    SeamlessBlenderVulkan vulkan;
    SeamlessBlenderNV12 cpu;
    cv::Mat unbent;
    const cv::Mat onGpu = bent(vulkan, &unbent), onCpu = bent(cpu, nullptr);
    ASSERT_EQ(onGpu.size(), onCpu.size());
    double moved = 0;
    cv::minMaxLoc(cv::Mat(cv::abs(onCpu - unbent)).reshape(1), nullptr, &moved);
    EXPECT_GT(moved, 0.2) << "the update bends the maps at the object";
    // The belts agree within 1 LSB, so the two seam estimates nearly agree.
    const cv::Mat difference = cv::Mat(cv::abs(onGpu - onCpu)).reshape(1);
    std::vector<float> values(difference.begin<float>(), difference.end<float>());
    std::nth_element(values.begin(), values.begin() + values.size() * 999 / 1000, values.end());
    const float nearlyAll = values[values.size() * 999 / 1000];
    std::printf("seam mode %d: maps bent by up to %.3f px, Vulkan against CPU %.4f px (99.9%%)\n", seamMode,
                moved, nearlyAll);
    EXPECT_LT(nearlyAll, 0.05f);
  }
}

// The alpha pair comes from the dynamic stitcher, which chooses none and so
// keeps the first, in every seam mode: the CPU blender's alpha-pair check,
// here made to fire, does not choose it.
TEST_F(SeamlessBlenderVulkanTest, TheAlphaPairIsTheDynamicStitchers) {
  const testing::DualFisheyeRig rig = backToBackRig(kSide, 33);
  cv::Mat grey;
  cv::cvtColor(testing::renderDualFisheye(testing::texturedEquirect(720, 360, 7), rig, 1), grey,
               cv::COLOR_BGR2GRAY);
  SeamlessBlenderVulkan b;
  b.setOptFlowType(kFlowSeamMode);
  b.setMapSize(400, 200);
  ASSERT_EQ(b.init(rig.offsetText()).code, 0);
  ASSERT_GT(b.templateAlphaSets_.size(), 1u) << "lens type 33 offers two alpha pairs";
  b.useAlphaIndex_ = true;
  b.alphaCheckRowBegin_ = 0;
  b.alphaCheckRowEnd_ = 10;
  b.alphaCheckColumn_ = b.alphaCheckColumnFromRight_ = 1;
  b.alphaCheckScale_ = 1.0f;
  b.alphaCheckLimitB_ = 1 << 20;
  ASSERT_TRUE(b.checkAlphaIndex());
  b.alphaIndex_ = 1;
  b.templateBlender_->setAlphaIndex(1);
  ASSERT_EQ(b.setFrame(cv::InputArray(grey)), 0);
  EXPECT_EQ(b.alphaIndex_, 0);
  EXPECT_EQ(b.templateBlender_->templateIndex_, 0);
}

// Set-ups the blender cannot stitch through, before any GPU work: an angle
// that lays out no belt, a template image or lens map its template blender
// would misread.
TEST_F(SeamlessBlenderVulkanTest, SetUpsItRefuses) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const float angle : {nan, -5.0f}) {
    SeamlessBlenderVulkan b;
    b.setTemplateImage(cv::Mat::eye(3, 3, CV_64F));  // before init: nothing to forward to
    b.setMapSize(400, 200);
    b.setMaxBlendAngle(angle);
    EXPECT_EQ(b.init(backToBackRig(kSide, 21).offsetText()).code, -10) << angle;
    EXPECT_FALSE(b.fishLineCmdBuf_) << "nothing made on the GPU";
  }
  auto b = initialised<SeamlessBlenderVulkan>(false);
  ASSERT_TRUE(b);
  const struct {
    const char* what;
    cv::Mat rotation;
    bool refused;
  } rotations[] = {
      {"float identity", cv::Mat::eye(3, 3, CV_32F), false},
      {"double identity", cv::Mat::eye(3, 3, CV_64F), true},
      {"2 x 2", cv::Mat::eye(2, 2, CV_32F), true},
      {"NaN", cv::Mat(3, 3, CV_32F, cv::Scalar(nan)), true},
  };
  for (const auto& r : rotations) {
    b->setTemplateImage(r.rotation);
    EXPECT_EQ(b->templateBlender_->rotationRefused_, r.refused) << r.what;
  }
  const cv::Mat map = b->fish2SphereMap_;
  cv::Mat bad = map.clone();
  bad.at<cv::Vec2f>(10, 10)[0] = nan;
  b->setFisheye2SphereMap(bad);
  EXPECT_EQ(b->fish2SphereMap_.data, map.data) << "the blender keeps its map";
  EXPECT_TRUE(b->templateBlender_->getFisheye2SphereMap().empty()) << "and blends nothing until a valid one";
  b->setFisheye2SphereMapForGlideLock(map.rowRange(0, 200));
  EXPECT_EQ(b->fish2SphereMap_.data, map.data);
}

}  // namespace
}  // namespace cvn::stitcher
