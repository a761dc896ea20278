// The sphere model before it is drawn: which types it draws, its feature and
// controller plumbing, the fisheye factory's refusals and the stitcher
// settings that outlive a type update.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "RenderModel/camera_controller.h"
#include "Algo/DynamicStitcher.h"
#include "Algo/StitcherImpl.h"
#include "RenderModel/dynamic_stitcher_setup.h"
#include "RenderModel/fisheye_object_stitching.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "Stabilization/sequence_stabilizer.h"
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeStitchObject.h"
#include "RenderModel/render_model_type.h"
#include "RenderModel/sphere_render_model.h"
#include "RenderObject/Fisheye/fisheye_render_object.h"
#include "Util/lens_defaults.h"
#include "llog/testing/log_capture.h"

namespace olmrender {
namespace {

// Both texts start with their number of lenses and end with the lens type.
const std::string kTwoLenses = "2_740_760_760_0_0_180_740_2280_760_0_0_0_3040_1520_19";
const std::string kOneLens = "1_1480_1520_1520_0_0_0_3040_3040_41";

// An empty offset is not passed on, so the type keeps the state its constructor gave it. Any other
// text goes through the setter that finds the version itself.
RenderModelType Type(int32_t code, const std::string& offset = "") {
  RenderModelType type(code);
  if (!offset.empty()) type.SetOffsetAutoVersion(offset);
  return type;
}

TEST(SphereRenderModel, DrawsEquirectangularAndLensFootageAndRefusesTypesWithoutTheirLenses) {
  // A null logged text marks a type that can be drawn; otherwise it is the part of the message
  // that the refusal must log.
  struct Case {
    int32_t code;
    std::string offset;
    const char* logged;
  };
  const Case cases[] = {
      {RenderModelType::SPHERE_EQUIRECTANGULAR, "", nullptr},
      // Fewer lenses than the type needs: refused before any lens is read.
      {RenderModelType::SPHERE_STITCHING, kOneLens, "offset does not carry the lenses of"},
      {RenderModelType::SPHERE_FISHEYE_DEWARP, "", "offset does not carry the lenses of"},
      {RenderModelType::SPHERE_STITCHING, kTwoLenses, nullptr},
      {RenderModelType::SPHERE_FISHEYE_DEWARP, kOneLens, nullptr},
  };
  for (const Case& c : cases) {
    // A new capture for each row keeps a message of an earlier refusal from satisfying a later
    // one.
    llog::testing::LogCapture log;
    const RenderModelType type = Type(c.code, c.offset);
    EXPECT_EQ(SphereRenderModel::CanDraw(type), c.logged == nullptr) << c.code << " " << c.offset;
    if (c.logged) {
      EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
      // The factory refuses the same types as CanDraw and returns null, so callers have to test
      // its result.
      EXPECT_EQ(FisheyeRenderObject::CreateObject(type, true, 0), nullptr);
    }
  }
  // This type needs no offset, so the refusal rests on its code alone.
  EXPECT_FALSE(SphereRenderModel::CanDraw(Type(RenderModelType::PLANE_EQUIRECTANGULAR)));
}

TEST(FisheyeRenderObjectFactory, PlaneObjectLensCountAndItsSwitches) {
  FisheyeRenderObject::Setup setup;
  // The last argument is the lens count to assume while the setup has no offset text.
  DynamicStitchDoubleFisheyeStitchObject noOffset(setup, "plane", false, 2);
  EXPECT_EQ(noOffset.LensCount(), 2) << "the default without an offset";
  setup.offset = kOneLens;
  DynamicStitchDoubleFisheyeStitchObject oneLens(setup, "plane");
  EXPECT_EQ(oneLens.LensCount(), 1);
  // A one-lens object accepts both switches, but its getters go on reporting them as off.
  oneLens.SetImageFusionEnable(true);
  oneLens.SetColorAdjustEnable(true);
  EXPECT_FALSE(oneLens.NeedStitchFusion()) << "only two lenses fuse";
  EXPECT_FALSE(oneLens.IsColorAdjustEnable());
  setup.offset = "not an offset";
  // A text that cannot be parsed yields 0 lenses. The default of 2 applies to an empty text and
  // does not cover a bad one.
  EXPECT_EQ(DynamicStitchDoubleFisheyeStitchObject(setup, "plane", false, 2).LensCount(), 0) << "the text wins";
  setup.offset = kTwoLenses;
  DynamicStitchDoubleFisheyeStitchObject twoLenses(setup, "plane");
  twoLenses.SetColorAdjustEnable(true);
  EXPECT_TRUE(twoLenses.IsColorAdjustEnable());
  setup.imageLayout = ImageLayout(2);
  // With layout 2 the two lens pictures arrive as separate textures, so the object needs both
  // before it can draw.
  EXPECT_EQ(DynamicStitchDoubleFisheyeStitchObject(setup, "plane").RequiredTextureCount(), 2);
  EXPECT_FALSE(DynamicStitchDoubleFisheyeStitchObject(setup, "plane").IsOneImageLayout());
}

TEST(FisheyeRenderObjectFactory, PanoramaTypesGetTheDynamicStitchPlaneObject) {
  RenderModelType plane = Type(RenderModelType::PLANE_STITCHING, kTwoLenses);
  plane.SetDynamicStitchType(3);
  plane.ColorAdjustEnable(true);
  auto object = FisheyeRenderObject::CreateObject(plane, true, 0);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Name(), "DynamicStitchDoubleFisheyeStitchObject");
  EXPECT_TRUE(object->NeedDynamicStitcher());
  // The last argument is the stream index, and just 0 and 1 are valid. Values on either side
  // return null even though the type itself can be drawn.
  EXPECT_EQ(FisheyeRenderObject::CreateObject(plane, true, 2), nullptr) << "no third stream";
  EXPECT_EQ(FisheyeRenderObject::CreateObject(plane, true, -1), nullptr);
  // A version-1 offset with dynamic stitch type 0 is drawn by the dynamic-vertex object.
  plane.SetDynamicStitchType(0);
  object = FisheyeRenderObject::CreateObject(plane, true, 0);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Name(), "DynamicVertexDoubleFisheyeStitchObject");
  EXPECT_FALSE(object->NeedDynamicStitcher());
  // The stitch type goes back to 3, which needed a stitcher at the start of this test, so the
  // external maps are what removes the need here.
  plane.SetUseExteranlMapWhileDynamicStitch(true);
  plane.SetDynamicStitchType(3);
  object = FisheyeRenderObject::CreateObject(plane, true, 0);
  ASSERT_NE(object, nullptr);
  EXPECT_FALSE(object->NeedDynamicStitcher()) << "external maps need no stitcher";
}

