/*
 * Checks how Source turns what is known about a recording into a concrete RenderModelType. Most
 * tests fill an AssetInfo by hand and pass it with a requested type; the last one goes through a
 * parsed camera file, whose asset overload has to reach the same answers. The result carries the
 * type, the lens offset and the stitching options, so a single call can change all three.
 * Adjustments are also logged, and a LogCapture opened at the start of a test gathers those lines
 * for checks at its end.
 */
#include "Source/source.h"

#include <gtest/gtest.h>

#include "Source/extra_info_asset.h"
#include "lens_offset/lens_offset.h"
#include "llog/testing/log_capture.h"
#include "trailer_fixture.h"

namespace olmrender {
namespace {

using namespace olmrender::testing;
using llog::testing::LogCapture;

// Parses to a two-lens model of lens type 41, and is also the text the fixture's camera trailer
// carries, as the last test compares the two.
const std::string kDual41 =
    "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113";
// The lens type is the last field, so the offset can agree with the asset's lens type or differ
// from it.
std::string Single(int lensType) {
  return "1_1480_1520_1520_0_0_0_3040_3040_" + std::to_string(lensType);
}

AssetInfo Original(int lensType, int lensCount, const std::string& offset) {
  AssetInfo info;
  info.isCameraOriginal = true;
  info.isVideo = true;
  info.lensType = lensType;
  info.lensCount = lensCount;
  // An empty argument leaves the offset unset, which is how the table's row without an offset is
  // made.
  if (!offset.empty()) info.offset = offset;
  return info;
}

struct TypeCase {
  const char* name;
  AssetInfo info;
  int sphere;  // resolved from SPHERE_AUTO (and AUTO)
  int plane;   // resolved from PLANE_AUTO
};

TEST(ResolveRenderModelTypeTest, AutoRequests) {
  AssetInfo morph = Original(41, 2, kDual41);
  morph.isMorph180Mode = true;
  AssetInfo photo34 = Original(34, 1, Single(34));
  photo34.isVideo = false;
  AssetInfo online34 = Original(34, 1, Single(34));
  online34.isGlidelockOnline = true;
  AssetInfo online41 = Original(41, 1, Single(30));
  // The asset says lens type 41 while its offset text is for 30.
  online41.isGlidelockOnline = true;
  AssetInfo flat30 = Original(30, 1, Single(30));
  flat30.isPlane = true;
  AssetInfo equi;
  equi.isEquirectangular = true;
  AssetInfo originalNoCount = Original(41, 0, kDual41);
  // Makes the count absent, which is a different case from a count of 0.
  originalNoCount.lensCount.reset();

  const TypeCase cases[] = {
      {"dual-lens original", Original(41, 2, kDual41), 2, 11},
      {"dual-lens original without offset", Original(41, 2, ""), 20, 20},
      {"180-degree mode", morph, 4, 13},
      {"lens 34 video", Original(34, 1, Single(34)), 4, 13},
      {"lens 34 photo", photo34, 20, 20},
      {"lens 34 glidelock online", online34, 20, 20},
      {"lens 41 glidelock online", online41, 20, 20},
      {"lens 30 flat", flat30, 20, 20},
      {"lens 30 not flat", Original(30, 1, Single(30)), 4, 13},
      {"three lenses", Original(41, 3, kDual41), 20, 20},
      {"original without lens count", originalNoCount, 20, 20},
      {"equirectangular", equi, 3, 12},
      {"nothing known", AssetInfo(), 20, 20},
  };
  for (const TypeCase& c : cases) {
    for (int request : {0, 1, 10}) {
      // Requests 0 and 1 share the sphere column and 10 uses the plane column. The dual-lens
      // original, for example, gives 2, 2 and 11. Where the result is 20, it is so for all three
      // requests.
      const RenderModelType result =
          Source::ResolveRenderModelType(c.info, RenderModelType(request));
      EXPECT_EQ(result.GetType(), request == 10 ? c.plane : c.sphere)
          << c.name << ", request " << request;
    }
  }
}

TEST(ResolveRenderModelTypeTest, OffsetsAndDownGrades) {
  const std::string v3 = cvn::LensOffset::DefaultOffset(41, 3);
  LogCapture log;

  // The version-1 text goes through the automatic-version setter.
  const RenderModelType dual = Source::ResolveRenderModelType(Original(41, 2, kDual41),
                                                              RenderModelType(RenderModelType::AUTO));
  ASSERT_NE(dual.GetFisheyeModel(), nullptr);
  EXPECT_EQ(dual.GetFisheyeModel()->lensType_, 41);
  // A version-1 text alone does not fill the version-3 offset.
  EXPECT_EQ(dual.GetOffsetV3(), "");

  AssetInfo withV3 = Original(41, 2, kDual41);
  withV3.offsetV3 = v3;
  const RenderModelType both = Source::ResolveRenderModelType(withV3, RenderModelType(1));
  EXPECT_EQ(both.GetOffsetV3(), v3);
  // When both versions are present, the plain getter also returns the version-3 text.
  EXPECT_EQ(both.GetOffset(), v3);

  // A requested type is kept, also for a flat file, unless it needs an
  // offset that is missing.
  AssetInfo flat;
  flat.offset = kDual41;
  EXPECT_EQ(Source::ResolveRenderModelType(flat, RenderModelType(2)).GetType(), 2);
  // Type 2 needs an offset and falls to 20 without one, while type 3 on the next line needs none
  // and is kept.
  EXPECT_EQ(Source::ResolveRenderModelType(AssetInfo(), RenderModelType(2)).GetType(), 20);
  EXPECT_EQ(Source::ResolveRenderModelType(AssetInfo(), RenderModelType(3)).GetType(), 3);
  // A text that is present but does not parse counts the same as a missing one.
  AssetInfo invalid = Original(41, 2, "2_1_2");
  EXPECT_EQ(Source::ResolveRenderModelType(invalid, RenderModelType(1)).GetType(), 20);
  EXPECT_EQ(Source::ResolveRenderModelType(Original(41, 3, kDual41), RenderModelType(1)).GetType(),
            20);

  // Dynamic stitching on one lens with a version-3 offset is switched off.
  AssetInfo single = Original(41, 1, Single(30));
  single.offsetV3 = v3;
  RenderModelType dynamic(RenderModelType::SPHERE_FISHEYE_DEWARP);
  dynamic.SetDynamicStitchType(3);
  // The asset has one lens, so the requested 3 becomes 0; the two-lens asset below keeps its 3.
  EXPECT_EQ(Source::ResolveRenderModelType(single, dynamic).GetDynamicStitchType(), 0);
  EXPECT_EQ(Source::ResolveRenderModelType(Original(41, 2, kDual41), dynamic).GetDynamicStitchType(),
            3);

  // The messages come from different cases above, so the log is read only after all of them have
  // run.
  const std::string text = log.Text();
  EXPECT_NE(text.find("asset does not contain an supported offset, down-grade to PLANE "
                      "fromSPHERE_STITCHING(offset: empty )"),
            std::string::npos);
  EXPECT_NE(text.find("lens count not expected: 3"), std::string::npos);
  EXPECT_NE(text.find("SingleLens Asset with not UNDEFINED is invalid. Change to UNDEFINED."),
            std::string::npos);
}

TEST(ResolveRenderModelTypeTest, CameraOptions) {
  LogCapture log;

  AssetInfo dart;
  dart.cameraName = "Corvana Dart";
  dart.planeRotationDegree = 90;
  // A rotation stored in the asset is used as it is: 90 although the request set none.
  EXPECT_EQ(Source::ResolveRenderModelType(dart, RenderModelType(1)).GetPlaneRotationDegree(), 90);
  dart.planeRotationDegree.reset();
  RenderModelType turned(RenderModelType::PLANE);
  turned.SetPlaneRotationDegree(180);
  // Without a stored rotation this camera name forces 0 over the requested 180. The copy below
  // differs only in its name and keeps 180.
  EXPECT_EQ(Source::ResolveRenderModelType(dart, turned).GetPlaneRotationDegree(), 0);
  AssetInfo dart2 = dart;
  dart2.cameraName = "Corvana Dart 2";  // the whole name must match
  EXPECT_EQ(Source::ResolveRenderModelType(dart2, turned).GetPlaneRotationDegree(), 180);

  AssetInfo soloR = Original(33, 2, kDual41);
  soloR.cameraName = "Corvana SoloR";
  soloR.batteryType = 2;
  // Battery type 2 on this camera sets a blend angle of 12 both on the result and inside its
  // fisheye model. With battery type 1 the angle stays negative.
  const RenderModelType vertical = Source::ResolveRenderModelType(soloR, RenderModelType(1));
  EXPECT_FLOAT_EQ(vertical.GetTemplateStitchBlendAngle(), 12.0f);
  EXPECT_TRUE(vertical.IsBulletTimeDynamicStitchOptimize());
  EXPECT_FALSE(vertical.IsStitchOptimize()) << "the blender's flag only, no fisheye-alpha map";
  ASSERT_NE(vertical.GetFisheyeModel(), nullptr);
  EXPECT_EQ(vertical.GetFisheyeModel()->blendAngle_, 12);
  soloR.batteryType = 1;
  EXPECT_LT(Source::ResolveRenderModelType(soloR, RenderModelType(1)).GetTemplateStitchBlendAngle(),
            0.0f);

  // Bullet time of lens type 41 with dynamic stitching turns the
  // optimisation on; of another lens type it is turned off.
  AssetInfo bullet41 = Original(41, 2, kDual41);
  bullet41.isBulletTime = true;
  RenderModelType dynamic(RenderModelType::SPHERE_STITCHING);
  dynamic.SetDynamicStitchType(3);
  // The request did not ask for the optimisation; lens type 41, bullet time and dynamic stitching
  // together turn it on. Without bullet time, two lines below, it stays off.
  EXPECT_TRUE(Source::ResolveRenderModelType(bullet41, dynamic).IsStitchOptimize());
  EXPECT_FALSE(Source::ResolveRenderModelType(bullet41, dynamic).IsBulletTimeDynamicStitchOptimize());
  EXPECT_FALSE(Source::ResolveRenderModelType(Original(41, 2, kDual41), dynamic).IsStitchOptimize());
  AssetInfo bullet19 = Original(19, 2, kDual41);
  bullet19.isBulletTime = true;
  RenderModelType optimized(RenderModelType::SPHERE_STITCHING);
  optimized.SetStitchOptimize(true);
  EXPECT_FALSE(Source::ResolveRenderModelType(bullet19, optimized).IsStitchOptimize());
  // A request that already has it on keeps it for lens type 41 even without dynamic stitching,
  // while the same request is cleared for lens type 19.
  EXPECT_TRUE(Source::ResolveRenderModelType(bullet41, optimized).IsStitchOptimize());
  // The blender's bullet-time flag is not the stitch optimisation these rules keep.
  RenderModelType blenderFlag(RenderModelType::SPHERE_STITCHING);
  blenderFlag.BulletTimeDynamicStitchOptimize(true);
  EXPECT_TRUE(Source::ResolveRenderModelType(bullet19, blenderFlag).IsBulletTimeDynamicStitchOptimize());

  RenderModelType fusion(RenderModelType::PLANE);
  fusion.ImageFusionEnable(true);
  fusion.ColorAdjustEnable(true);
  // Setting both flags only logs a message; neither is cleared, so choosing one is left to the
  // caller.
  const RenderModelType fused = Source::ResolveRenderModelType(AssetInfo(), fusion);
  EXPECT_TRUE(fused.IsImageFusionEnable() && fused.IsColorAdjustEnable());

  AssetInfo selfie;
  selfie.isVideoSelfie = true;
  const RenderModelType selfieType = Source::ResolveRenderModelType(selfie, RenderModelType(1));
  EXPECT_TRUE(selfieType.IsStitchPresetA());
  EXPECT_TRUE(selfieType.GetFisheyeObjectSwitch1());
  EXPECT_FALSE(selfieType.IsStitchPresetB());

  AssetInfo apex = Original(70, 2, kDual41);
  apex.cameraName = "Corvana Apex3";
  apex.isBulletTime = true;
  // Here the optimisation is on for lens type 70 without dynamic stitching, so the lens type 41
  // rule is not the only way to it. Preset B comes with it, preset C does not.
  const RenderModelType apexType = Source::ResolveRenderModelType(apex, RenderModelType(1));
  EXPECT_TRUE(apexType.IsStitchPresetB());
  EXPECT_TRUE(apexType.IsStitchOptimize());
  EXPECT_FALSE(apexType.IsBulletTimeDynamicStitchOptimize());
  EXPECT_FALSE(apexType.IsStitchPresetC());

  AssetInfo ember;
  ember.cameraName = "Corvana Ember";
  // The camera name alone selects preset C; no offset or lens data is set.
  EXPECT_TRUE(Source::ResolveRenderModelType(ember, RenderModelType(1)).IsStitchPresetC());

  const std::string text = log.Text();
  for (const char* line :
       {"RenderModelType::BulletTimeDynamicStitchOptimize MUST with DynamicStitch.",
        "RenderModelType::BulletTimeDynamicStitchOptimize can only be set with SOLOXS BulletTime "
        "Video.",
        "NOTE:BulletTimeDynamicStitch is be reset to false!!!",
        "Asset is SOLOXS BulletTime Video, RenderModelType::BulletTimeDynamicStitchOptimize(true) "
        "is suggested.",
        "NOTE:BulletTimeDynamicStitch is be seted to true!!!",
        "Both ImageFusionEnable and ColorAdjustEnable cannot be true. A Binary Choice"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(ResolveRenderModelTypeTest, FromACameraFile) {
  const std::string path = TestPath("camera.mp4");
  ASSERT_TRUE(AppendTrailer(path, CameraTrailer()));
  ExtraInfoAsset asset(path, kNoNetworkId);
  ASSERT_TRUE(asset.Parse(MetadataOption::ExtraInfo));
  const RenderModelType sphere = Source::ResolveRenderModelType(&asset, RenderModelType(0));
  EXPECT_EQ(sphere.GetType(), RenderModelType::SPHERE_STITCHING);
  ASSERT_NE(sphere.GetFisheyeModel(), nullptr);
  EXPECT_EQ(sphere.GetFisheyeModel()->lensType_, 41);
  EXPECT_EQ(sphere.GetFisheyeModel()->lenses_.size(), 2u);
  // Default convert states leave the trailer's offset text unchanged.
  EXPECT_EQ(Source::ResolveRenderOffset(&asset, OffsetConvertStates()), kDual41);

  // The same trailer without its offset: down-graded to a flat picture.
  TrailerContents bare = CameraTrailer();
  // Only the offset is removed, so the change from a stitched type to 20 comes from that value
  // alone.
  bare.values.erase("offset");
  const std::string barePath = TestPath("bare.mp4");
  ASSERT_TRUE(AppendTrailer(barePath, bare));
  ExtraInfoAsset bareAsset(barePath, kNoNetworkId);
  ASSERT_TRUE(bareAsset.Parse(MetadataOption::ExtraInfo));
  EXPECT_EQ(Source::ResolveRenderModelType(&bareAsset, RenderModelType(0)).GetType(), 20);

  // An asset that does not parse answers nothing: AUTO gives PLANE, a
  // concrete type without an offset need stays.
  ExtraInfoAsset missing(TestPath("missing.mp4"), kNoNetworkId);
  EXPECT_EQ(Source::ResolveRenderModelType(&missing, RenderModelType(1)).GetType(), 20);
  // Type 12 is kept because, like type 3 above, it can be drawn without an offset.
  EXPECT_EQ(Source::ResolveRenderModelType(&missing, RenderModelType(12)).GetType(), 12);
  EXPECT_EQ(Source::ResolveRenderOffset(&missing, OffsetConvertStates()), "");
}

}  // namespace
}  // namespace olmrender
