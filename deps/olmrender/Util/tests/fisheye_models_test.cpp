/*
 * Checks how offset texts become fisheye models and how those models are wrapped into render model
 * types. The basic builder is compared with the offset parser and the lens type's default
 * distortion. The configured builder is then checked for the blending and flip settings it adds to
 * the same text. Texts that cannot be used must give null from both builders, and the preset
 * functions must put each argument into its own field.
 */
#include "Util/fisheye_models.h"

#include <gtest/gtest.h>

#include "Util/lens_defaults.h"
#include "Util/render_model_presets.h"
#include "lens_offset/lens_offset.h"

namespace olmrender {
namespace {

// Two lenses, then radius, centre x, centre y and three rotation values for each, then the
// picture's width and height and the lens code. The second lens has radius 1470 and centre x 4560,
// which is 3040 + 1520, in the right half.
const std::string kLegacy13 = "2_1480_1520_1520_10_20_180_1470_4560_1510_0_0_0_6080_3040_13";

TEST(FisheyeModelsTest, BasicModelFromALegacyOffset) {
  const auto model = CreateBasicFisheyeModelFromOffset(kLegacy13);
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->lenses_.size(), 2u);
  EXPECT_EQ(model->lensType_, 13);
  EXPECT_EQ(model->lensVersion_, 0);
  EXPECT_EQ(model->blendAngle_, 0);
  EXPECT_FALSE(model->optimizeBottomBlend_);
  EXPECT_FALSE(model->horizontalFlipLeft_);
  // The text has no distortion values, so the model has to take them from the defaults of its lens
  // type.
  const std::vector<double> k = GetDefaultDistortionByLensType(13);
  cvn::LensOffset parsed;
  parsed.Parse(kLegacy13);
  for (int i = 0; i < 2; ++i) {
    const FisheyeImageModel& lens = model->lenses_[i];
    EXPECT_EQ(lens.lensType_, 13);
    EXPECT_FLOAT_EQ(lens.fov_, 210.0f);
    for (int j = 0; j < 5; ++j) EXPECT_FLOAT_EQ(lens.distortion_[j], static_cast<float>(k[j]));
    EXPECT_EQ(lens.width_, 6080);
    EXPECT_EQ(lens.height_, 3040);
    float cx = 0, cy = 0, r = 0, x = 0, y = 0, z = 0;
    ASSERT_TRUE(parsed.GetFisheyeCircle(cx, cy, r, i));
    parsed.GetRotation(x, y, z, i);
    // Exact equality, unlike the distortion above: the parser's floats must arrive in the model
    // unchanged.
    EXPECT_EQ(lens.centerX_, cx);
    EXPECT_EQ(lens.centerY_, cy);
    EXPECT_EQ(lens.radius_, r);
    EXPECT_EQ(lens.roll_, x);
    EXPECT_EQ(lens.pitch_, y);
    EXPECT_EQ(lens.yaw_, z);
  }
  // Literal numbers from the text, since a parser mistake would show up alike on both sides of the
  // comparisons in the loop.
  EXPECT_FLOAT_EQ(model->lenses_[1].centerX_, 4560.0f);
  EXPECT_FLOAT_EQ(model->lenses_[1].radius_, 1470.0f);
}

// The text is the one used for the basic model, so the blend angle going from 0 to 20 and the two
// flags turning true come from the configuration alone.
TEST(FisheyeModelsTest, ConfiguredModel) {
  const auto model = CreateFisheyeModelFromOffset(kLegacy13);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->blendAngle_, 20);
  EXPECT_TRUE(model->optimizeBottomBlend_);
  EXPECT_TRUE(model->horizontalFlipLeft_);

  // A version-3 text gives the same kind of model.
  const std::string v3 = cvn::LensOffset::DefaultOffset(41, 3);
  const auto x2 = CreateFisheyeModelFromOffset(v3);
  ASSERT_NE(x2, nullptr);
  EXPECT_EQ(x2->lensType_, 41);
  EXPECT_EQ(x2->blendAngle_, 18);