TEST(FisheyeRenderObjectFactory, OnlyPointOfViewModeOneMakesPointOfViewObjects) {
  struct Case {
    int32_t povMode;
    const char* name;
  };
  // Mode 2 is the telling row: a check for any mode other than 0 would wrongly build the
  // point-of-view object for it.
  for (const Case c : {Case{0, "DynamicVertexDoubleFisheyeRenderObject"}, Case{1, "PovDynamicStitchObject"},
                       Case{2, "DynamicVertexDoubleFisheyeRenderObject"}}) {
    RenderModelType type = Type(RenderModelType::SPHERE_STITCHING, kTwoLenses);
    type.SetPovMode(c.povMode);
    const auto object = FisheyeRenderObject::CreateObject(type, true, 0);
    ASSERT_NE(object, nullptr) << c.povMode;
    EXPECT_EQ(object->Name(), c.name) << c.povMode;
  }
}

TEST(FisheyeRenderObjectFactory, TheSetUpCarriesTheTypesObjectSettings) {
  RenderModelType type = Type(RenderModelType::SPHERE_STITCHING, kTwoLenses);
  type.SetPovOutputSize(640, 480);
  type.SetTrace(12, "seam");
  type.SetFisheyeObjectSwitch1(true);
  type.SetBlenderAngleOptimize(true);
  type.SetOcclusionRate(0.25f);
  // SetupFrom copies the settings out of the type, so an object can be checked through this
  // structure without creating any graphics resources.
  const FisheyeRenderObject::Setup setup = FisheyeRenderObject::SetupFrom(type, false, 0);
  EXPECT_EQ(setup.stitchSize, (std::array<int32_t, 2>{640, 480}));
  EXPECT_EQ(setup.extraNumber, 12);
  EXPECT_EQ(setup.extraText, "seam");
  // Fisheye object switch 1 arrives as the number 1 in finalFlag, and as 0 when it is off.
  EXPECT_EQ(setup.finalFlag, 1);
  EXPECT_FALSE(setup.bulletTimeOptimize) << "not the blender's angle optimisation";
  EXPECT_FALSE(setup.stitchOptimize);
  EXPECT_FLOAT_EQ(setup.occlusionRate, 0.25f);
  EXPECT_FALSE(setup.stabilizerEnabled);
  // The bullet-time dynamic-stitch flag and the stitch optimisation are two
  // settings: each reaches only its own field.
  RenderModelType bulletTime = type, optimised = type;
  // Each flag is set on its own copy, so a value found in the wrong field can only come from a
  // mixed-up assignment.
  bulletTime.BulletTimeDynamicStitchOptimize(true);
  optimised.SetStitchOptimize(true);
  EXPECT_TRUE(FisheyeRenderObject::SetupFrom(bulletTime, false, 0).bulletTimeOptimize);
  EXPECT_FALSE(FisheyeRenderObject::SetupFrom(bulletTime, false, 0).stitchOptimize);
  EXPECT_FALSE(FisheyeRenderObject::SetupFrom(optimised, false, 0).bulletTimeOptimize);
  EXPECT_TRUE(FisheyeRenderObject::SetupFrom(optimised, false, 0).stitchOptimize);
  const FisheyeRenderObject::Setup plain =
      FisheyeRenderObject::SetupFrom(Type(RenderModelType::SPHERE_STITCHING, kTwoLenses), true, 0);
  // Without an output size for the point of view, the stitch size is 800 by 800.
  EXPECT_EQ(plain.stitchSize, (std::array<int32_t, 2>{800, 800}));
  EXPECT_EQ(plain.finalFlag, 0);

  // The second stream's layout: its own when one was set, else the main
  // layout with two images read as one.
  RenderModelType streams = Type(RenderModelType::SPHERE_STITCHING, kTwoLenses);
  streams.SetImageLayout(ImageLayout(2));
  EXPECT_EQ(FisheyeRenderObject::SetupFrom(streams, true, 0).imageLayout.value(), 2);
  EXPECT_EQ(FisheyeRenderObject::SetupFrom(streams, true, 1).imageLayout.value(), 0);
  streams.SetSecStreamImageLayout(ImageLayout(1));
  EXPECT_EQ(FisheyeRenderObject::SetupFrom(streams, true, 1).imageLayout.value(), 1);
}

