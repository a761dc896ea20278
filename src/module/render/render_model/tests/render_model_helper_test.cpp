// The render-model description of a file's metadata and the model made from
// it: the type by footage kind, camera and speed, the stitching switches,
// the model of each category, and no model (no abort) where no object
// draws the type.
#include "render/render_model/render_model_helper.h"

#include <gtest/gtest.h>

#include "RenderModel/plane_render_model.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "RenderModel/sphere_render_model.h"

namespace repair {
namespace {

using olmrender::RenderModelType;

// Metadata with the fields the helper reads.
class FakeMeta : public BaseMetaData {
 public:
  // Two layouts that are easy to mix up: kind is what GetImageLayout returns and picks the type,
  // while layout is what GetRenderImageLayout returns and is only copied into the result.
  FakeMeta(int kind, olmrender::CameraName camera, bool slow, uint8_t layout = 0)
      : BaseMetaData("fake.mp4"), kind_(kind), camera_(camera), slow_(slow), layout_(layout) {}
  void Init() override {}
  int GetImageLayout() const override { return kind_; }
  olmrender::CameraName GetCameraModel() const override { return camera_; }
  bool IsSlowMotion() const override { return slow_; }
  uint8_t GetRenderImageLayout() const override { return layout_; }
  // Without asset info the type is not refined, so the tests see the result of kind, camera and
  // speed alone.
  std::shared_ptr<olmrender::AssetInfo> GetAssetInfo() const override { return nullptr; }

 private:
  int kind_;
  olmrender::CameraName camera_;
  bool slow_;
  uint8_t layout_;
};

// Kinds 3 and 5 appear with and without the condition that moves them: a slow Dart turns kind 3
// from type 4 into 20, and a slow SOLO X2 turns kind 5 into 4 where a slow Dart keeps 20. The two
// kind 2 rows differ only in the camera, which decides the dynamic vertex switch.
TEST(RenderModelHelper, TypesBySwitchesAndKind) {
  const struct {
    const char* what;
    int kind;
    olmrender::CameraName camera;
    bool slow;
    int type;
    bool dynamicVertex;
  } cases[] = {
      {"dual-lens SOLO", 2, olmrender::kCameraNameSolo, false, 11, false},
      {"dual-lens X2", 2, olmrender::kCameraNameSoloX2, false, 11, true},
      {"fisheye Dart slow", 3, olmrender::kCameraNameDart, true, 20, false},
      {"fisheye Dart", 3, olmrender::kCameraNameDart, false, 4, false},
      {"equirectangular", 4, olmrender::kCameraNameSoloX2, false, 12, false},
      {"flat slow, not Dart", 5, olmrender::kCameraNameSoloX2, true, 4, false},
      {"flat slow Dart", 5, olmrender::kCameraNameDart, true, 20, false},
      {"selfie", 6, olmrender::kCameraNameSoloX2, false, 2, true},
      {"no asset", 0, olmrender::CameraName(), false, 20, false},
  };
  for (const auto& c : cases) {
    const auto meta = std::make_shared<FakeMeta>(c.kind, c.camera, c.slow);
    const RenderModelType type = RenderModelHelper::BuildRenderModelOption(meta, false);
    EXPECT_EQ(type.GetType(), c.type) << c.what;
    EXPECT_EQ(type.GetContentModel(), 11) << c.what;
    EXPECT_EQ(type.IsDynamicVertex(), c.dynamicVertex) << c.what;
    // Types 2 and 11 get the stitching switches. The others must keep the defaults of a new type,
    // 0 and false.
    const bool stitching = c.type == 2 || c.type == 11;
    EXPECT_EQ(type.GetDynamicStitchType(), stitching ? 2 : 0) << c.what;
    EXPECT_EQ(type.IsImageFusionEnable(), stitching) << c.what;
    EXPECT_EQ(type.GetOpticalFlowType(), stitching ? 1 : 0) << c.what;
    EXPECT_FALSE(type.IsUseExteranlMapWhileDynamicStitch()) << c.what;
    // Asking for the external map has an effect on stitching types only; for a flat or dewarped
    // type the request is dropped.
    EXPECT_EQ(RenderModelHelper::BuildRenderModelOption(meta, true).IsUseExteranlMapWhileDynamicStitch(), stitching)
        << c.what;
  }
  // Without metadata the external map request is harmless too: the result is a plane, still with
  // the content model set.
  const RenderModelType none = RenderModelHelper::BuildRenderModelOption(nullptr, true);
  EXPECT_EQ(none.GetType(), 20);
  EXPECT_EQ(none.GetContentModel(), 11);
  // The kind and the render layout are both 2 here, but the expected value comes from the fourth
  // argument.
  EXPECT_EQ(RenderModelHelper::BuildRenderModelOption(std::make_shared<FakeMeta>(2, olmrender::kCameraNameSoloX2, false, 2),
                                                      false)
                .GetImageLayout(),
            2);
}

// The model of each category; the lens kinds only where their offset
// describes the lenses, and no model (no abort) for types without category.
TEST(RenderModelHelper, EachCategoryItsModelAndNoModelWithoutLenses) {
  // Two back-to-back lenses of a 512 x 256 frame.
  const std::string twoLenses =
      "2_120.000_128.000_128.000_0.000_0.000_180.000_120.000_384.000_128.000_0.000_0.000_0.000_512_256_19";
  // Gives a type the offset text that describes its lenses, which is what CanDraw needs for the
  // lens kinds.
  const auto withLenses = [&](int code) {
    RenderModelType type(code);
    type.SetOffsetAutoVersion(twoLenses);
    return type;
  };
  EXPECT_NE(std::dynamic_pointer_cast<olmrender::PlaneRenderModel>(
                RenderModelHelper::CreateRenderModel(RenderModelType(RenderModelType::AUTO))),
            nullptr);
  // Flat types return their plane model before the lens checks, so they need no offset.
  EXPECT_NE(RenderModelHelper::CreateRenderModel(RenderModelType(20)), nullptr);
  EXPECT_NE(RenderModelHelper::CreateRenderModel(RenderModelType(21)), nullptr);
  // An equirectangular frame is already stitched, so type 12 and its sphere counterpart get a
  // model without lenses.
  EXPECT_NE(std::dynamic_pointer_cast<olmrender::PlaneStitchingRenderModel>(
                RenderModelHelper::CreateRenderModel(RenderModelType(12))),
            nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<olmrender::SphereRenderModel>(
                RenderModelHelper::CreateRenderModel(RenderModelType(RenderModelType::SPHERE_EQUIRECTANGULAR))),
            nullptr);
  // The same codes fail without lenses at the end of this test, which shows that the offset makes
  // the difference.
  for (const int code : {11, 13}) {
    EXPECT_NE(std::dynamic_pointer_cast<olmrender::PlaneStitchingRenderModel>(
                  RenderModelHelper::CreateRenderModel(withLenses(code))),
              nullptr)
        << code;
  }
  for (const int code : {2, 4}) {
    EXPECT_NE(std::dynamic_pointer_cast<olmrender::SphereRenderModel>(
                  RenderModelHelper::CreateRenderModel(withLenses(code))),
              nullptr)
        << code;
  }
  // Two reasons for an empty result: 2, 4, 11 and 13 have a category but no lenses to draw, while
  // 14, 15, 1, 10 and 7 lie outside the codes with a category, so theirs must not be asked for.
  for (const int code : {2, 4, 11, 13, 14, 15, 1, 10, 7})
    EXPECT_EQ(RenderModelHelper::CreateRenderModel(RenderModelType(code)), nullptr) << code;
}

}  // namespace
}  // namespace repair
