/*
 * Checks how the blenders turn their settings into stored values, which blender the facade builds
 * for a type number, and what calls return when there is none. The settings tests set a value and
 * read the member it ends up in; the facade tests set it through SeamlessBlender and read it from
 * the object implementation() returns. Several steps build on the one before within a test, so
 * their order matters.
 */
#include <memory>

#include <gtest/gtest.h>

#include "llog/testing/log_capture.h"

#include "SeamlessBlender/BlenderBGR/seamless_blender_bgr.h"
#include "SeamlessBlender/BlenderNV12/seamless_blender_nv12.h"
#include "SeamlessBlender/BlenderYUV420P/seamless_blender_yuv420p.h"
#include "SeamlessBlender/seamless_blender.h"

namespace cvn::stitcher {
namespace {

// Level 0 gives a third of the full belt and level 1 a half: 180 x 3240 becomes 60 x 1080, then 90
// x 1620. Levels 2 and 7 both give the full size.
TEST(SeamlessBlenderSettings, BeltSizesFollowSpeedAndBlendAngle) {
  SeamlessBlenderNV12 b;
  EXPECT_EQ(b.beltWidth_, 180);
  EXPECT_EQ(b.beltHeight_, 3240);
  EXPECT_EQ(b.beltStartAngle_, -200.0f);
  EXPECT_EQ(b.beltEndAngle_, 200.0f);
  EXPECT_EQ(b.blenderType_, 4);
  const struct {
    int level, width, height;
  } speeds[] = {{0, 60, 1080}, {1, 90, 1620}, {2, 180, 3240}, {7, 180, 3240}};
  for (const auto& s : speeds) {
    b.setSpeed(s.level);
    EXPECT_EQ(b.beltWidth_, s.width) << s.level;
    EXPECT_EQ(b.beltHeight_, s.height) << s.level;
  }
  // Speed stays at 0 from here on, so the narrower angle shows in both widths: 90 in high
  // resolution and 90 / 3 = 30 for the belt.
  b.setSpeed(0);
  b.setMaxBlendAngle(6.0f);
  EXPECT_EQ(b.hiResBeltWidth_, 90);
  EXPECT_EQ(b.beltWidth_, 30);
  b.setDownsampleFlow(true);
  EXPECT_EQ(b.beltWidth_, 30);
  EXPECT_EQ(b.beltHeight_, 1080);
}

TEST(SeamlessBlenderSettings, ClampsAndNarrowsItsSettings) {
  SeamlessBlenderBGR b;
  const struct {
    float in, stored;
  } ratios[] = {{-0.5f, 0.0f}, {0.375f, 0.375f}, {1.7f, 1.0f}};
  for (const auto& r : ratios) {
    b.setBlendAngleRatio(r.in);
    EXPECT_EQ(b.blendAngleRatio_, r.stored) << r.in;
  }
  const struct {
    int type;
    bool kept;
  } types[] = {{0, true}, {13, true}, {4, false}, {9, false}};
  // One blender serves all rows, so type 4 must come out false although the row before left the
  // flag true.
  for (const auto& t : types) {
    b.setBlenderType(t.type);
    b.setColorAdjust(true);
    EXPECT_EQ(b.colorAdjust_, t.kept) << t.type;
  }
  SeamlessBlenderBGR fresh;
  // One call fills a width for each of the two lenses.
  fresh.setInputSize(3840, 3840);
  EXPECT_EQ(fresh.lensCount_, 2);
  EXPECT_EQ(fresh.inputWidths_, std::vector<int>({3840, 3840}));
}

TEST(SeamlessBlenderFacade, BuildsTheCpuPixelFormats) {
  EXPECT_NE(std::dynamic_pointer_cast<SeamlessBlenderBGR>(SeamlessBlender(0, 0).implementation()),
            nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<SeamlessBlenderNV12>(SeamlessBlender(4, 0).implementation()),
            nullptr);
  EXPECT_NE(
      std::dynamic_pointer_cast<SeamlessBlenderYUV420P>(SeamlessBlender(9, 0).implementation()),
      nullptr);
  // For these types the facade holds a null implementation, and its calls must answer with error
  // codes.
  for (const int type : {2, 3, 6, 17, 19}) {
    SeamlessBlender none(type, 0);
    EXPECT_EQ(none.implementation(), nullptr) << type;
    EXPECT_EQ(none.init("2_1_1_1_0_0_0_1_1_1_0_0_0_2_1_21").code, -3);
    cv::Mat out;
    EXPECT_EQ(none.setImage(out), -1);
  }
  EXPECT_FALSE(SeamlessBlender::isOpenclAvailable());
}

// The smallest blender: only what the interface leaves abstract.
class BareBlender : public SeamlessBlenderBase {
 public:
  void setTemplateImage(cv::InputArray) override {}
  ulv::aError init(const std::string&) override { return ulv::aError(0, std::string()); }
};

TEST(SeamlessBlenderFacade, DeviceFramesAreRefused) {
  // Empty frames are enough, as the refusal does not depend on their content.
  const std::vector<cv::cuda::GpuMat> frames(2);
  {
    // The inner scope ends this capture before the second one starts.
    llog::testing::LogCapture log;
    SeamlessBlender f(0, 0);
    EXPECT_EQ(f.setFrame(frames), -1);
    EXPECT_TRUE(log.Contains("not supported function:cvn::stitcher::SeamlessBlenderImpl::setFrame"));
  }
  llog::testing::LogCapture log;
  BareBlender bare;
  EXPECT_EQ(bare.setFrame(frames), -1);
  EXPECT_EQ(log.Text(), "");
}

TEST(SeamlessBlenderFacade, DirectSettingsAndBeltSpans) {
  SeamlessBlender f(4, 0);
  auto b = f.implementation();
  // The span stays 400 degrees wide but moves by -90.
  f.setBulletTimeOptimize(false);
  EXPECT_EQ(b->beltStartAngle_, -290.0f);
  EXPECT_EQ(b->beltEndAngle_, 110.0f);
  f.setSingleSeam(true);
  f.setBulletTimeOptimize(true);
  EXPECT_TRUE(b->singleSeam_ && b->bulletTimeOptimize_);
  EXPECT_EQ(b->beltStartAngle_, -290.0f);
  // A width angle of 0 is stored as 20, while 30 is kept even with the option switched off.
  f.setCustomSeamWidth(true, 0.0f);
  EXPECT_TRUE(b->customSeamWidth_);
  EXPECT_EQ(b->customSeamWidthAngle_, 20.0f);
  f.setCustomSeamWidth(false, 30.0f);
  EXPECT_FALSE(b->customSeamWidth_);
  EXPECT_EQ(b->customSeamWidthAngle_, 30.0f);
  // The third argument is pixels per degree: 20 * 9 = 180 wide, starting at -360 / 2 = -180.
  f.setFlowBand(20, 360, 9);
  EXPECT_EQ(b->beltWidth_, 180);
  EXPECT_EQ(b->beltStartAngle_, -180.0f);
  f.setSpeed(0);
  int w = 0, h = 0;
  f.getFlowSize(w, h);
  EXPECT_EQ(w, 60);
  EXPECT_EQ(h, 1080);
  // Any blender lays its belt out the same way, without the facade.
  BareBlender bare;
  // 10 * 4.5 = 45 and 200 * 4.5 = 900, centred on 0.
  bare.setFlowBand(10, 200, 4.5f);
  EXPECT_EQ(bare.hiResBeltWidth_, 45);
  EXPECT_EQ(bare.beltHeight_, 900);
  EXPECT_EQ(bare.beltStartAngle_, -100.0f);
  EXPECT_EQ(bare.beltEndAngle_, 100.0f);
}

}  // namespace
}  // namespace cvn::stitcher