TEST(SphereRenderModel, ControllerFacingAndAspectBeforeTheFirstFrame) {
  auto model = std::make_shared<SphereRenderModel>(Type(RenderModelType::SPHERE_EQUIRECTANGULAR));
  // The model creates its own controller, so one is available before anything is set or drawn.
  EXPECT_NE(dynamic_cast<CameraController*>(model->GetCameraController().get()), nullptr);
  EXPECT_EQ(model->DefaultContentModel(), 10);
  EXPECT_FLOAT_EQ(model->GetCameraController()->GetFov(), 1.3089969f);
  // Without a point-of-view mode the preferred aspect ratio is the one of the controller. Mode 1,
  // tested below, gives a fixed 16 to 9 instead.
  EXPECT_EQ(model->PreferredContentAspectRatio(), model->GetCameraController()->GetAspect());
  model->SetFacing(1);
  EXPECT_EQ(model->GetFacing(), 1);
  const glm::quat f = model->GetCameraController()->GetFacingRotation();
  // A half turn about y has a quaternion with y equal to 1 or -1, and both signs mean the same
  // rotation, hence the absolute value.
  EXPECT_NEAR(std::fabs(f.y), 1.0f, 1e-6f);

  RenderModelType pov = Type(RenderModelType::SPHERE_EQUIRECTANGULAR);
  pov.SetPovMode(1);
  EXPECT_FLOAT_EQ(SphereRenderModel(pov).PreferredContentAspectRatio(), 1.7777778f);

  // The controller's view points go through the model's scene feature.
  glm::vec3 p;
  // The middle of the view goes to the sphere and back. The first call has to succeed, since p
  // holds no usable value otherwise.
  ASSERT_TRUE(model->ViewPointToSpherePos({0.5f, 0.5f}, p));
  glm::vec2 back;
  ASSERT_TRUE(model->SpherePosToViewPoint(p, back));
  EXPECT_NEAR(back.x, 0.5f, 1e-4f);
}