  // Lens type 32 with lens version 2 has no configuration: the basic model stays.
  const auto morph =
      CreateFisheyeModelFromOffset("2_1480_1520_1520_0_0_180_1480_4560_1520_0_0_0_6080_3040_544");
  // The last field, 544, is 2 * 256 + 32: version 2 and type 32. A missing configuration must not
  // turn a readable offset into null.
  ASSERT_NE(morph, nullptr);
  EXPECT_EQ(morph->lensType_, 32);
  EXPECT_EQ(morph->lensVersion_, 2);
  EXPECT_EQ(morph->blendAngle_, 0);
}

TEST(FisheyeModelsTest, NoModelForUnusableOffsets) {
  // In turn: empty, not an offset at all, an offset with zero lenses, and one cut short inside its
  // first lens.
  for (const std::string& text : {std::string(), std::string("junk"), std::string("0_6080_3040_13"),
                                  std::string("2_1_2")}) {
    EXPECT_EQ(CreateBasicFisheyeModelFromOffset(text), nullptr) << text;
    EXPECT_EQ(CreateFisheyeModelFromOffset(text), nullptr) << text;
  }
}

TEST(RenderModelPresetsTest, FieldsFromArguments) {
  const auto model = CreateFisheyeModelFromOffset(kLegacy13);
  const RenderModelType sphere = MakeSphereStitchingType(model, true, 2, 3);
  // The numeric type codes are pinned here and below, so renumbering one fails this test.
  EXPECT_EQ(sphere.GetType(), 2);
  // Compares pointers: the type refers to the same model object, not to a copy of it.
  EXPECT_EQ(sphere.GetFisheyeModel(), model);
  EXPECT_TRUE(sphere.IsDynamicVertex());
  EXPECT_EQ(sphere.GetImageLayout(), 2);
  EXPECT_EQ(sphere.GetContentModel(), 3);

  const RenderModelType plane = MakePlaneStitchingType(model, false, 1, 2);
  EXPECT_EQ(plane.GetType(), 11);
  EXPECT_FALSE(plane.IsDynamicVertex());
  EXPECT_EQ(plane.GetImageLayout(), 1);

  const RenderModelType dewarp = MakeSphereFisheyeDewarpType(model, 1, true, 0, 1);
  EXPECT_EQ(dewarp.GetType(), 4);
  EXPECT_EQ(dewarp.GetFisheyeIndex(), 1);
  // The last three arguments are all different, 4, 3 and 2, so swapping any two of them would show
  // in the getters.
  const RenderModelType flatDewarp = MakePlaneFisheyeDewarpType(model, 1, false, 4, 3, 2);
  EXPECT_EQ(flatDewarp.GetType(), 13);
  EXPECT_EQ(flatDewarp.GetFisheyeIndex(), 1);
  EXPECT_EQ(flatDewarp.GetOutputEquiType(), 4);
  EXPECT_EQ(flatDewarp.GetImageLayout(), 3);
  EXPECT_EQ(flatDewarp.GetContentModel(), 2);

  const RenderModelType equi = MakeSphereEquirectangularType(5, 1, 2);
  EXPECT_EQ(equi.GetType(), 3);
  EXPECT_EQ(equi.GetInputEquiType(), 5);
  // An equirectangular source involves no lenses, so the model stays null.
  EXPECT_EQ(equi.GetFisheyeModel(), nullptr);
  EXPECT_EQ(MakePlaneEquirectangularType(6, 0, 0).GetType(), 12);
  EXPECT_EQ(MakePlaneEquirectangularType(6, 0, 0).GetInputEquiType(), 6);

  const RenderModelType mercator = MakeModelTypeCode15(0.5f, 2, 4, 1);
  EXPECT_EQ(mercator.GetType(), 15);
  EXPECT_FLOAT_EQ(mercator.GetMaxVerticalAngle(), 0.5f);
  EXPECT_EQ(mercator.GetInputEquiType(), 2);
  EXPECT_EQ(mercator.GetImageLayout(), 4);
  // Every other field keeps its default.
  EXPECT_EQ(mercator.GetDynamicStitchType(), 0);
  EXPECT_EQ(mercator.GetTemplateStitchBlendAngle(), -1.0f);
}

}  // namespace
}  // namespace olmrender
