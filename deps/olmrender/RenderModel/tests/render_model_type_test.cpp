/*
 * Checks the fisheye lens models and the render model type that holds them. A lens model maps
 * directions on the sphere to positions in the picture, a fisheye model groups lenses and writes
 * them as an underscore-separated text, and a render model type builds its fisheye model from such
 * an offset text. The tests follow an offset through its setters and getters, including the
 * preference for version 3 and the inputs that must leave the type unchanged. The last tests read
 * the log record of PrintInfo and the value on which it ends the process.
 */
#include "RenderModel/render_model_type.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "Util/offset_util.h"
#include "llog/testing/log_capture.h"
#include "lens_offset/lens_offset.h"

namespace olmrender {
namespace {

// Legacy texts: lens type 41 (lens version 12) and lens type 13.
const std::string kLegacy41 =
    "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113";
// The last number holds the lens type in its low eight bits and the lens version above them: 3113
// is (12 << 8) | 41, while a plain 13 has version 0.
const std::string kLegacy13 = "2_1480_1520_1520_0_0_180_1480_4560_1520_0_0_0_6080_3040_13";

TEST(FisheyeModelTest, ImageModelFromLensValues) {
  // The arguments are the lens type, five polynomial coefficients from the constant term upwards,
  // and the field of view in degrees. The norm is the polynomial at half the field of view, so 2
  // degrees and the linear coefficient 1 give 1.
  const FisheyeImageModel unit(41, 0, 1, 0, 0, 0, 2);
  EXPECT_FLOAT_EQ(unit.distortionNorm_, 1.0f);
  EXPECT_EQ(unit.lensType_, 41);
  EXPECT_EQ(unit.width_, 0);
  EXPECT_EQ(unit.radius_, 0.0f);
  // h = 100: 0.5 + 0.02 h + 1e-4 h^2 + 1e-6 h^3 + 1e-8 h^4 = 5.5
  const FisheyeImageModel poly(13, 0.5f, 0.02f, 1e-4f, 1e-6f, 1e-8f, 200);
  EXPECT_NEAR(poly.distortionNorm_, 5.5f, 1e-5f);
}

TEST(FisheyeModelTest, TypeWordAndText) {
  FisheyeImageModel lens(41, 0, 1, 0, 0, 0, 200);
  lens.radius_ = 960;
  lens.centerX_ = 960;
  lens.centerY_ = 960;
  lens.width_ = 1920;
  lens.height_ = 1920;
  // The third argument is the packed type word: (1 << 8) | 41 is 297, which splits into version 1
  // and type 41 and comes back as the last number of the text.
  const FisheyeModel model({lens}, 18, (1 << 8) | 41);
  EXPECT_EQ(model.lensType_, 41);
  EXPECT_EQ(model.lensVersion_, 1);
  EXPECT_EQ(model.blendAngle_, 18);
  EXPECT_FALSE(model.optimizeBottomBlend_);
  EXPECT_EQ(model.ToString(), "1_960.000_960.000_960.000_0.000_0.000_0.000_1920_1920_297");
  // Without lenses the text is empty and does not carry a count of 0.
  EXPECT_EQ(FisheyeModel().ToString(), "");
}

namespace {

// With a half field of view of 100 degrees and a radius of 900, one degree covers 9 pixels. The
// centre differs in x and y, so a projection that mixed up the two axes would show.
FisheyeImageModel Lens200() {
  FisheyeImageModel lens(41, 0, 1, 0, 0, 0, 200);  // radius linear in the angle
  lens.radius_ = 900;
  lens.centerX_ = 960;
  lens.centerY_ = 940;
  lens.width_ = 1920;
  lens.height_ = 1920;
  return lens;
}

}  // namespace

// Comparisons with NaN are false, so a plain test for "angle above the limit" would let these
// inputs through. The projection must report them as outside and still write both outputs.
TEST(FisheyeModelTest, ADirectionOrMarginThatIsNoNumberIsOutsideTheFieldOfView) {
  const FisheyeImageModel lens = Lens200();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    float x, y, z, margin;
  } cases[] = {
      {"x not a number", nan, 0, 1, 5},
      {"z not a number", 0, 0, nan, 5},
      {"margin not a number", 0, 0, 1, nan},
  };
  for (const auto& c : cases) {
    // The start value -1 differs from the expected 0, so the checks prove that the refused call
    // wrote its outputs.
    float u = -1, v = -1;
    EXPECT_FALSE(lens.SpherePosToImagePosInFov(c.x, c.y, c.z, c.margin, &u, &v)) << c.what;
    EXPECT_EQ(u, 0.0f) << c.what;
    EXPECT_EQ(v, 0.0f) << c.what;
  }
}

TEST(FisheyeModelTest, ProjectionOrientationAndEquality) {
  const FisheyeImageModel lens = Lens200();
  float u = -1, v = -1;
  // The positive z axis is the optical axis and lands on the lens centre. The results are
  // fractions of the picture size, not pixels.
  lens.SpherePosToImagePos(0, 0, 1, &u, &v);
  EXPECT_FLOAT_EQ(u, 960.0f / 1920);
  EXPECT_FLOAT_EQ(v, 940.0f / 1920);
  // 120 degrees from the axis on a 200-degree lens projects as 100 degrees.
  const float a = 120 * 0.017453292f;
  float clampedU = 0;
  // The v output may be null when just u is wanted.
  lens.SpherePosToImagePos(std::sin(a), 0, std::cos(a), &clampedU, nullptr);
  // At the clamped 100 degrees the point lies one full radius from the centre: (960 + 900) / 1920
  // = 0.96875.
  EXPECT_NEAR(clampedU, (960.0f + 900.0f) / 1920, 1e-5f);
  // The margin is in degrees on top of the half field of view: 120 lies outside 100 + 5 but inside
  // 100 + 25. Even when accepted, the position is the one clamped to 100 degrees.
  EXPECT_FALSE(lens.SpherePosToImagePosInFov(std::sin(a), 0, std::cos(a), 5, &u, &v));
  EXPECT_EQ(u, 0.0f);
  EXPECT_EQ(v, 0.0f);
  EXPECT_TRUE(lens.SpherePosToImagePosInFov(std::sin(a), 0, std::cos(a), 25, &u, &v));
  EXPECT_FLOAT_EQ(u, clampedU);
  // This function does not clamp: 120 degrees give 900 * 1.2 = 1080 pixels, beyond the lens
  // radius.
  EXPECT_FLOAT_EQ(lens.ImageRadiusOfAngle(120), 900.0f * 1.2f);
  // Yaw, pitch and roll 0: a quarter turn about y.
  const glm::vec4 x = lens.RotateMatrix() * glm::vec4(1, 0, 0, 0);
  EXPECT_NEAR(x.z, -1.0f, 1e-6f);
  const glm::vec4 swapped = FisheyeImageModel::AxisSwapMatrix() * glm::vec4(0, 0, 1, 0);
  EXPECT_NEAR(swapped.x, 1.0f, 1e-6f);

  FisheyeImageModel other = Lens200();
  // Equality leaves the distortion coefficients out, while a shift of the centre by 0.01 pixel
  // already counts as a difference.
  other.distortion_[2] = 0.5f;
  EXPECT_TRUE(FisheyeModel({lens}).IsEqual(FisheyeModel({other})));
  other.centerX_ += 0.01f;
  EXPECT_FALSE(FisheyeModel({lens}).IsEqual(FisheyeModel({other})));
  // The right image needs a second lens, and this model has one, so the lookup throws instead of
  // projecting.
  EXPECT_THROW(FisheyeModel({lens}).SpherePosToRightImagePos(0, 0, 1, &u, &v), std::out_of_range);
}

TEST(RenderModelTypeTest, CategoriesSameModelAndFacing) {
  EXPECT_EQ(RenderModelType(2).GetCategory(), 1);
  EXPECT_EQ(RenderModelType(13).GetCategory(), 2);
  EXPECT_EQ(RenderModelType(20).GetCategory(), 3);
  EXPECT_EQ(RenderModelType(14).GetCategory(), RenderModelType::kNoCategory);
  // The unknown code 7 ends the process, unlike the unnamed 14, which returns kNoCategory. The
  // death test runs the call in a child process, so the checks below still run.
  EXPECT_DEATH(RenderModelType(7).GetCategory(), "GetCategory with an unsupport type orwith an auto type: Unknown: 7");

  RenderModelType a(20), b(20);
  EXPECT_TRUE(a.IsSameModel(b));
  // Asynchronous stitching does not take part in the comparison, but the number of sphere slices
  // does.
  b.SetAsyncStitch(true);
  EXPECT_TRUE(a.IsSameModel(b));
  b.SetSphereSlices(64);
  EXPECT_FALSE(a.IsSameModel(b));
  // A stitching type without an offset is not the same model even as itself, so callers must not
  // rely on the comparison being reflexive.
  const RenderModelType stitching(RenderModelType::SPHERE_STITCHING);
  EXPECT_FALSE(stitching.IsSameModel(stitching));

  // Type 20 needs no offset and accepts an empty one, whereas 4 refuses it. The same two-lens text
  // suits 2 and 14 but not 15.
  EXPECT_TRUE(RenderModelType::IsOffsetCompatible(20, ""));
  EXPECT_FALSE(RenderModelType::IsOffsetCompatible(4, ""));
  EXPECT_TRUE(RenderModelType::IsOffsetCompatible(2, kLegacy41));
  EXPECT_TRUE(RenderModelType::IsOffsetCompatible(14, kLegacy41));
  EXPECT_FALSE(RenderModelType::IsOffsetCompatible(15, kLegacy41));

  RenderModelType layout(20);
  // Layout 2 becomes 0 for the second stream as long as no layout of its own is set; layout 1 is
  // passed on unchanged.
  layout.SetImageLayout(2);
  EXPECT_EQ(layout.GetSecStreamImageLayout(), ImageLayout(0));
  layout.SetImageLayout(1);
  EXPECT_EQ(layout.GetSecStreamImageLayout(), ImageLayout(1));

  EXPECT_EQ(RenderModelType(20).GetDefaultFacing(), 0);
  const glm::vec4 turned = RenderModelType::DefaultFacingToMatrix(1) * glm::vec4(1, 0, 0, 0);
  EXPECT_NEAR(turned.x, -1.0f, 1e-6f);
  EXPECT_EQ(RenderModelType::DefaultFacingToMatrix(0), glm::mat4(1.0f));
  EXPECT_TRUE(RenderModelType(20).GetFisheyeObjectSwitch2());
  EXPECT_EQ(RenderModelType(20).GetStitchModeOfDIS(), 1);
}

TEST(RenderModelTypeTest, NamesAndOffsetTypes) {
  const struct {
    int type;
    const char* name;
    bool requiresOffset;
  } cases[] = {
      {0, "AUTO", false},
      {1, "SPHERE_AUTO", false},
      {2, "SPHERE_STITCHING", true},
      {3, "SPHERE_EQUIRECTANGULAR", false},
      {4, "SPHERE_FISHEYE_DEWARP", true},
      {10, "PLANE_AUTO", false},
      {11, "PLANE_STITCHING", true},
      {12, "PLANE_EQUIRECTANGULAR", false},
      {13, "PLANE_FISHEYE_DEWARP", true},
      {20, "PLANE", false},
      {7, "Unknown: 7", false},
      {15, "Unknown: 15", false},
      {21, "Unknown: 21", false},
  };
  for (const auto& c : cases) {
    const RenderModelType t(c.type);
    EXPECT_EQ(RenderModelType::TypeName(c.type), c.name);
    EXPECT_EQ(t.RequireOffset(), c.requiresOffset) << c.type;
    // Types that require an offset append it to their name and write "empty" when none is set; the
    // others print the bare name.
    EXPECT_EQ(t.ToString(), c.requiresOffset ? std::string(c.name) + "(offset: empty )" : c.name);
  }
}

TEST(RenderModelTypeTest, Defaults) {
  const RenderModelType t(RenderModelType::PLANE);
  EXPECT_EQ(t.GetImageLayout(), 0);
  EXPECT_EQ(t.GetDynamicStitchType(), 0);
  // A negative angle stands for "not set" and leaves the blend angle of a lens configuration in
  // force.
  EXPECT_EQ(t.GetTemplateStitchBlendAngle(), -1.0f);
  EXPECT_NEAR(t.GetMaxVerticalAngle(), 1.0471976f, 1e-7f);
  EXPECT_TRUE(t.IsPreferOffsetV3());
  EXPECT_EQ(t.GetFisheyeModel(), nullptr);
  EXPECT_EQ(t.GetOffset(), "");
  EXPECT_FALSE(t.IsStitchPresetA() || t.IsStitchPresetB() || t.IsStitchPresetC() ||
               t.GetFisheyeObjectSwitch1());
}

TEST(RenderModelTypeTest, SettingOffsets) {
  const std::string v3 = cvn::LensOffset::DefaultOffset(41, 3);
  ASSERT_EQ(OffsetUtil::GetOffsetVersion(v3), 3);

  RenderModelType t(RenderModelType::SPHERE_STITCHING);
  // The version-3 text is stored as given and also parsed into a fisheye model, so both forms
  // exist side by side.
  t.SetOffset(v3, 3);
  EXPECT_EQ(t.GetOffsetV3(), v3);
  ASSERT_NE(t.GetFisheyeModel(), nullptr);
  EXPECT_EQ(t.GetFisheyeModel()->lensType_, 41);
  EXPECT_EQ(t.GetOffset(), v3);
  // Without the preference for version 3, GetOffset returns the text of the model instead of the
  // stored version-3 text, which stays available for switching back.
  t.SetPreferOffsetV3(false);
  EXPECT_EQ(t.GetOffset(), t.GetFisheyeModel()->ToString());
  EXPECT_EQ(t.GetOffsetV1(), t.GetFisheyeModel()->ToString());
  EXPECT_EQ(t.ToString(), "SPHERE_STITCHING(offset: " + t.GetFisheyeModel()->ToString() + " )");
  t.SetPreferOffsetV3(true);

  // A wrong version, an invalid text and one without a lens configuration
  // change nothing.
  const auto model = t.GetFisheyeModel();
  // The model is compared by pointer below, so even a rebuild with equal values would be noticed.
  t.SetOffset(v3, 2);
  t.SetOffset(kLegacy41, 3);
  t.SetOffset("2_1_2", 1);
  t.SetOffset("2_1480_1520_1520_0_0_180_1480_4560_1520_0_0_0_6080_3040_99", 1);
  EXPECT_EQ(t.GetFisheyeModel(), model);
  EXPECT_EQ(t.GetOffsetV3(), v3);
  EXPECT_EQ(t.GetOffsetV2(), "");

  // A version-1 text replaces the model only; the empty text drops it.
  t.SetOffset(kLegacy13, 1);
  EXPECT_EQ(t.GetFisheyeModel()->lensType_, 13);
  EXPECT_EQ(t.GetOffsetV3(), v3);
  // The empty text clears the stored version-3 text too; otherwise GetOffset would still return
  // it, because the preference is on again.
  t.SetOffsetAutoVersion("");
  EXPECT_EQ(t.GetFisheyeModel(), nullptr);
  EXPECT_EQ(t.GetOffset(), "");

  t.SetOffsetAutoVersion(kLegacy41);
  ASSERT_NE(t.GetFisheyeModel(), nullptr);
  // The legacy text is recognised as an older version, so the version-3 slot stays empty and
  // GetOffset falls back to the model's text despite the preference.
  EXPECT_EQ(t.GetOffsetV3(), "");
  EXPECT_EQ(t.GetOffset(), t.GetFisheyeModel()->ToString());
  t.SetOffsetAutoVersion(v3);
  EXPECT_EQ(t.GetOffset(), v3);
}

TEST(RenderModelTypeTest, TemplateBlendAngleReachesTheModel) {
  RenderModelType t(RenderModelType::SPHERE_STITCHING);
  // Set before the offset, the angle is kept and applied when the model is built. The model stores
  // whole degrees, so 12.7 becomes 12.
  t.SetTemplateStitchBlendAngle(12.7f);
  t.SetOffsetV1(kLegacy13);
  ASSERT_NE(t.GetFisheyeModel(), nullptr);
  EXPECT_EQ(t.GetFisheyeModel()->blendAngle_, 12);
  // A negative angle does not touch the existing model, while the 5 below reaches it at once
  // without a new offset.
  t.SetTemplateStitchBlendAngle(-1.0f);
  EXPECT_EQ(t.GetFisheyeModel()->blendAngle_, 12);
  t.SetTemplateStitchBlendAngle(5.0f);
  EXPECT_EQ(t.GetFisheyeModel()->blendAngle_, 5);

  RenderModelType plain(RenderModelType::SPHERE_STITCHING);
  plain.SetOffsetV1(kLegacy13);
  EXPECT_EQ(plain.GetFisheyeModel()->blendAngle_, 20);  // the lens configuration's

  // Copies share the model.
  const RenderModelType copy = t;
  EXPECT_EQ(copy.GetFisheyeModel(), t.GetFisheyeModel());
}

// The stitching block of the log record appears for a dynamic stitch type,
// with the optical-flow type by name; a point-of-view type warns first.
TEST(RenderModelTypeTest, PrintInfoWritesTheStitchingSettings) {
  struct Case {
    int32_t stitchType, povMode, flowType;
    bool versionOne;
    std::vector<std::string> present, absent;
    // These two have defaults and stand last so that most rows can leave them out.
    bool stitchOptimize = false, bulletTimeFlag = false;
  };
  // The expected parts repeat the spelling of the log text exactly, since they are searched as
  // substrings. The row without a version-1 offset shows that the stitching block also appears at
  // stitch type 0 when the version is -1.
  const Case cases[] = {
      // The stitch optimisation is shown with its occlusion rate; the
      // blender's bullet-time flag is not shown.
      {3, 0, 0, true, {"sititch optimize:true", "occlustion rate:0.25"}, {}, true, false},
      {3, 0, 0, true, {"sititch optimize:false"}, {"occlustion rate"}, false, true},
      {0, 0, 0, true, {"\n type:20,", "useExternalMap_:NO", ", version: 1"}, {"dynamic stitch blend angle"}},
      {0, 0, 0, false, {"Offse using: , version: -1", "dynamic stitch blend angle"}, {}},
      {3, 0, 1, true,
       {"dynamicStitch Type:3", "dynamic stitch blend angle: 6 degree", "optical flow type: DISFLOW"},
       {}},
      {3, 1, 0, true,
       {"DynamicStitch is enable, But POV mode is enable too. DynamicStitch will be ignored.",
        "optical flow type: DYNAMICSTITCH"},
       {}},
  };
  for (const Case& c : cases) {
    RenderModelType type(RenderModelType::PLANE);
    if (c.versionOne) type.SetOffsetV1(kLegacy13);
    type.SetDynamicStitchType(c.stitchType);
    type.SetPovMode(c.povMode);
    type.SetOpticalFlowType(c.flowType);
    type.SetStitchOptimize(c.stitchOptimize);
    type.BulletTimeDynamicStitchOptimize(c.bulletTimeFlag);
    type.SetOcclusionRate(0.25f);
    // Capturing starts after the setters, so the text searched below comes from PrintInfo alone.
    llog::testing::LogCapture log;
    type.PrintInfo();
    const std::string text = log.Text();
    for (const std::string& part : c.present) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    for (const std::string& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
  }
}

// The stitcher takes only the two optical-flow algorithms: printing another
// value is a broken contract and ends the process.
TEST(RenderModelTypeDeathTest, PrintInfoRefusesAnUnknownOpticalFlowType) {
  RenderModelType type(RenderModelType::PLANE);
  // Stitch type 3 brings in the stitching block, where the flow type is turned into a name. Values
  // 0 and 1 have names, so 2 is the first one refused.
  type.SetDynamicStitchType(3);
  type.SetOpticalFlowType(2);
  EXPECT_DEATH(type.PrintInfo(), "OpticalFlowType not support 2");
}

}  // namespace
}  // namespace olmrender