TEST(SphereRenderModel, AnEmptyOrUnchangedControllerIsRefused) {
  auto model = std::make_shared<SphereRenderModel>(Type(RenderModelType::SPHERE_EQUIRECTANGULAR));
  const auto current = model->GetCameraController();
  {
    llog::testing::LogCapture log;
    // A null controller and the one already in use are both logged and ignored, so the model is
    // not left without a controller.
    model->SetCameraController(nullptr);
    model->SetCameraController(current);
    const std::string text = log.Text();
    EXPECT_NE(text.find("new camera controller is empty, please check your input"), std::string::npos);
    EXPECT_NE(text.find("new camera controller is the same with current camera controller"), std::string::npos);
  }
  EXPECT_EQ(model->GetCameraController(), current);
  // The facing is set before the exchange, so finding the half turn in the new controller shows
  // that the model hands its facing on.
  model->SetFacing(1);
  auto next = std::make_shared<BaseCameraController>();
  model->SetCameraController(next);
  EXPECT_EQ(model->GetCameraController(), next);
  EXPECT_NEAR(std::fabs(next->GetFacingRotation().y), 1.0f, 1e-6f);
}

TEST(SphereRenderModel, AStabiliserFromASecondThreadIsLoggedAndStillTaken) {
  auto model = std::make_shared<SphereRenderModel>(Type(RenderModelType::SPHERE_EQUIRECTANGULAR));
  llog::testing::LogCapture log;
  // The first call comes from the test's own thread and sets no warning off; the second comes from
  // another thread and does.
  model->SetStablizer(nullptr);
  // Joining at once keeps the two calls in order and makes sure that the log is complete before it
  // is read.
  std::thread([&] { model->SetStablizer(nullptr); }).join();
  const std::string text = log.Text();
  const size_t first = text.find("set stabilizer in multi thread");
  EXPECT_NE(first, std::string::npos);
  // Exactly one warning is expected, so the search goes on behind the first hit and must find
  // nothing.
  EXPECT_EQ(text.find("set stabilizer in multi thread", first + 1), std::string::npos);
  EXPECT_NE(text.find(", set stabilizer: null"), std::string::npos);
  // The stabiliser counts as enabled after a null one was set, so callers must not take this
  // result as proof that a stabiliser exists.
  EXPECT_TRUE(model->StabilizerEnabled());
  EXPECT_FALSE(model->IsStabilizerChanged());
}

TEST(FisheyeRenderObject, TheContentHalfAngleFallsBackToHalfTheFieldOfView) {
  struct Case {
    // The radius is that of the lens circle and the distance runs from its centre to the edge of
    // the picture, both in pixels.
    float radius, distance;
    int32_t lensType;
    float expected;  // < 0: a root inside the range
  };
  // The fallback is half of the default field of view of the lens type, in degrees.
  const float h4 = static_cast<float>(GetDefaultFovByLensType(4)) * 0.5f;
  const float h3 = static_cast<float>(GetDefaultFovByLensType(3)) * 0.5f;
  // A distance equal to the radius already counts as a circle that fits. At 380 of 760 the picture
  // cuts the circle, so the angle has to come from a root of the lens curve between 0 and the half
  // field of view.
  const Case cases[] = {
      {760.0f, 800.0f, 3, h3},  // the circle fits: the whole half field of view
      {760.0f, 760.0f, 4, h4},
      {760.0f, 0.0f, 4, h4},     // p0 > 0: no root at distance 0, where -1 came back
      {760.0f, 380.0f, 3, -1.0f},
  };
  for (const Case& c : cases) {
    const float a = FisheyeContentHalfAngle(c.radius, c.distance, c.lensType);
    if (c.expected >= 0.0f) {
      EXPECT_FLOAT_EQ(a, c.expected) << c.lensType << " " << c.distance;
    } else {
      // The exact root depends on the curve of the lens type, so the test checks just that it lies
      // strictly inside the range.
      EXPECT_GT(a, 0.0f);
      EXPECT_LT(a, h3);
    }
  }
  // A curve through the centre (p0 = 0) at distance 0: the root 0 may come out
  // a rounding below 0, still inside the solver's tolerance band.
  for (const int32_t type : {3, 41, 50}) EXPECT_NEAR(FisheyeContentHalfAngle(760.0f, 0.0f, type), 0.0f, 1e-4f) << type;
}

