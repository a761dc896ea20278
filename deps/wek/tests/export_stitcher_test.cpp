// The 360 render stage's stitcher: which of the clip type's stitching
// settings it takes, against a type whose every switch is on. An Ember
// recording's export once got blender switch E (the type's preset C) and
// the type's trace through the render models' set-up.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Algo/DynamicStitcher.h"
#include "Algo/StitcherImpl.h"
#include "Render/DyrRender/RenderExport2/export_stitcher.h"
#include "RenderModel/render_model_type.h"
#include "Stabilization/sequence_stabilizer.h"

namespace wek {
namespace frender {
namespace {

const std::string kTwoLenses = "2_740_760_760_0_0_180_740_2280_760_0_0_0_3040_1520_19";

olmrender::RenderModelType EverySwitchOn() {
  olmrender::RenderModelType type(olmrender::RenderModelType::PLANE_STITCHING);
  type.SetOffsetAutoVersion(kTwoLenses);
  // Width and height differ so that a swap of the two on the way to mapWidth_ and mapHeight_ would
  // show.
  type.SetGlidelockMapSize(320, 160);
  type.SetDynamicStitchType(2);
  // The one switch left off. With the bullet-time setting on the next line true,
  // bulletTimeOptimize_ can only come out true if it is taken from that setting and not from this
  // one.
  type.SetBlenderAngleOptimize(false);
  type.BulletTimeDynamicStitchOptimize(true);
  type.SetDynamicVertex(true);
  type.SetDrone(true);
  type.SetAccuracyLevel(1);
  type.SetAsyncStitch(true);
  type.SetStitchInterval(7);
  type.SetColdshoeMode(2);
  type.SetBlenderSwitch1(true);
  type.SetBlenderSwitch2(true);
  type.SetBlenderSwitch3(true);
  type.SetStitchModeOfDIS(3);
  type.SetBlenderSwitch4(true);
  type.SetOpticalFlowType(2);
  type.SetOpticalFlowResolutionLevel(4);
  type.SetStitchPresetA(true);
  type.SetStitchPresetB(true);
  type.SetStitchPresetC(true);
  // Level 12 and the text "tag" match neither result the tests expect, level 0 or level 10 with an
  // empty text, so a trace taken from the type would be noticed.
  type.SetTrace(12, "tag");
  return type;
}

TEST(ExportStitcher, TakesTheTypesSettingsButSwitchesBCEAndTheTrace) {
  const olmrender::RenderModelType type = EverySwitchOn();
  auto stabilizer = std::make_shared<olmrender::SequenceStabilizer>(
      nullptr, olmrender::StabType::kFullDirectional, cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  const auto stitcher = NewExportStitcher(type, stabilizer, false);
  // Stops the test here on null, which NewExportStitcher can return, as the last test shows; the
  // next line dereferences the result.
  ASSERT_NE(stitcher, nullptr);
  const olmrender::StitcherImpl& impl = stitcher->Impl();
  EXPECT_EQ(impl.lensOffset_, type.GetOffset());
  EXPECT_EQ(impl.mapWidth_, 320);
  EXPECT_EQ(impl.mapHeight_, 160);
  EXPECT_EQ(impl.reqStitchType_, 2) << "the stitch type as the type gives it";
  EXPECT_TRUE(impl.bulletTimeOptimize_) << "the type's bullet-time optimisation, not its blend-angle one";
  EXPECT_TRUE(impl.dynamicVertex_);
  EXPECT_TRUE(impl.drone_);
  EXPECT_EQ(impl.accuracyLevel_, 1);
  EXPECT_TRUE(impl.asyncStitch_);
  EXPECT_EQ(impl.updateInterval_, 7);
  EXPECT_EQ(impl.coldshoeMode_, 2);
  // Compares pointers: the stitcher must hold the very stabilizer it was given, not an equal one.
  EXPECT_EQ(impl.stabilizer_, stabilizer);
  EXPECT_EQ(impl.stitchModeOfDIS_, 3);
  EXPECT_TRUE(impl.blenderSwitchD_) << "switch 4";
  EXPECT_EQ(impl.optFlowType_, 2);
  EXPECT_TRUE(impl.blenderSwitchA_) << "switch 1";
  // The 4 comes from SetOpticalFlowResolutionLevel; the stitcher keeps that level under the name
  // speed_.
  EXPECT_EQ(impl.speed_, 4);
  EXPECT_TRUE(impl.anglePresetA_);
  EXPECT_TRUE(impl.anglePresetB_);
  // The type has switches 2 and 3 and preset C on, so a false here and in the next two checks
  // shows that the setting was left behind, not that it was off to begin with.
  EXPECT_FALSE(impl.blenderSwitchB_) << "switch 2 is the render models' alone";
  EXPECT_FALSE(impl.blenderSwitchC_) << "switch 3 is the render models' alone";
  EXPECT_FALSE(impl.blenderSwitchE_) << "preset C is the render models' alone";
  EXPECT_EQ(impl.traceLevel_, 0) << "the type's trace is the render models' alone";
  EXPECT_FALSE(impl.performanceTrace_);
}

TEST(ExportStitcher, TheStagesTraceSwitchGivesLevelTen) {
  // The third argument alone decides the trace: true gives level 10 although the type asks for 12.
  // A null stabilizer still yields a stitcher.
  const auto stitcher = NewExportStitcher(EverySwitchOn(), nullptr, true);
  ASSERT_NE(stitcher, nullptr);
  EXPECT_EQ(stitcher->Impl().traceLevel_, 10);
  EXPECT_EQ(stitcher->Impl().traceText_, "");
  EXPECT_TRUE(stitcher->Impl().performanceTrace_);
}

TEST(ExportStitcher, AnAccuracyLevelOutsideZeroAndOneGivesNoStitcher) {
  olmrender::RenderModelType type = EverySwitchOn();
  // Level 1 built a stitcher in the tests above and nothing else changes here, so the null result
  // comes from the 2 alone. Callers have to check for null before using the stitcher.
  type.SetAccuracyLevel(2);
  EXPECT_EQ(NewExportStitcher(type, nullptr, false), nullptr);
}

}  // namespace
}  // namespace frender
}  // namespace wek