// The lens base with nothing to draw.
class LensObject : public FisheyeRenderObject {
 public:
  // The overrides below return empty results or do nothing, so the tests see what the base class
  // works out from the setup alone.
  explicit LensObject(const Setup& setup) : FisheyeRenderObject(setup, "lens") {}
  int32_t InitRenderResource() override { return 0; }

 protected:
  void ApplyRenderState(Kestrel::Camera*, bool) override {}
  std::map<std::string, Kestrel::ShaderSetup> ShaderSetups() override { return {}; }
  void UpdateTextureUniforms(MediaTexture*) override {}
};

// Only the linear coefficient is set, so the image radius grows in proportion to the angle and
// reaches the given radius at half the field of view.
FisheyeImageModel Lens(int type, float centerX, float centerY, float radius, int width, int height, float fov) {
  FisheyeImageModel lens(type, 0, 1, 0, 0, 0, fov);
  lens.centerX_ = centerX;
  lens.centerY_ = centerY;
  lens.radius_ = radius;
  lens.width_ = width;
  lens.height_ = height;
  return lens;
}

TEST(FisheyeRenderObject, LensModelsAnglesAndTheContentAngle) {
  FisheyeRenderObject::Setup setup;
  setup.imageLayout = 0;
  // Both centres are given in the coordinates of the full picture, 5760 wide, so the second lens
  // lies in the right half.
  setup.fisheyeModel = std::make_shared<FisheyeModel>(std::vector<FisheyeImageModel>{
      Lens(3, 1440, 1440, 1400, 5760, 2880, 200), Lens(32, 4320, 1440, 1400, 5760, 2880, 190)});
  LensObject object(setup);
  EXPECT_TRUE(object.IsFisheyeObject());
  // Side by side: each lens in its own half of the picture.
  const FisheyeImageModel second = object.GetLensImageModel(1);
  EXPECT_EQ(second.width_, 2880);
  // The lens model is moved into its own half: 4320 - 2880 = 1440, with the width halved to 2880.
  EXPECT_FLOAT_EQ(second.centerX_, 4320.0f - 2880.0f);
  // The model holds two lenses, so index 2 is one past the end and throws.
  EXPECT_THROW(object.GetLensImageModel(2), std::out_of_range);
  const auto first = object.GetLensAngleRange(0);
  // The upper end of the range is half the field of view in radians: 200 degrees give 100 degrees.
  EXPECT_FLOAT_EQ(first.second, 100.0f * 0.017453292f);
  // Lens type 32 covers the range from the top too.
  EXPECT_FLOAT_EQ(object.GetLensAngleRange(1).first, 0.0f);
  // The circle fits the picture: the lens type's whole field of view.
  EXPECT_FLOAT_EQ(object.GetContentMaxAngle(),
                  static_cast<float>(2.0f * FisheyeContentHalfAngle(1400, 1440, 3) * 0.017453292519943295));
  // The radius 1400 is below the distance 1440, so no part of the circle is cut and the half angle
  // is the fallback of the lens type.
  EXPECT_FLOAT_EQ(FisheyeContentHalfAngle(1400, 1440, 3), static_cast<float>(GetDefaultFovByLensType(3)) * 0.5f);

  // The selfie switch measures one side of the lens centre, as layout 1 does.
  FisheyeRenderObject::Setup selfie = setup;
  // The distance is now the picture's 2880 minus the centre's 1440, and the half angle is not
  // doubled.
  selfie.finalFlag = 1;
  EXPECT_FLOAT_EQ(LensObject(selfie).GetContentMaxAngle(),
                  static_cast<float>(FisheyeContentHalfAngle(1400, 2880 - 1440, 3) * 0.017453292519943295));

  FisheyeRenderObject::Setup none;
  // An object without a lens model can be created; asking for its content angle is what ends the
  // process.
  LensObject empty(none);
  EXPECT_DEATH(empty.GetContentMaxAngle(), "did you forget call RenderModelType.SetFisheyeModel");
}

// Every switch of the type reaches the stitcher, each in its own place:
// switches 1 to 4 are blender switches A to D, presets A and B the angle
// presets and preset C switch E; the blend-angle optimisation is the
// bullet-time switch.
TEST(DynamicStitcherSetup, StitcherTakesTheTypesSettings) {
  RenderModelType type = Type(RenderModelType::SPHERE_STITCHING, kTwoLenses);
  type.SetGlidelockMapSize(320, 160);
  // Zero asks for no particular stitch type. The stitcher still needs one, and the check below
  // expects 3.
  type.SetDynamicStitchType(0);
  // The two optimisations are set to opposite values, so bulletTimeOptimize_ shows which of them
  // drives it. They are swapped for the second stitcher.
  type.SetBlenderAngleOptimize(true);
  type.BulletTimeDynamicStitchOptimize(false);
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
  type.SetTrace(12, "tag");
  const auto stitcher = CreateDynamicStitcher(type, nullptr);
  ASSERT_NE(stitcher, nullptr);
  // The reference points into the stitcher and is valid only while that object lives.
  const StitcherImpl& impl = stitcher->Impl();
  EXPECT_EQ(impl.reqStitchType_, 3) << "0 is replaced by the template type";
  EXPECT_EQ(impl.mapWidth_, 320);
  EXPECT_EQ(impl.mapHeight_, 160);
  EXPECT_EQ(impl.lensOffset_, type.GetOffset());
  // The lens count is taken from the offset text, which starts with 2 here.
  EXPECT_EQ(impl.lensCount_, 2);
  EXPECT_TRUE(impl.bulletTimeOptimize_);
  EXPECT_TRUE(impl.dynamicVertex_);
  EXPECT_TRUE(impl.drone_);
  EXPECT_EQ(impl.accuracyLevel_, 1);
  EXPECT_TRUE(impl.asyncStitch_);
  EXPECT_EQ(impl.updateInterval_, 7);
  EXPECT_EQ(impl.coldshoeMode_, 2);
  EXPECT_TRUE(impl.blenderSwitchA_ && impl.blenderSwitchB_ && impl.blenderSwitchC_ && impl.blenderSwitchD_);
  EXPECT_EQ(impl.stitchModeOfDIS_, 3);
  // The flow type is carried over as it stands. The value 2 passes here, although PrintInfo of the
  // type ends the process on it.
  EXPECT_EQ(impl.optFlowType_, 2);
  // The resolution level of the optical flow ends up in speed_.
  EXPECT_EQ(impl.speed_, 4);
  EXPECT_TRUE(impl.anglePresetA_ && impl.anglePresetB_);
  EXPECT_TRUE(impl.blenderSwitchE_) << "preset C";
  EXPECT_EQ(impl.traceLevel_, 12);
  EXPECT_EQ(impl.traceText_, "tag");
  EXPECT_TRUE(impl.performanceTrace_);

  type.SetDynamicStitchType(2);
  type.SetBlenderAngleOptimize(false);
  type.BulletTimeDynamicStitchOptimize(true);
  const auto second = CreateDynamicStitcher(type, nullptr);
  ASSERT_NE(second, nullptr);
  // A stitch type other than 0 is kept, so the replacement by 3 does not happen here.
  EXPECT_EQ(second->GetDynamicStitchType(), 2);
  EXPECT_FALSE(second->IsBulletTimeDynamicStitchOptimize()) << "the blend-angle optimisation, not the bullet-time one";
}

TEST(DynamicStitcherSetup, WhichSettingsMakeANewOne) {
  const RenderModelType base = Type(RenderModelType::SPHERE_STITCHING, kTwoLenses);
  struct Case {
    const char* what;
    std::function<void(RenderModelType&)> change;
    bool changed;
  };
  // The two blend-angle rows enclose the tolerance: 5e-7 is taken as equal and 2e-6 as a change.
  // Preset C and the trace are copied when a stitcher is created, yet changing them does not call
  // for a new one.
  const Case cases[] = {
      {"nothing", [](RenderModelType&) {}, false},
      {"blend angle by 5e-7", [](RenderModelType& t) { t.SetDynamicStitchBlendAngle(t.GetDynamicStitchBlendAngle() + 5e-7f); }, false},
      {"blend angle by 2e-6", [](RenderModelType& t) { t.SetDynamicStitchBlendAngle(t.GetDynamicStitchBlendAngle() + 2e-6f); }, true},
      {"preset C", [](RenderModelType& t) { t.SetStitchPresetC(!t.IsStitchPresetC()); }, false},
      {"trace", [](RenderModelType& t) { t.SetTrace(12, "tag"); }, false},
      {"content model", [](RenderModelType& t) { t.SetContentModel(11); }, false},
      {"map height", [](RenderModelType& t) { t.SetGlidelockMapSize(t.GetGlidelockMapSize().first, 201); }, true},
      {"stitch type", [](RenderModelType& t) { t.SetDynamicStitchType(2); }, true},
      {"async", [](RenderModelType& t) { t.SetAsyncStitch(!t.IsAsyncStitch()); }, true},
      {"hwaccel", [](RenderModelType& t) { t.SetHwaccelFlags(1); }, true},
      {"preset A", [](RenderModelType& t) { t.SetStitchPresetA(!t.IsStitchPresetA()); }, true},
      {"offset", [](RenderModelType& t) { t.SetOffsetAutoVersion(kOneLens); }, true},
  };
  for (const Case& c : cases) {
    // Every row starts from a fresh copy of the base, so exactly one setting differs in the
    // comparison.
    RenderModelType next = base;
    c.change(next);
    EXPECT_EQ(StitcherSettingsChanged(base, next), c.changed) << c.what;
  }
}

// A stream's stitcher and fusion stage go to every new object that uses
// them, with the stabiliser and the dynamic-vertex flag on the stitcher;
// a type update keeps each while its own settings are unchanged.
TEST(StreamStitching, ObjectsShareTheStreamsStitcherAndFusionUntilTheirSettingsChange) {
  RenderModelType type = Type(RenderModelType::PLANE_STITCHING, kTwoLenses);
  type.SetDynamicStitchType(3);
  type.ImageFusionEnable(true);
  type.SetDynamicVertex(true);
  auto stabilizer = std::make_shared<SequenceStabilizer>(nullptr, StabType::kFullDirectional,
                                                         cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  StreamStitching stream;
  auto first = FisheyeRenderObject::CreateObject(type, true, 0);
  ASSERT_NE(first, nullptr);
  // Equip fills the stitcher and the fusion stage according to what the object asks for, so both
  // requests must hold for the checks that follow.
  ASSERT_TRUE(first->NeedDynamicStitcher() && first->NeedStitchFusion());
  // The stream is still empty, so this call creates both parts, hands them to the object and keeps
  // them for the next one.
  stream.Equip(*first, type, nullptr, stabilizer);
  ASSERT_NE(stream.stitcher, nullptr);
  ASSERT_NE(stream.fusion, nullptr);
  // The object and the stream must hold the same instance, not two with equal settings.
  EXPECT_EQ(first->dynamicStitcher_, stream.stitcher);
  EXPECT_EQ(first->stitchFusion_, stream.fusion);
  EXPECT_EQ(stream.stitcher->Impl().stabilizer_, stabilizer);
  EXPECT_TRUE(stream.stitcher->IsDynamicVertex());

  struct Case {
    const char* what;
    std::function<void(RenderModelType&)> change;
    // These say whether the update must replace the part; the fusion stage depends on fewer
    // settings than the stitcher.
    bool newStitcher, newFusion;
  };
  // Asynchronous stitching concerns the stitcher alone, while the hardware flags replace both
  // parts. The slices shape the drawn object and leave both in place.
  const Case cases[] = {
      {"slices only", [](RenderModelType& t) { t.SetSphereSlices(64); }, false, false},
      {"async stitching", [](RenderModelType& t) { t.SetAsyncStitch(!t.IsAsyncStitch()); }, true, false},
      {"hardware flags", [](RenderModelType& t) { t.SetHwaccelFlags(1); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderModelType next = type;
    c.change(next);
    // Both are remembered before the update, so that identity shows afterwards whether they were
    // kept or replaced.
    const auto stitcher = stream.stitcher;
    const auto fusion = stream.fusion;
    // This compares the old type with the new one and drops the parts whose settings differ. It
    // has to run before Equip, which reuses whatever the stream still holds.
    stream.ReleaseChanged(type, next);
    // The capture begins after the release and covers the creation and Equip, where the reuse of a
    // part is logged.
    llog::testing::LogCapture log;
    auto object = FisheyeRenderObject::CreateObject(next, true, 0);
    ASSERT_NE(object, nullptr);
    stream.Equip(*object, next, nullptr, stabilizer);
    EXPECT_EQ(stream.stitcher != stitcher, c.newStitcher);
    EXPECT_EQ(stream.fusion != fusion, c.newFusion);
    EXPECT_EQ(log.Text().find("use existing stitcher") != std::string::npos, !c.newStitcher);
    EXPECT_EQ(log.Text().find("use existing fusion instance") != std::string::npos, !c.newFusion);
    // A replaced stitcher must get the stabiliser again, just as a kept one must not lose it.
    EXPECT_EQ(stream.stitcher->Impl().stabilizer_, stabilizer);
  }
  // The stabiliser is passed straight to the stitcher already held, without another Equip, and
  // null removes it.
  stream.SetStabilizer(nullptr);
  EXPECT_EQ(stream.stitcher->Impl().stabilizer_, nullptr);

  // An object that neither stitches nor fuses releases both.
  type.SetDynamicStitchType(0);
  // Image fusion is still switched on in the type, but stitch type 0 yields an object that uses
  // neither part, and what the object asks for decides.
  auto vertex = FisheyeRenderObject::CreateObject(type, true, 0);
  ASSERT_NE(vertex, nullptr);
  stream.Equip(*vertex, type, nullptr, stabilizer);
  EXPECT_EQ(stream.stitcher, nullptr);
  EXPECT_EQ(stream.fusion, nullptr);
}

// The panorama model takes the plane codes 11 to 15, the unnamed 14 among
// them; the sphere model the sphere codes 2 to 4.
// Both models write an empty stabiliser as "null".
TEST(PlaneStitchingRenderModel, AnEmptyStabiliserIsLoggedAsNull) {
  // The equirectangular type needs no offset, so the model can be built without any lens text.
  PlaneStitchingRenderModel plane(Type(RenderModelType::PLANE_EQUIRECTANGULAR));
  llog::testing::LogCapture log;
  plane.SetStablizer(nullptr);
  EXPECT_NE(log.Text().find(", set stabilizer: null"), std::string::npos) << log.Text();
}

TEST(PlaneStitchingRenderModel, SupportsThePlaneCodes) {
  const PlaneStitchingRenderModel plane(Type(RenderModelType::PLANE_EQUIRECTANGULAR));
  const SphereRenderModel sphere(Type(RenderModelType::SPHERE_EQUIRECTANGULAR));
  // The loop runs one past 20, the highest named code, and also covers the unnamed codes in
  // between, so a wrong bound at either end of a range shows.
  for (int32_t code = 0; code <= 21; ++code) {
    EXPECT_EQ(plane.SupportModel(RenderModelType(code)), code >= 11 && code <= 15) << code;
    EXPECT_EQ(sphere.SupportModel(RenderModelType(code)), code >= 2 && code <= 4) << code;
  }
}

}  // namespace
}  // namespace olmrender
