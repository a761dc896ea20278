// The fisheye objects on llvmpipe: a known equirectangular scene seen by
// back-to-back lenses (rendered on the CPU through the inverse lens curve)
// is drawn by each object through its render model, and the picture is
// compared with the scene itself looked up along each output pixel's ray.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Algo/DynamicStitcher.h"
#include "Algo/StitchMaps.h"
#include "Base/FrameTextureData.h"
#include "Base/ImageCPUData.h"
#include "Base/MediaTextureGroup.h"
#include "Renderer/cpu_plane_stitch.h"
#include "RenderModel/plane_render_model.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "RenderModel/sphere_render_model.h"
#include "Engine/Base/OrthographicCamera.h"
#include "RenderObject/Fisheye/DynamicStatichDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/DynamicVertexSingleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicVertexSingleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/PovFisheyeRenderObject.h"
#include "RenderObject/Fisheye/StitchMapTexture.h"
#include "RenderObject/spherical_render_object.h"
#include "Stabilization/Stabilizer.h"
#include "Stabilization/sequence_stabilizer.h"
#include "extra_info/serializer/gyro_record.h"
#include "llog/testing/log_capture.h"
#include "Renderer/offscreen_render.h"
#include "Source/sequence_source.h"
#include "av_toolbox/frame_util.h"
#include "dual_fisheye_scene.h"
#include "editor2/MediaSample.h"
#include "Gfx/private/gl/gl.h"
#include "gl_fixture.h"

using namespace olmrender;
namespace scene = cvn::stitcher::testing;

namespace {

constexpr int kSide = 256;  // lens side; the dual frame and the panorama are 2 kSide x kSide
constexpr int kW = 2 * kSide, kH = kSide;
constexpr double kPi = 3.14159265358979;

std::shared_ptr<cvn::MediaSample> SampleOf(const cv::Mat& bgr, double timeMs) {
  auto frame = cvn::NewVideoAVFrame(bgr.cols, bgr.rows, AV_PIX_FMT_RGBA, 32);
  cv::Mat rgba(bgr.rows, bgr.cols, CV_8UC4, frame->data[0], frame->linesize[0]);
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  auto sample = std::make_shared<cvn::MediaSample>(frame);
  auto meta = std::make_shared<cvn::MediaSampleMeta>();
  meta->auxInt2 = 1;
  meta->clipIndex = 0;
  meta->srcTimeMs = timeMs;
  meta->sampleTime = cvn::MediaSampleTime(0, timeMs);
  sample->SetMeta(meta);
  return sample;
}

// The scene along direction d: colatitude acos(y) over rows 0..H-1, the
// longitude atan2(-x, z) over columns (the scene's own layout).
cv::Point2f ScenePixel(const glm::vec3& d, const cv::Mat& scene) {
  const glm::vec3 n = glm::normalize(d);
  const double phi = std::acos(std::max(-1.0f, std::min(1.0f, n.y)));
  double theta = std::atan2(-n.x, n.z);
  if (theta < 0) theta += 2 * kPi;
  return {static_cast<float>(theta / (2 * kPi) * scene.cols), static_cast<float>(phi / kPi * (scene.rows - 1))};
}

cv::Mat LookUp(const cv::Mat& scene, const cv::Mat& mapX, const cv::Mat& mapY) {
  cv::Mat out;
  cv::remap(scene, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
  return out;
}

// The panorama's pixel (x, y), top row first, shows longitude 2 pi (x + 0.5) / W
// at colatitude pi (y + 0.5) / H.
// `turn` is added to the longitude of every pixel.
cv::Mat PanoramaReference(const cv::Mat& scene, int w, int h, float span = 2 * kPi, float turn = 0.0f) {
  cv::Mat mapX(h, w, CV_32F), mapY(h, w, CV_32F);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float phi = static_cast<float>(kPi * (y + 0.5) / h);
      const float theta = static_cast<float>((x + 0.5) / w * span + (kPi - span / 2) + turn);
      const glm::vec3 d(-std::sin(theta) * std::sin(phi), std::cos(phi), std::cos(theta) * std::sin(phi));
      const cv::Point2f p = ScenePixel(d, scene);
      mapX.at<float>(y, x) = p.x;
      mapY.at<float>(y, x) = p.y;
    }
  }
  return LookUp(scene, mapX, mapY);
}

// Pixels of the panorama within `degrees` of the direction -z, the axis of
// the rig's first lens.
cv::Mat NearFirstLensAxis(int w, int h, double degrees, float span = 2 * kPi) {
  cv::Mat mask(h, w, CV_8U);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double phi = kPi * (y + 0.5) / h;
      const double theta = (x + 0.5) / w * span + (kPi - span / 2);
      const double z = std::cos(theta) * std::sin(phi);
      mask.at<uint8_t>(y, x) = std::acos(-z) < degrees * kPi / 180.0 ? 255 : 0;
    }
  }
  return mask;
}

// What the sphere model shows: each pixel's ray through the model's camera
// and the object's transforms, as a sphere position, looked up in the scene
// after `sceneTurn` (a turn about y). mask selects the rays within
// `lensDegrees` of +z when lensDegrees > 0.
struct SphereView {
  cv::Mat reference;
  cv::Mat mask;
};

SphereView SphereReference(SphereRenderModel& model, const cv::Mat& scene, int w, int h, const glm::mat4& sceneTurn,
                           double lensDegrees) {
  SphericalRenderObject* object = model.ActiveObject();
  const std::shared_ptr<Kestrel::Camera> camera = model.GetCamera();
  const glm::mat4 clip = camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() * object->GetWorldMatrix() *
                         object->GetSphereRotation();
  const glm::mat4 back = glm::inverse(clip);
  SphereView view{cv::Mat(), cv::Mat(h, w, CV_8U, cv::Scalar(255))};
  cv::Mat mapX(h, w, CV_32F), mapY(h, w, CV_32F);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float nx = static_cast<float>(2.0 * (x + 0.5) / w - 1.0);
      const float ny = static_cast<float>(1.0 - 2.0 * (y + 0.5) / h);
      const glm::vec4 a = back * glm::vec4(nx, ny, -1.0f, 1.0f), b = back * glm::vec4(nx, ny, 1.0f, 1.0f);
      // Where the ray leaves the unit sphere (the camera may sit off its centre).
      const glm::vec3 o = glm::vec3(a) / a.w;
      const glm::vec3 d = glm::normalize(glm::vec3(b) / b.w - o);
      const float half = glm::dot(o, d);
      const float t = -half + std::sqrt(std::max(0.0f, half * half - glm::dot(o, o) + 1.0f));
      const glm::vec3 ray = o + t * d;
      const cv::Point2f p = ScenePixel(glm::vec3(sceneTurn * glm::vec4(ray, 0.0f)), scene);
      mapX.at<float>(y, x) = p.x;
      mapY.at<float>(y, x) = p.y;
      if (lensDegrees > 0 && std::acos(ray.z) > lensDegrees * kPi / 180.0) view.mask.at<uint8_t>(y, x) = 0;
    }
  }
  view.reference = LookUp(scene, mapX, mapY);
  return view;
}

// The frame's images (a braced cv::Mat would convert itself into a vector).
std::vector<cv::Mat> Images(const cv::Mat& a, const cv::Mat& b = cv::Mat()) {
  std::vector<cv::Mat> images(1, a.clone());
  if (!b.empty()) images.push_back(b.clone());
  return images;
}

class FisheyeObjectsTest : public kestrel_test::GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    source.appContext = env->appContext;
    source.Prepare();
    rig = scene::backToBackRig(kSide, 19);
    equirect = scene::texturedEquirect(kW, kH, 5);
    cv::GaussianBlur(equirect, equirect, cv::Size(0, 0), 1.2);
    frame = scene::renderDualFisheye(equirect, rig, 3);
  }
  void TearDown() override {
    source.Reset();
    GfxTest::TearDown();
  }

  // The model's picture of the frame, BGR, top row first.
  // `drawn` runs once the frame is drawn, before the renderer is released.
  // One image, or one per lens (image layout 2).
  cv::Mat Render(const std::shared_ptr<RenderModel>& model, const std::vector<cv::Mat>& images, int w, int h,
                 const std::function<void()>& drawn = {}) {
    std::vector<cvn::MediaSamplePtr> samples;
    for (const cv::Mat& image : images) samples.push_back(SampleOf(image, frameTimeMs));
    source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(samples));
    EXPECT_TRUE(source.PrepareAndCheckUpdate(nullptr));
    source.Update();
    OffscreenRender render(w, h, true);
    render.SetClearColor({0, 0, 0, 1});
    render.SetRootRenderModel(model);
    render.Init(env->appContext, nullptr);
    render.UpdateFrameGroup(source.GetTextureGroup());
    auto out = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(w, h, AV_PIX_FMT_RGBA, 1));
    EXPECT_TRUE(render.RenderToSample(out, drawn));
    render.Deinit();
    cv::Mat rgba(h, w, CV_8UC4, out->GetFrame()->data[0], out->GetFrame()->linesize[0]);
    cv::Mat bgr;
    cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
    return bgr;
  }

  SequenceSource source;
  // The source time of the frames Render draws.
  double frameTimeMs = 0.0;
  scene::DualFisheyeRig rig;
  cv::Mat equirect;
  cv::Mat frame;
};

}  // namespace

// The two-lens panorama from one side-by-side image and from one texture
// per lens.
TEST_F(FisheyeObjectsTest, DoubleLensPlaneShowsTheScene) {
  for (const bool twoTextures : {false, true}) {
    RenderModelType type(RenderModelType::PLANE_STITCHING);
    type.SetOffsetAutoVersion(rig.offsetText());
    if (twoTextures) type.SetImageLayout(ImageLayout(ImageLayout::RESPECTIVE_2_IMAGES));
    ASSERT_TRUE(PlaneStitchingRenderModel::CanDraw(type));
    const std::vector<cv::Mat> images =
        twoTextures ? Images(frame(cv::Rect(0, 0, kSide, kSide)), frame(cv::Rect(kSide, 0, kSide, kSide)))
                    : Images(frame);
    const cv::Mat drawn = Render(std::make_shared<PlaneStitchingRenderModel>(type), images, kW, kH);
    const cv::Mat reference = PanoramaReference(equirect, kW, kH);
    const cv::Rect body(0, kH / 18, kW, kH - kH / 9);
    const double psnr = cv::PSNR(drawn(body), reference(body));
    std::printf("double-lens plane%s against the scene: %.2f dB\n", twoTextures ? " from two textures" : "", psnr);
    // The CPU round trip through the lens curve (v360's scores 26.4 dB here)
    // leaves the resampling of the two images; the lens coordinates of the
    // plane's vertices are interpolated over 3.6 x 3.6 degree cells.
    EXPECT_GE(psnr, 33.0);
    const cv::Mat band = scene::seamBandMask(kW, kH, 8.0) & scene::latitudeMask(kW, kH, 80.0);
    const double seam = scene::maskedPsnr(drawn, reference, band);
    std::printf("seam band: %.2f dB\n", seam);
    EXPECT_GE(seam, 30.0);
  }
}

// The single-lens panorama puts the lens axis at its centre (half a turn
// from the two-lens panorama, whose first lens faces its edges), over the
// whole longitude or, for the half-panorama output, the lens's half.
TEST_F(FisheyeObjectsTest, SingleLensPlaneShowsTheSceneWithinTheLens) {
  const cv::Mat lens = frame(cv::Rect(0, 0, kSide, kSide)).clone();
  struct Case {
    int32_t outputEquiType;
    float span;
    int width;
  };
  for (const Case& c : {Case{0, static_cast<float>(2 * kPi), kW}, Case{1, static_cast<float>(kPi), kH}}) {
    RenderModelType type(RenderModelType::PLANE_FISHEYE_DEWARP);
    type.SetOffsetAutoVersion(rig.firstLensOffsetText());
    type.SetOutputEquiType(c.outputEquiType);
    ASSERT_TRUE(PlaneStitchingRenderModel::CanDraw(type));
    const cv::Mat drawn = Render(std::make_shared<PlaneStitchingRenderModel>(type), Images(lens), c.width, kH);
    const cv::Mat reference = PanoramaReference(equirect, c.width, kH, c.span, kPi);
    const cv::Mat inside = NearFirstLensAxis(c.width, kH, 85.0, c.span);
    const double psnr = scene::maskedPsnr(drawn, reference, inside);
    std::printf("single-lens plane over %.2f rad against the scene: %.2f dB\n", c.span, psnr);
    EXPECT_GE(psnr, 33.0);
    // Beyond the lens's half field of view (100 degrees) the picture is black.
    const cv::Mat outside = ~NearFirstLensAxis(c.width, kH, 105.0, c.span);
    if (cv::countNonZero(outside) > 0) EXPECT_LT(cv::mean(drawn, outside)[0], 1.0);
  }
}

// The sphere objects through the sphere model's perspective camera: the
// two-lens spheres (lens model or template stitch maps) show the scene as
// the two-lens panorama does (the scene half a turn about y from the sphere
// positions), the one-lens sphere as the one-lens panorama (its lens axis
// at +z).
TEST_F(FisheyeObjectsTest, SphereObjectsShowTheSceneThroughThePerspectiveCamera) {
  constexpr int w = 320, h = 240;
  struct Case {
    int32_t code;
    bool oneLens;
    float yaw;
    // The template stitch maps (the dynamic-stitch sphere) instead of the lens model.
    bool stitch;
    // Each lens in its own texture.
    bool twoTextures;
  };
  for (const Case& c : {Case{RenderModelType::SPHERE_STITCHING, false, 0.0f, false, false},
                        Case{RenderModelType::SPHERE_STITCHING, false, 2.0f, false, false},
                        Case{RenderModelType::SPHERE_STITCHING, false, 2.0f, false, true},
                        Case{RenderModelType::SPHERE_STITCHING, false, 0.0f, true, false},
                        Case{RenderModelType::SPHERE_STITCHING, false, 2.0f, true, false},
                        Case{RenderModelType::SPHERE_STITCHING, false, 2.0f, true, true},
                        Case{RenderModelType::SPHERE_FISHEYE_DEWARP, true, 0.0f, false, false},
                        Case{RenderModelType::SPHERE_FISHEYE_DEWARP, true, 1.6f, false, false}}) {
    RenderModelType type(c.code);
    type.SetOffsetAutoVersion(c.oneLens ? rig.firstLensOffsetText() : rig.offsetText());
    if (c.stitch) {
      type.SetDynamicStitchType(3);
      type.SetGlidelockMapSize(kW, kH);
    }
    if (c.twoTextures) type.SetImageLayout(ImageLayout(ImageLayout::RESPECTIVE_2_IMAGES));
    ASSERT_TRUE(SphereRenderModel::CanDraw(type));
    auto model = std::make_shared<SphereRenderModel>(type);
    model->GetCameraController()->SetYaw(c.yaw);
    std::vector<cv::Mat> images = Images(c.oneLens ? frame(cv::Rect(0, 0, kSide, kSide)) : frame);
    if (c.twoTextures) images = Images(frame(cv::Rect(0, 0, kSide, kSide)), frame(cv::Rect(kSide, 0, kSide, kSide)));
    const glm::mat4 turn = c.oneLens ? glm::mat4(1.0f) : glm::rotate(glm::mat4(1.0f), 3.1415927f, glm::vec3(0, 1, 0));
    const cv::Mat drawn = Render(model, images, w, h);
    const SphereView view = SphereReference(*model, equirect, w, h, turn, c.oneLens ? 85.0 : 0.0);
    const double psnr = scene::maskedPsnr(drawn, view.reference, view.mask);
    std::printf("%s%s sphere%s, yaw %.2f: %.2f dB over %.0f%% of the view\n", c.oneLens ? "one-lens" : "two-lens",
                c.stitch ? " stitched" : "", c.twoTextures ? " from two textures" : "", c.yaw, psnr,
                100.0 * cv::countNonZero(view.mask) / (w * h));
    ASSERT_GT(cv::countNonZero(view.mask), w * h / 5) << "the view looks into the lens";
    EXPECT_EQ(static_cast<FisheyeRenderObject*>(model->ActiveObject())->Name(),
              c.stitch    ? "DynamicStitchDoubleFisheyeRenderObject"
              : c.oneLens ? "DynamicVertexSingleFisheyeRenderObject"
                          : "DynamicVertexDoubleFisheyeRenderObject");
    // The view magnifies the lens images: the lens coordinates of the
    // 3.6-degree sphere cells and the two resamplings weigh less than on
    // the panorama.
    EXPECT_GE(psnr, 36.0);
    if (c.oneLens) {
      const SphereView beyond = SphereReference(*model, equirect, w, h, turn, 105.0);
      const cv::Mat outside = ~beyond.mask;
      if (cv::countNonZero(outside) > 0) EXPECT_LT(cv::mean(drawn, outside)[0], 1.0) << "black beyond the lens";
    }
  }
}

// A two-lens object given a one-lens model, or a one-lens object a fisheye
// index its model does not have, builds nothing and answers -1 (the factory
// refuses both before); the sphere objects draw only through a perspective
// camera.
TEST_F(FisheyeObjectsTest, ObjectsRefuseWhatTheyCannotDraw) {
  RenderModelType two(RenderModelType::SPHERE_STITCHING);
  two.SetOffsetAutoVersion(rig.offsetText());
  RenderModelType one(RenderModelType::SPHERE_FISHEYE_DEWARP);
  one.SetOffsetAutoVersion(rig.firstLensOffsetText());
  FisheyeRenderObject::Setup oneLensModel = FisheyeRenderObject::SetupFrom(two, false, 0);
  oneLensModel.fisheyeModel = one.GetFisheyeModel();
  const FisheyeRenderObject::Setup oneLens = FisheyeRenderObject::SetupFrom(one, false, 0);
  {
    llog::testing::LogCapture log;
    DynamicVertexDoubleFisheyeStitchObject plane(oneLensModel, "plane");
    EXPECT_EQ(plane.Init(env->appContext), -1);
    EXPECT_FALSE(plane.HasPipeline("RGB"));
    DynamicVertexDoubleFisheyeRenderObject sphere(oneLensModel, "sphere");
    EXPECT_EQ(sphere.Init(env->appContext), -1);
    EXPECT_FALSE(sphere.HasPipeline("RGB"));
    EXPECT_NE(log.Text().find("render model setup error, single fisheye offset but use double fisheye model"),
              std::string::npos);
    DynamicVertexSingleFisheyeStitchObject singlePlane(oneLens, "single plane", 6.2831855f, 1);
    EXPECT_EQ(singlePlane.Init(env->appContext), -1);
    DynamicVertexSingleFisheyeRenderObject singleSphere(oneLens, -1, "single sphere");
    EXPECT_EQ(singleSphere.Init(env->appContext), -1);
    EXPECT_FALSE(singleSphere.HasPipeline("RGB"));
  }
  {
    // 301 x 256 vertices are more than 16-bit indices address.
    llog::testing::LogCapture log;
    FisheyeRenderObject::Setup wide = FisheyeRenderObject::SetupFrom(two, false, 0);
    wide.slices = 300;
    wide.stacks = 255;
    DynamicVertexDoubleFisheyeStitchObject plane(wide, "plane");
    EXPECT_EQ(plane.Init(env->appContext), -1);
    EXPECT_FALSE(plane.HasPipeline("RGB"));
    FisheyeRenderObject::Setup wideOne = oneLens;
    wideOne.slices = 300;
    wideOne.stacks = 255;
    DynamicVertexSingleFisheyeStitchObject singlePlane(wideOne, "single plane", 6.2831855f, 0);
    EXPECT_EQ(singlePlane.Init(env->appContext), -1);
    EXPECT_FALSE(singlePlane.HasPipeline("RGB"));
    EXPECT_NE(log.Text().find("render model setup error, a plane of 300 x 255 cells"), std::string::npos);
  }
  {
    llog::testing::LogCapture log;
    RenderModelType index = one;
    index.SetFisheyeIndex(1);
    EXPECT_FALSE(FisheyeRenderObject::CanCreate(index));
    EXPECT_EQ(FisheyeRenderObject::CreateObject(index, false, 0), nullptr);
    EXPECT_NE(log.Text().find("fisheye index 1 out of the 1 lens models"), std::string::npos) << log.Text();
    RenderModelType model = two;
    model.SetFisheyeModel(one.GetFisheyeModel());
    EXPECT_EQ(FisheyeRenderObject::CreateObject(model, false, 0), nullptr);
    // No point-of-view object draws a panorama.
    RenderModelType pov(RenderModelType::PLANE_STITCHING);
    pov.SetOffsetAutoVersion(rig.offsetText());
    pov.SetPovMode(1);
    EXPECT_EQ(FisheyeRenderObject::CreateObject(pov, false, 0), nullptr);
    EXPECT_NE(log.Text().find("Planestitching cannot use pov!!"), std::string::npos);
  }

  DynamicVertexDoubleFisheyeRenderObject sphere(FisheyeRenderObject::SetupFrom(two, false, 0), "sphere");
  sphere.SetFrustumCulling(false);
  DynamicVertexSingleFisheyeRenderObject single(oneLens, 0, "single");
  ASSERT_EQ(sphere.Init(env->appContext), 0);
  ASSERT_EQ(single.Init(env->appContext), 0);
  // The factory's 100 slices and 50 stacks.
  EXPECT_EQ(sphere.VertexCount(), 5151u);
  EXPECT_EQ(sphere.DrawCount(), 30000);
  EXPECT_EQ(single.TriangleCount(), 10000u);
  EXPECT_EQ(single.DrawCount(), 0) << "nothing before the first update";
  Kestrel::OrthographicCamera ortho(-1, 1, 1, -1, "OrthographicCamera", glm::vec3(0, 1, 0));
  Kestrel::PerspectiveCamera perspective(1.5707964f, 1.0f, "PerspectiveCamera", glm::vec3(0, 1, 0));
  const cvn::MediaSampleTime time(0, 0.0, 0.0);
  {
    llog::testing::LogCapture log;
    EXPECT_FALSE(sphere.UpdateDynamicDoubleFisheyeSphere(nullptr, time, glm::mat4(1.0f), &ortho, true));
    EXPECT_FALSE(single.UpdateDynamicSingleFisheyeSphere(nullptr, time, glm::mat4(1.0f), &ortho, true));
    EXPECT_NE(log.Text().find("needs a perspective camera"), std::string::npos);
    EXPECT_EQ(sphere.DrawCount(), 30000);
    EXPECT_EQ(single.DrawCount(), 0);
  }
  // Without culling every triangle stays; without a stabiliser every
  // rotation is the identity.
  EXPECT_TRUE(sphere.UpdateDynamicDoubleFisheyeSphere(nullptr, time, glm::mat4(1.0f), &perspective, true));
  EXPECT_EQ(sphere.DrawCount(), 30000);
  EXPECT_EQ(sphere.Rotations()[2575], glm::mat3(1.0f));
  // The one-lens sphere culls with a view 10 degrees wider than the camera's:
  // a 90-degree view keeps about a sixth of the sphere.
  EXPECT_TRUE(single.UpdateDynamicSingleFisheyeSphere(nullptr, time, glm::mat4(1.0f), &perspective, true));
  EXPECT_GT(single.DrawCount(), 30000 / 10);
  EXPECT_LT(single.DrawCount(), 30000 / 3);
}

// A stabiliser whose rotations are no numbers, as damaged gyro records give.
class NotANumberStabilizer : public Stabilizer {
 public:
  int LoadData() override { return 0; }
  int PrepareData() override { return 0; }
  glm::quat GetStabilizerQuaternion(double) override { return glm::quat(kNaN, kNaN, kNaN, kNaN); }
  glm::quat GetFilterQuaternion(double) override { return glm::quat(1.0f, 0.0f, 0.0f, 0.0f); }
  glm::mat4 GetStabilizerMatrix(double) override { return glm::mat4(kNaN); }
  glm::mat4 GetFilterMatrix(double) override { return glm::mat4(1.0f); }
  double ToGyroTimeMs(const cvn::MediaSampleTime& time, int) override { return time.timeMs; }
  void SetStabType(StabType) override {}
  StabType GetStabType() override { return StabType::kFullDirectional; }
  bool IsChanged(int32_t lastSeen, int32_t& current) override {
    current = 1;
    return lastSeen != 1;
  }
  static constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
};

// What the objects cannot draw is refused, one row each: lens models that
// map every direction to one point or divide by zero (a radius, picture or
// field of view of 0 drew one colour or black and said so as a success), a
// stabiliser turning the frame by rotations that are no numbers (black or
// one colour, success), a stitch map no texture takes (drawn without the
// map, success), and spheres of no cell or of more vertices than 16-bit
// indices address (black, success).
TEST_F(FisheyeObjectsTest, WhatTheyCannotDrawIsRefused) {
  const auto withLenses = [this](int code, const std::function<void(FisheyeImageModel&)>& edit) {
    RenderModelType type(code);
    type.SetOffsetAutoVersion(rig.offsetText());
    auto model = std::make_shared<FisheyeModel>(*type.GetFisheyeModel());
    for (FisheyeImageModel& lens : model->lenses_) edit(lens);
    type.SetFisheyeModel(model);
    return type;
  };
  // Whether the model takes the frame (a refused frame is not rendered).
  const auto takes = [this](const std::shared_ptr<RenderModel>& model) {
    source.AddSampleGroup(
        std::make_shared<cvn::VideoSampleGroup>(std::vector<cvn::MediaSamplePtr>{SampleOf(frame, 0.0)}));
    if (!source.PrepareAndCheckUpdate(nullptr)) return false;
    source.Update();
    OffscreenRender render(64, 48, true);
    render.SetRootRenderModel(model);
    render.Init(env->appContext, nullptr);
    const bool taken = render.UpdateFrameGroup(source.GetTextureGroup());
    render.Deinit();
    return taken;
  };
  const auto stabilised = [](std::shared_ptr<RenderModel> model) {
    dynamic_cast<StabilizerFeature&>(*model).SetStablizer(std::make_shared<NotANumberStabilizer>());
    return model;
  };
  const auto sphereOfCells = [this](uint32_t slices, uint8_t stacks) {
    RenderModelType type(RenderModelType::SPHERE_STITCHING);
    type.SetOffsetAutoVersion(rig.offsetText());
    type.SetSphereSlices(slices);
    type.SetSphereStacks(stacks);
    return type;
  };
  struct Row {
    const char* input;
    std::function<bool()> answer;
    bool expected;
  };
  const Row rows[] = {
      {"lenses of the rig", [&] { return FisheyeRenderObject::CanCreate(withLenses(11, [](FisheyeImageModel&) {})); },
       true},
      {"lenses of radius 0", [&] {
         return FisheyeRenderObject::CanCreate(withLenses(11, [](FisheyeImageModel& l) { l.radius_ = 0.0f; }));
       }, false},
      {"lenses of a picture 0 wide", [&] {
         return FisheyeRenderObject::CanCreate(withLenses(2, [](FisheyeImageModel& l) { l.width_ = 0; }));
       }, false},
      {"lenses of field of view 0", [&] {
         return FisheyeRenderObject::CanCreate(withLenses(2, [](FisheyeImageModel& l) { l.fov_ = 0.0f; }));
       }, false},
      {"sphere turned by rotations that are no numbers", [&] {
         RenderModelType type(RenderModelType::SPHERE_STITCHING);
         type.SetOffsetAutoVersion(rig.offsetText());
         return takes(stabilised(std::make_shared<SphereRenderModel>(type)));
       }, false},
      {"panorama turned by rotations that are no numbers", [&] {
         RenderModelType type(RenderModelType::PLANE_STITCHING);
         type.SetOffsetAutoVersion(rig.offsetText());
         return takes(stabilised(std::make_shared<PlaneStitchingRenderModel>(type)));
       }, false},
      {"stitch map wider than the GL's largest texture", [&] {
         GLint maxSize = 0;
         glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
         std::vector<uint8_t> bytes(static_cast<size_t>(maxSize + 8) * 16);
         ImageCPUData map(awl::ReadOnlyBufferRef(bytes.data(), static_cast<int>(bytes.size())), maxSize + 8, 1, 18,
                          STITCH_UV_MAP);
         StitchMapTexture texture(4, Kestrel::TextureFilterMode::Linear);
         return texture.Upload(env->appContext, map);
       }, false},
      {"sphere of 0 x 50 cells", [&] { return takes(std::make_shared<SphereRenderModel>(sphereOfCells(0, 50))); },
       false},
      {"sphere of 300 x 255 cells", [&] {
         return takes(std::make_shared<SphereRenderModel>(sphereOfCells(300, 255)));
       }, false},
      {"stitched sphere of 100 x 0 cells", [&] {
         RenderModelType type = sphereOfCells(100, 0);
         type.SetDynamicStitchType(2);
         return takes(std::make_shared<SphereRenderModel>(type));
       }, false},
  };
  llog::testing::LogCapture log;
  for (const Row& row : rows) EXPECT_EQ(row.answer(), row.expected) << row.input;
  EXPECT_NE(log.Text().find("maps no picture"), std::string::npos);
  EXPECT_NE(log.Text().find("by rotations that are not numbers"), std::string::npos);
  EXPECT_NE(log.Text().find("a sphere of 0 x 50 cells"), std::string::npos);
}

// Without a new frame or a stabiliser the two-lens sphere culls again when
// the view turns or the camera zooms.
TEST_F(FisheyeObjectsTest, SphereCullsAgainForANewViewOrZoom) {
  RenderModelType two(RenderModelType::SPHERE_STITCHING);
  two.SetOffsetAutoVersion(rig.offsetText());
  DynamicVertexDoubleFisheyeRenderObject sphere(FisheyeRenderObject::SetupFrom(two, false, 0), "sphere");
  ASSERT_EQ(sphere.Init(env->appContext), 0);
  Kestrel::PerspectiveCamera camera(1.5707964f, 1.0f, "PerspectiveCamera", glm::vec3(0, 1, 0));
  const cvn::MediaSampleTime time(0, 0.0, 0.0);
  const glm::mat4 ahead(1.0f);
  const glm::mat4 up = glm::rotate(glm::mat4(1.0f), 1.5707964f, glm::vec3(1, 0, 0));
  // The first update runs for the first stabiliser check.
  ASSERT_TRUE(sphere.UpdateDynamicDoubleFisheyeSphere(nullptr, time, ahead, &camera, false));
  const int32_t wide = sphere.DrawCount();
  EXPECT_LT(wide, 30000);
  camera.SetZoom(2.0f);
  ASSERT_TRUE(sphere.UpdateDynamicDoubleFisheyeSphere(nullptr, time, ahead, &camera, false));
  const int32_t zoomed = sphere.DrawCount();
  EXPECT_LT(zoomed, wide) << "a narrower view keeps fewer triangles";
  ASSERT_TRUE(sphere.UpdateDynamicDoubleFisheyeSphere(nullptr, time, up, &camera, false));
  const int32_t pole = sphere.DrawCount();
  EXPECT_NE(pole, zoomed) << "the cells around the pole are culled otherwise";
  camera.SetZoom(1.0f);
  ASSERT_TRUE(sphere.UpdateDynamicDoubleFisheyeSphere(nullptr, time, up, &camera, false));
  EXPECT_GT(sphere.DrawCount(), pole) << "the wider view again";
}

// Every object compiles and links the RGB, NV12 and YUV programs of both of
// its layouts (one side-by-side image, one texture per lens).
TEST_F(FisheyeObjectsTest, EveryObjectBuildsAllItsPrograms) {
  RenderModelType two(RenderModelType::SPHERE_STITCHING);
  two.SetOffsetAutoVersion(rig.offsetText());
  RenderModelType one(RenderModelType::SPHERE_FISHEYE_DEWARP);
  one.SetOffsetAutoVersion(rig.firstLensOffsetText());
  for (int layout : {0, 2}) {
    FisheyeRenderObject::Setup twoLens = FisheyeRenderObject::SetupFrom(two, false, 0);
    twoLens.imageLayout = ImageLayout(layout);
    const FisheyeRenderObject::Setup oneLens = FisheyeRenderObject::SetupFrom(one, false, 0);
    std::vector<std::unique_ptr<FisheyeRenderObject>> objects;
    objects.push_back(std::make_unique<DynamicVertexDoubleFisheyeStitchObject>(twoLens, "a"));
    objects.push_back(std::make_unique<DynamicVertexDoubleFisheyeRenderObject>(twoLens, "b"));
    objects.push_back(std::make_unique<DynamicStatichDoubleFisheyeRenderObject>(twoLens, "c"));
    objects.push_back(std::make_unique<DynamicVertexSingleFisheyeStitchObject>(oneLens, "d", 6.2831855f, 0));
    objects.push_back(std::make_unique<DynamicVertexSingleFisheyeRenderObject>(oneLens, 0, "e"));
    for (auto& object : objects) {
      llog::testing::LogCapture log;
      EXPECT_GE(object->Init(env->appContext), 0) << object->Name();
      for (const char* format : {"RGB", "NV12", "YUV"})
        EXPECT_TRUE(object->HasPipeline(format)) << object->Name() << " layout " << layout << " " << format << "\n"
                                                 << log.Text();
      EXPECT_EQ(object->RequiredTextureCount(), object.get() == objects[3].get() || object.get() == objects[4].get()
                                                    ? 1
                                                    : (layout == 2 ? 2 : 1));
    }
  }
}

// The point-of-view objects: the sphere's picture at the pass size, then the
// fixed compression p = (u + a1 sin(pi x) / 2, v + y (y + 1) (y - 1) (b1 x^2 +
// b2) / 2), x = 2u - 1, y = 2v - 1, read bilinearly; compared with the plain
// sphere's picture put through that warp on the CPU.
TEST(PovPassSize, FollowsTheViewportWidthAtFourThirds) {
  EXPECT_EQ(PovPassSize(1920, 1080, 1.3333334f), (std::array<int, 2>{1920, 1440}));
  EXPECT_EQ(PovPassSize(1000, 1000, 1.3333334f), (std::array<int, 2>{1000, 750}));
  EXPECT_EQ(PovPassSize(640, 480, 1.3333334f), (std::array<int, 2>{640, 480}));
}

TEST_F(FisheyeObjectsTest, PovObjectsShowTheSphereThroughTheCompression) {
  constexpr int w = 320, h = 240;
  for (const bool stitch : {false, true}) {
    RenderModelType type(stitch ? RenderModelType::SPHERE_STITCHING : RenderModelType::SPHERE_FISHEYE_DEWARP);
    type.SetOffsetAutoVersion(stitch ? rig.offsetText() : rig.firstLensOffsetText());
    if (stitch) {
      type.SetDynamicStitchType(3);
      type.SetGlidelockMapSize(kW, kH);
    }
    const std::vector<cv::Mat> images = Images(stitch ? frame : frame(cv::Rect(0, 0, kSide, kSide)));
    const cv::Mat plain = Render(std::make_shared<SphereRenderModel>(type), images, w, h);
    type.SetPovMode(1);
    ASSERT_TRUE(SphereRenderModel::CanDraw(type));
    auto model = std::make_shared<SphereRenderModel>(type);
    const cv::Mat drawn = Render(model, images, w, h);
    EXPECT_EQ(static_cast<FisheyeRenderObject*>(model->ActiveObject())->Name(),
              stitch ? "PovDynamicStitchObject" : "DynamicVertexSingleFisheyeRenderObject");
    cv::Mat mapX(h, w, CV_32F), mapY(h, w, CV_32F);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const double u = (x + 0.5) / w, v = 1.0 - (y + 0.5) / h;
        const double px = 2 * u - 1, py = 2 * v - 1;
        const double wu = u + 0.5 * 0.06597165763378143 * std::sin(kPi * px);
        const double wv = v + 0.5 * py * (py + 1) * (py - 1) * (0.07823719084262848 * px * px + 0.05808549001812935);
        mapX.at<float>(y, x) = static_cast<float>(wu * w - 0.5);
        mapY.at<float>(y, x) = static_cast<float>((1.0 - wv) * h - 0.5);
      }
    }
    cv::Mat expected;
    cv::remap(plain, expected, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    const double psnr = cv::PSNR(drawn, expected);
    std::printf("%s pov object against the warped sphere: %.2f dB\n", stitch ? "stitched" : "one-lens", psnr);
    // Two 8-bit bilinear resamplings of the same picture.
    EXPECT_GE(psnr, 38.0);
  }
  // A camera that is not 4:3 is refused and nothing is drawn.
  llog::testing::LogCapture log;
  RenderModelType type(RenderModelType::SPHERE_FISHEYE_DEWARP);
  type.SetOffsetAutoVersion(rig.firstLensOffsetText());
  type.SetPovMode(1);
  const cv::Mat wide = Render(std::make_shared<SphereRenderModel>(type), Images(frame(cv::Rect(0, 0, kSide, kSide))),
                              400, 225);
  EXPECT_NE(log.Text().find("pov mode: 1 not support camera aspect: 1.77"), std::string::npos);
  EXPECT_LT(cv::mean(wide)[0], 1.0);
}

namespace {

// A camera rocking about x (0.2 rad at 1.3 Hz) while it pans about z, 200 Hz
// gyro records from 5 s on the gyro clock, as the stabiliser reads them;
// held still, so that the view never leaves the image and the sweep counts.
std::shared_ptr<SequenceStabilizer> RockingStabilizer() {
  std::vector<extra_info::GyroRecord> records;
  const double w = 2 * kPi * 1.3;
  for (int i = 0; i < 6 * 200; ++i) {
    const double t = i / 200.0;
    const double theta = 0.2 * std::sin(w * t);
    extra_info::GyroRecord r{};
    r.timestamp = 5000 + i * 5;
    r.gx = 0.2 * w * std::cos(w * t);
    r.gy = 0.3 * std::sin(theta);
    r.gz = 0.3 * std::cos(theta);
    r.ay = -std::sin(theta);
    r.az = -std::cos(theta);
    records.push_back(r);
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(records.data());
  auto buffer = std::make_shared<RawDataMemBuffer>(
      awl::WritableBufferRef(bytes, static_cast<int>(records.size() * sizeof(extra_info::GyroRecord))),
      static_cast<int>(sizeof(extra_info::GyroRecord)));
  auto stabilizer = std::make_shared<SequenceStabilizer>(std::make_shared<FixGyroData>(-1, 5000.0, buffer),
                                                         StabType::kStill,
                                                         cvn::Stabilizer::GyroAlgorithm::CVN_BRUTE_INTEGRATE);
  std::vector<cvn::MediaSampleTime> pts;
  for (int i = 0; i < 150; ++i) pts.emplace_back(0, i * 1000.0 / 30.0);
  stabilizer->SetVideoPtsList(pts);
  EXPECT_EQ(stabilizer->LoadData(), SequenceStabilizer::kLoaded);
  return stabilizer;
}

float AngleBetween(const glm::quat& a, const glm::quat& b) {
  return 2.0f * std::acos(std::min(1.0f, std::fabs(glm::dot(glm::normalize(a), glm::normalize(b)))));
}

}  // namespace

// The one-lens sphere turns each visible vertex by the stabiliser's rotation
// at its row's capture time: the frame's time at the middle row, spread
// over the sweep; with no sweep every vertex takes the frame's rotation.
TEST_F(FisheyeObjectsTest, SphereVerticesTakeTheRotationOfTheirRowTime) {
  const std::shared_ptr<SequenceStabilizer> s = RockingStabilizer();
  RenderModelType one(RenderModelType::SPHERE_FISHEYE_DEWARP);
  one.SetOffsetAutoVersion(rig.firstLensOffsetText());
  const cvn::MediaSampleTime frameTime(0, 1000.0);
  const double t = s->ToGyroTimeMs(frameTime, 0);
  Kestrel::PerspectiveCamera camera(1.5707964f, 1.0f, "PerspectiveCamera", glm::vec3(0, 1, 0));
  for (const double sweep : {0.0, 30.0}) {
    s->SetSweepTime(sweep);
    const double used = s->CheckIfOutofBoundry(frameTime, true) ? 0.0 : sweep;
    DynamicVertexSingleFisheyeRenderObject object(FisheyeRenderObject::SetupFrom(one, true, 0), 0, "single");
    ASSERT_EQ(object.Init(env->appContext), 0);
    ASSERT_TRUE(object.UpdateDynamicSingleFisheyeSphere(s.get(), frameTime, glm::mat4(1.0f), &camera, true));
    const glm::quat centre = s->GetStabilizerQuaternion(t);
    const float reach = std::max(AngleBetween(s->GetStabilizerQuaternion(t - used / 2), centre),
                                 AngleBetween(s->GetStabilizerQuaternion(t + used / 2), centre));
    float widest = 0.0f;
    size_t turned = 0;
    for (size_t i = 0; i < object.VertexCount(); ++i) {
      const glm::mat3& r = object.Rotations()[i];
      if (r == glm::mat3(1.0f)) continue;
      ++turned;
      const float a = AngleBetween(glm::quat_cast(r), centre);
      widest = std::max(widest, a);
      EXPECT_LE(a, reach + 1e-4f) << i;
    }
    std::printf("sweep %.0f ms (used %.0f): %zu vertices turned, widest %.5f rad from the frame's, ends %.5f\n", sweep,
                used, turned, widest, reach);
    EXPECT_GT(turned, object.VertexCount() / 10);
    if (used > 0.0) {
      EXPECT_GT(widest, 0.5f * reach) << "the rows spread over the sweep";
    } else {
      EXPECT_LT(widest, 1e-4f);
    }
  }
}

// The plane objects turn each vertex by the stabiliser's rotation at its
// row's capture time, after the view orientation at the frame's time: every
// rotation lies within the sweep's reach of the frame's, and the rows spread
// over it. A redraw with the same stabiliser keeps the rotations, even for
// another frame time; a new frame takes the new time.
TEST_F(FisheyeObjectsTest, PlaneVerticesTakeTheRotationOfTheirRowTime) {
  const std::shared_ptr<SequenceStabilizer> s = RockingStabilizer();
  s->SetSweepTime(30.0);
  const cvn::MediaSampleTime frameTime(0, 1000.0), later(0, 1100.0);
  for (const bool oneLens : {false, true}) {
    RenderModelType type(oneLens ? RenderModelType::PLANE_FISHEYE_DEWARP : RenderModelType::PLANE_STITCHING);
    type.SetOffsetAutoVersion(oneLens ? rig.firstLensOffsetText() : rig.offsetText());
    const FisheyeRenderObject::Setup setup = FisheyeRenderObject::SetupFrom(type, true, 0);
    DynamicVertexDoubleFisheyeStitchObject two(setup, "plane");
    DynamicVertexSingleFisheyeStitchObject one(setup, "single plane", 6.2831855f, 0);
    ASSERT_EQ(oneLens ? one.Init(env->appContext) : two.Init(env->appContext), 1);
    const auto update = [&](const cvn::MediaSampleTime& time, bool newFrame) {
      if (oneLens) {
        one.UpdateDynamicSingleFisheyePlane(s.get(), time, newFrame);
      } else {
        two.UpdateDynamicDoubleFisheyePlane(s.get(), time, newFrame);
      }
    };
    const VertexRotationBuffer& rotations = oneLens ? one.Rotations() : two.Rotations();
    // The factory's 100 slices and 50 stacks.
    ASSERT_EQ(oneLens ? one.VertexCount() : two.VertexCount(), 5151u);
    ASSERT_EQ(rotations.Size(), 5151u);

    update(frameTime, true);
    const double t1 = s->ToGyroTimeMs(frameTime, 0);
    const double used = oneLens && s->CheckIfOutofBoundry(frameTime, true) ? 0.0 : 30.0;
    std::vector<double> lensTimes = {t1};
    if (!oneLens) lensTimes.push_back(s->ToGyroTimeMs(frameTime, 1));
    const glm::quat view = s->GetFilterQuaternion(t1);
    const glm::quat centre = view * s->GetStabilizerQuaternion(t1);
    float reach = 0.0f;
    for (double t : lensTimes)
      for (double e : {-used / 2, used / 2})
        reach = std::max(reach, AngleBetween(view * s->GetStabilizerQuaternion(t + e), centre));
    float widest = 0.0f;
    for (size_t i = 0; i < rotations.Size(); ++i) {
      const float a = AngleBetween(glm::quat_cast(rotations[i]), centre);
      widest = std::max(widest, a);
      ASSERT_LE(a, reach + 1e-4f) << oneLens << " vertex " << i;
    }
    std::printf("%s plane: widest %.5f rad from the frame's, the sweep's reach %.5f\n", oneLens ? "one-lens" : "two-lens",
                widest, reach);
    EXPECT_GT(reach, 0.0f);
    EXPECT_GT(widest, 0.5f * reach) << oneLens;

    std::vector<glm::mat3> kept(rotations.Size());
    for (size_t i = 0; i < kept.size(); ++i) kept[i] = rotations[i];
    update(later, false);
    for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(rotations[i], kept[i]) << oneLens << " vertex " << i;
    update(later, true);
    size_t moved = 0;
    for (size_t i = 0; i < kept.size(); ++i) moved += rotations[i] != kept[i];
    EXPECT_GT(moved, kept.size() / 2) << oneLens;
  }
}

// The factory's planes: 101 x 51 vertices, and for the half-panorama of one
// lens half the slices, 51 x 51.
TEST_F(FisheyeObjectsTest, FactoryPlanesHaveTheirGrids) {
  const struct Case {
    int32_t code;
    int32_t outputEquiType;
    size_t vertices;
  } cases[] = {{RenderModelType::PLANE_STITCHING, 0, 5151},
               {RenderModelType::PLANE_FISHEYE_DEWARP, 0, 5151},
               {RenderModelType::PLANE_FISHEYE_DEWARP, 1, 2601}};
  for (const Case& c : cases) {
    RenderModelType type(c.code);
    const bool oneLens = c.code == RenderModelType::PLANE_FISHEYE_DEWARP;
    type.SetOffsetAutoVersion(oneLens ? rig.firstLensOffsetText() : rig.offsetText());
    type.SetOutputEquiType(c.outputEquiType);
    std::unique_ptr<FisheyeRenderObject> object = FisheyeRenderObject::CreateObject(type, false, 0);
    ASSERT_TRUE(object) << c.code;
    ASSERT_EQ(object->Init(env->appContext), 1) << c.code;
    if (oneLens) {
      auto* plane = dynamic_cast<DynamicVertexSingleFisheyeStitchObject*>(object.get());
      ASSERT_NE(plane, nullptr);
      EXPECT_EQ(plane->VertexCount(), c.vertices) << c.outputEquiType;
      EXPECT_EQ(plane->Rotations().Size(), c.vertices) << c.outputEquiType;
    } else {
      auto* plane = dynamic_cast<DynamicVertexDoubleFisheyeStitchObject*>(object.get());
      ASSERT_NE(plane, nullptr);
      EXPECT_EQ(plane->VertexCount(), c.vertices);
      EXPECT_EQ(plane->Rotations().Size(), c.vertices);
    }
  }
}

// The one-lens sphere on the ico-spheres (levels 0 and 1: three and four
// subdivisions) shows the scene as the UV sphere does.
TEST_F(FisheyeObjectsTest, IcoSpheresShowTheSceneAsTheUvSphere) {
  constexpr int w = 320, h = 240;
  for (const uint32_t level : {0u, 1u}) {
    RenderModelType type(RenderModelType::SPHERE_FISHEYE_DEWARP);
    type.SetOffsetAutoVersion(rig.firstLensOffsetText());
    type.SetUseIcoSphere(true);
    type.SetIcoSphereDivideLevel(level);
    auto model = std::make_shared<SphereRenderModel>(type);
    const cv::Mat drawn = Render(model, Images(frame(cv::Rect(0, 0, kSide, kSide))), w, h);
    const SphereView view = SphereReference(*model, equirect, w, h, glm::mat4(1.0f), 85.0);
    const double psnr = scene::maskedPsnr(drawn, view.reference, view.mask);
    std::printf("ico-sphere level %u: %.2f dB\n", level, psnr);
    EXPECT_GE(psnr, 36.0) << level;
  }
}

// One lens of a side-by-side two-lens frame, chosen by the fisheye index:
// its own half of the frame, with its axis at the panorama's centre (the
// second lens looks the other way, half a turn from the first).
TEST_F(FisheyeObjectsTest, SingleLensPlaneShowsTheIndexedLensOfATwoLensFrame) {
  for (const int index : {0, 1}) {
    RenderModelType type(RenderModelType::PLANE_FISHEYE_DEWARP);
    type.SetOffsetAutoVersion(rig.offsetText());
    type.SetFisheyeIndex(index);
    ASSERT_TRUE(PlaneStitchingRenderModel::CanDraw(type));
    const cv::Mat drawn = Render(std::make_shared<PlaneStitchingRenderModel>(type), Images(frame), kW, kH);
    const cv::Mat reference = PanoramaReference(equirect, kW, kH, 2 * kPi, index == 0 ? kPi : 0.0f);
    const double psnr = scene::maskedPsnr(drawn, reference, NearFirstLensAxis(kW, kH, 85.0));
    std::printf("lens %d of two against the scene: %.2f dB\n", index, psnr);
    EXPECT_GE(psnr, 33.0) << index;
  }
}

// One lens of a side-by-side two-lens frame on the one-lens sphere, chosen by
// the fisheye index: sampled in its own half of the frame, its axis at +z
// (the second lens looks the other way, half a turn about y from the first),
// black beyond its field of view.
TEST_F(FisheyeObjectsTest, OneLensSphereShowsTheIndexedLensOfATwoLensFrame) {
  constexpr int w = 320, h = 240;
  for (const int index : {0, 1}) {
    RenderModelType type(RenderModelType::SPHERE_FISHEYE_DEWARP);
    type.SetOffsetAutoVersion(rig.offsetText());
    type.SetFisheyeIndex(index);
    ASSERT_TRUE(SphereRenderModel::CanDraw(type));
    auto model = std::make_shared<SphereRenderModel>(type);
    const glm::mat4 turn =
        index == 0 ? glm::mat4(1.0f) : glm::rotate(glm::mat4(1.0f), 3.1415927f, glm::vec3(0, 1, 0));
    const cv::Mat drawn = Render(model, Images(frame), w, h);
    const SphereView view = SphereReference(*model, equirect, w, h, turn, 85.0);
    ASSERT_GT(cv::countNonZero(view.mask), w * h / 5) << "the view looks into lens " << index;
    const double psnr = scene::maskedPsnr(drawn, view.reference, view.mask);
    std::printf("one-lens sphere, lens %d of two: %.2f dB over %.0f%% of the view\n", index, psnr,
                100.0 * cv::countNonZero(view.mask) / (w * h));
    EXPECT_GE(psnr, 36.0) << index;
    const cv::Mat outside = ~SphereReference(*model, equirect, w, h, turn, 105.0).mask;
    if (cv::countNonZero(outside) > 0) EXPECT_LT(cv::mean(drawn, outside)[0], 1.0) << "black beyond lens " << index;
  }
}

// The sphere model's object and stitcher by dynamic stitch type.
TEST_F(FisheyeObjectsTest, SphereModelMakesTheStitcherItsObjectNeeds) {
  struct Case {
    int32_t stitchType;
    const char* object;
    int stitcherType;  // -1: no stitcher
  };
  for (const Case& c : {Case{0, "DynamicVertexDoubleFisheyeRenderObject", -1},
                        Case{2, "DynamicStitchDoubleFisheyeRenderObject", 2},
                        Case{3, "DynamicStitchDoubleFisheyeRenderObject", 3}}) {
    RenderModelType type(RenderModelType::SPHERE_STITCHING);
    type.SetOffsetAutoVersion(rig.offsetText());
    type.SetDynamicStitchType(c.stitchType);
    type.SetGlidelockMapSize(kW, kH);
    auto model = std::make_shared<SphereRenderModel>(type);
    Render(model, Images(frame), 64, 48);
    auto* object = static_cast<FisheyeRenderObject*>(model->ActiveObject());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Name(), c.object);
    if (c.stitcherType < 0) {
      EXPECT_EQ(object->dynamicStitcher_, nullptr);
    } else {
      ASSERT_NE(object->dynamicStitcher_, nullptr);
      EXPECT_EQ(object->dynamicStitcher_->GetDynamicStitchType(), c.stitcherType);
      EXPECT_EQ(object->dynamicStitcher_->IsDynamicVertex(), type.IsDynamicVertex());
    }
  }
}

// A frame without lens gains is fused by the stitch fusion its model gives
// the stitching object: a right lens recorded brighter than the left is
// drawn as bright as the left across the seams of the panorama; without
// fusion the step stays.
TEST_F(FisheyeObjectsTest, StitchingObjectsFuseTheLensesOfFramesWithoutGains) {
  cv::Mat brighter = frame.clone();
  cv::Mat right = brighter.colRange(kSide, 2 * kSide);
  right.convertTo(right, -1, 1.25, 8.0);
  const cv::Mat reference = PanoramaReference(equirect, kW, kH);
  // The mean error of the drawn panorama in a band on either side of each
  // seam (longitudes 90 and 270 degrees): right lens minus left lens.
  const auto seamStep = [&](const cv::Mat& drawn) {
    cv::Mat error;
    cv::subtract(drawn, reference, error, cv::noArray(), CV_32FC3);
    double step = 0.0;
    for (int seam : {kW / 4, 3 * kW / 4}) {
      const cv::Range rows(kH / 4, 3 * kH / 4);
      const double lens0 = cv::mean(error(rows, seam < kW / 2 ? cv::Range(seam + 6, seam + 14)
                                                               : cv::Range(seam - 14, seam - 6)))[1];
      const double lens1 = cv::mean(error(rows, seam < kW / 2 ? cv::Range(seam - 14, seam - 6)
                                                               : cv::Range(seam + 6, seam + 14)))[1];
      step += (lens1 - lens0) / 2;
    }
    return step;
  };
  double steps[2] = {0, 0};
  for (bool fusion : {false, true}) {
    RenderModelType type(RenderModelType::PLANE_STITCHING);
    type.SetOffsetAutoVersion(rig.offsetText());
    type.SetDynamicStitchType(3);
    type.ImageFusionEnable(fusion);
    auto model = std::make_shared<PlaneStitchingRenderModel>(type);
    llog::testing::LogCapture log;
    const cv::Mat drawn = Render(model, Images(brighter), kW, kH);
    auto* object = static_cast<FisheyeRenderObject*>(model->ActiveObject());
    EXPECT_EQ(object->stitchFusion_ != nullptr, fusion);
    EXPECT_EQ(log.Contains("Stitch Fusion accel type:cpu"), fusion);
    steps[fusion] = std::fabs(seamStep(drawn));
    std::printf("plane stitch %s fusion: the lenses %.1f levels apart at the seams\n", fusion ? "with" : "without",
                steps[fusion]);
  }
  EXPECT_GT(steps[0], 15.0);
  EXPECT_LT(steps[1], steps[0] / 5);

  RenderModelType sphere(RenderModelType::SPHERE_STITCHING);
  sphere.SetOffsetAutoVersion(rig.offsetText());
  sphere.SetDynamicStitchType(3);
  sphere.ImageFusionEnable(true);
  auto model = std::make_shared<SphereRenderModel>(sphere);
  llog::testing::LogCapture log;
  Render(model, Images(brighter), 64, 48);
  EXPECT_NE(static_cast<FisheyeRenderObject*>(model->ActiveObject())->stitchFusion_, nullptr);
  EXPECT_TRUE(log.Contains("Stitch Fusion accel type:cpu"));
}

// Stabilised pictures of each dynamic-vertex object: the per-vertex
// rotations (dynamic vertex, no sweep) turn the picture exactly as the
// whole-frame rotation does, and both turn it away from the unstabilised
// picture.
TEST_F(FisheyeObjectsTest, PerVertexRotationsTurnThePictureAsTheFrameRotation) {
  const std::shared_ptr<SequenceStabilizer> s = RockingStabilizer();
  s->SetSweepTime(0.0);
  // A quarter period into the rocking, 0.2 rad from the start.
  frameTimeMs = 192.0;
  for (const int32_t code : {RenderModelType::PLANE_STITCHING, RenderModelType::PLANE_FISHEYE_DEWARP,
                             RenderModelType::SPHERE_STITCHING, RenderModelType::SPHERE_FISHEYE_DEWARP}) {
    const bool oneLens =
        code == RenderModelType::PLANE_FISHEYE_DEWARP || code == RenderModelType::SPHERE_FISHEYE_DEWARP;
    const bool sphere = code == RenderModelType::SPHERE_STITCHING || code == RenderModelType::SPHERE_FISHEYE_DEWARP;
    const int w = sphere ? 320 : kW, h = sphere ? 240 : kH;
    const auto draw = [&](bool stabilised, bool dynamicVertex) {
      RenderModelType type(code);
      type.SetOffsetAutoVersion(oneLens ? rig.firstLensOffsetText() : rig.offsetText());
      type.SetDynamicVertex(dynamicVertex);
      std::shared_ptr<RenderModel> model;
      StabilizerFeature* feature = nullptr;
      if (sphere) {
        auto m = std::make_shared<SphereRenderModel>(type);
        feature = m.get();
        model = m;
      } else {
        auto m = std::make_shared<PlaneStitchingRenderModel>(type);
        feature = m.get();
        model = m;
      }
      if (stabilised) {
        feature->StabilizerEnabled() = true;
        feature->SetStablizer(s);
      }
      return Render(model, Images(oneLens ? frame(cv::Rect(0, 0, kSide, kSide)) : frame), w, h);
    };
    const cv::Mat plain = draw(false, true);
    const cv::Mat perVertex = draw(true, true);
    const cv::Mat perFrame = draw(true, false);
    const cv::Rect body(0, h / 18, w, h - h / 9);
    const double same = cv::PSNR(perVertex(body), perFrame(body));
    const double turned = cv::PSNR(perVertex(body), plain(body));
    std::printf("type %d, per-vertex against per-frame rotation: %.2f dB; against the unstabilised picture: %.2f dB\n",
                code, same, turned);
    EXPECT_GE(same, 40.0) << code;
    EXPECT_LT(turned, same - 10.0) << code;
  }
}

// The stitched panorama turns with the stabiliser's view orientation and
// rotation as the lens-model panorama turns with its frame rotation.
TEST_F(FisheyeObjectsTest, StitchedPlaneTurnsWithTheStabiliserAsTheLensModelPlane) {
  const std::shared_ptr<SequenceStabilizer> s = RockingStabilizer();
  s->SetSweepTime(0.0);
  frameTimeMs = 192.0;
  const auto draw = [&](bool stabilised, int stitchType) {
    RenderModelType type(RenderModelType::PLANE_STITCHING);
    type.SetOffsetAutoVersion(rig.offsetText());
    type.SetDynamicVertex(false);
    type.SetDynamicStitchType(stitchType);
    auto model = std::make_shared<PlaneStitchingRenderModel>(type);
    if (stabilised) {
      model->StabilizerEnabled() = true;
      model->SetStablizer(s);
    }
    return Render(model, Images(frame), kW, kH);
  };
  const cv::Mat lensModel = draw(true, 0);
  const cv::Mat stitched = draw(true, 3);
  const cv::Mat unturned = draw(false, 3);
  const cv::Rect body(0, kH / 18, kW, kH - kH / 9);
  const double same = cv::PSNR(stitched(body), lensModel(body));
  const double turned = cv::PSNR(stitched(body), unturned(body));
  std::printf("stabilised stitched panorama against the lens-model one: %.2f dB; against the unstabilised: %.2f dB\n",
              same, turned);
  EXPECT_GE(same, 30.0);
  EXPECT_LT(turned, same - 8.0);
  // With stabilisation switched off both keep the stabiliser's view
  // orientation alone, and still agree.
  s->SetStabType(StabType::kStabOff);
  const double off = cv::PSNR(draw(true, 3)(body), draw(true, 0)(body));
  std::printf("stitched against lens-model panorama, stabilisation off: %.2f dB\n", off);
  EXPECT_GE(off, 30.0);
}

// The two-lens sphere: one sample per vertex in its lens, two in the seam
// band (|z| <= 0.05) blended between the lenses' row times; every rotation
// lies within the sweep of the frame's.
TEST_F(FisheyeObjectsTest, TwoLensSphereVerticesStayWithinTheSweep) {
  const std::shared_ptr<SequenceStabilizer> s = RockingStabilizer();
  s->SetSweepTime(30.0);
  RenderModelType two(RenderModelType::SPHERE_STITCHING);
  two.SetOffsetAutoVersion(rig.offsetText());
  const cvn::MediaSampleTime frameTime(0, 1000.0);
  Kestrel::PerspectiveCamera camera(1.5707964f, 1.0f, "PerspectiveCamera", glm::vec3(0, 1, 0));
  DynamicVertexDoubleFisheyeRenderObject object(FisheyeRenderObject::SetupFrom(two, true, 0), "sphere");
  object.SetFrustumCulling(false);
  ASSERT_EQ(object.Init(env->appContext), 0);
  ASSERT_TRUE(object.UpdateDynamicDoubleFisheyeSphere(s.get(), frameTime, glm::mat4(1.0f), &camera, true));
  const double t1 = s->ToGyroTimeMs(frameTime, 0), t2 = s->ToGyroTimeMs(frameTime, 1);
  float reach = 0.0f;
  for (double t : {t1, t2})
    for (double e : {-15.0, 15.0})
      reach = std::max(reach, AngleBetween(s->GetStabilizerQuaternion(t + e), s->GetStabilizerQuaternion(t1)));
  float widest = 0.0f;
  // Column n of the UV sphere is never drawn, so never turned.
  for (size_t i = 0; i < object.VertexCount(); ++i) {
    if (i % 101 == 100) continue;
    const float a = AngleBetween(glm::quat_cast(object.Rotations()[i]), s->GetStabilizerQuaternion(t1));
    widest = std::max(widest, a);
    EXPECT_LE(a, reach + 1e-4f) << i;
  }
  std::printf("two-lens sphere: widest %.5f rad from the frame's, the sweep's reach %.5f\n", widest, reach);
  EXPECT_GT(widest, 0.5f * reach);
  EXPECT_EQ(object.DrawCount(), 30000) << "no culling";
}

namespace {

std::shared_ptr<cvn::MediaSample> Yuv420pSampleOf(const cv::Mat& bgr) {
  cv::Mat i420;
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  auto frame = cvn::NewVideoAVFrame(bgr.cols, bgr.rows, AV_PIX_FMT_YUV420P, 32);
  const int w = bgr.cols, h = bgr.rows;
  for (int y = 0; y < h; ++y) std::memcpy(frame->data[0] + y * frame->linesize[0], i420.ptr(y), w);
  const uint8_t* u = i420.ptr(h);
  const uint8_t* v = u + (w / 2) * (h / 2);
  for (int y = 0; y < h / 2; ++y) {
    std::memcpy(frame->data[1] + y * frame->linesize[1], u + y * (w / 2), w / 2);
    std::memcpy(frame->data[2] + y * frame->linesize[2], v + y * (w / 2), w / 2);
  }
  auto sample = std::make_shared<cvn::MediaSample>(frame);
  auto meta = std::make_shared<cvn::MediaSampleMeta>();
  meta->auxInt2 = 1;
  meta->sampleTime = cvn::MediaSampleTime(0, 0.0);
  sample->SetMeta(meta);
  return sample;
}

// A smooth gain map: one lens brighter towards one side, with a gamma-like
// offset, as the fusion leaves them.
std::shared_ptr<ImageCPUData> GainMap(int usage, float tilt) {
  const int w = 200, h = 100;
  awl::WritableBufferRef buffer(w * h * 16);
  auto* g = reinterpret_cast<float*>(buffer.MutableData());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, g += 4) {
      g[0] = 1.0f + tilt * static_cast<float>(x) / w;
      g[1] = 1.0f - 0.5f * tilt * static_cast<float>(y) / h;
      g[2] = 1.0f + 0.25f * tilt;
      g[3] = 0.0f;
    }
  return std::make_shared<ImageCPUData>(awl::ReadOnlyBufferRef(std::move(buffer)), w, h, kMapFormatFloat4, usage);
}

// A one-channel map of w x h that changes within a few texels, so that a
// fetch at another size or texel shows: a colour-adjust gain of 0.5 to 1,
// or a fisheye alpha of stripes of 1 and 0.1 with zeros over the last
// eighth of each lens half.
std::shared_ptr<ImageCPUData> OneChannelMap(int usage, int w, int h) {
  awl::WritableBufferRef buffer(w * h * 4);
  auto* v = reinterpret_cast<float*>(buffer.MutableData());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, ++v) {
      if (usage == COLOR_ADJUST_MAP) {
        *v = 0.75f + 0.25f * std::sin(0.7f * x) * std::cos(0.9f * y);
      } else {
        *v = x % (w / 2) >= w / 2 - w / 16 ? 0.0f : (x / 3 + y / 5) % 2 ? 1.0f : 0.1f;
      }
    }
  return std::make_shared<ImageCPUData>(awl::ReadOnlyBufferRef(std::move(buffer)), w, h, kMapFormatFloat1, usage);
}

cv::Mat Bgr(const AVFrame& rgba) {
  cv::Mat view(rgba.height, rgba.width, CV_8UC4, rgba.data[0], rgba.linesize[0]);
  cv::Mat bgr;
  cv::cvtColor(view, bgr, cv::COLOR_RGBA2BGR);
  return bgr;
}

// The frame as the encoder takes it.
cv::Mat I420(const AVFrame& rgba) {
  cv::Mat yuv;
  cv::cvtColor(Bgr(rgba), yuv, cv::COLOR_BGR2YUV_I420);
  return yuv;
}

}  // namespace

// The stitched plane computed on the CPU is the picture the GL draw makes,
// unturned, turned about the vertical axis and tilted, with fusion gains,
// and reduced (each fetch box-filtered): drawn directly for a first frame,
// with the fetches kept from a second frame of the same turn on and for a
// third (unreduced), and directly again after a further turn; as the
// encoder takes it (YUV420P) for every draw.
TEST_F(FisheyeObjectsTest, StitchPlaneCpuDrawMatchesTheGlDraw) {
  struct Case {
    const char* name;
    glm::mat4 rotation;
    bool fusion;
    bool keepsFetches;  // a turn about the vertical axis alone, unreduced
    int reduction;      // of the output's sides
    // A colour-adjust map and a fisheye alpha map of a size of its own.
    bool adjusted = false;
  };
  const Case cases[] = {
      {"unturned", glm::mat4(1.0f), false, true, 1},
      {"turned about y, with fusion", glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 1, 0)), true, true, 1},
      {"tilted, with fusion", glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(1, 0, 0.3f)), true, false, 1},
      {"reduced to a quarter", glm::mat4(1.0f), false, false, 4},
      {"reduced to a third, turned about y, with fusion", glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 1, 0)),
       true, false, 3},
      {"tilted, with fusion, colour adjustment and fisheye alpha",
       glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(1, 0, 0.3f)), true, false, 1, true},
      {"turned about y, with colour adjustment and fisheye alpha",
       glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 1, 0)), false, true, 1, true},
  };
  cv::Mat later;
  cv::flip(frame, later, 0);
  const glm::mat4 further = glm::rotate(glm::mat4(1.0f), -0.3f, glm::vec3(0, 1, 0));
  for (const Case& c : cases) {
    RenderModelType type(RenderModelType::PLANE_STITCHING);
    type.SetOffsetAutoVersion(rig.offsetText());
    type.SetDynamicStitchType(3);
    type.ImageFusionEnable(c.fusion);
    type.ColorAdjustEnable(c.adjusted);
    type.SetStitchOptimize(c.adjusted);
    auto model = std::make_shared<PlaneStitchingRenderModel>(type);
    const int w = kW / c.reduction / 4 * 4, h = w / 2;
    OffscreenRender render(w, h, true);
    render.SetClearColor({0, 0, 0, 1});
    render.SetRootRenderModel(model);
    render.Init(env->appContext, nullptr);
    const struct {
      const cv::Mat& image;
      glm::mat4 rotation;
      const char* step;
      bool kept;
    } steps[] = {{frame, c.rotation, "first frame", false},
                 {later, c.rotation, "second frame", true},
                 {frame, c.rotation, "third frame", true},
                 {later, further * c.rotation, "turned further", false}};
    for (const auto& step : steps) {
      source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(std::vector<cvn::MediaSamplePtr>{
          Yuv420pSampleOf(step.image)}));
      ASSERT_TRUE(source.PrepareAndCheckUpdate(nullptr));
      source.Update();
      const std::shared_ptr<MediaTextureGroup> group = source.GetTextureGroup();
      if (c.fusion) {
        group->GetFrameTextures().front()->AddSideData(GainMap(FUSION_LEFT_MAP, 0.2f));
        group->GetFrameTextures().front()->AddSideData(GainMap(FUSION_RIGHT_MAP, -0.15f));
      }
      if (c.adjusted) {
        group->GetFrameTextures().front()->AddSideData(OneChannelMap(COLOR_ADJUST_MAP, 200, 100));
        group->GetFrameTextures().front()->AddSideData(OneChannelMap(FISHEYE_ALPHA_MAP, 2 * 72, 72));
      }
      model->SetSphereRotation(step.rotation);
      render.UpdateFrameGroup(group);
      auto drawn = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(w, h, AV_PIX_FMT_RGBA, 1));
      ASSERT_TRUE(render.RenderToSample(drawn, {}));
      std::shared_ptr<AVFrame> computed = cvn::NewVideoAVFrame(w, h, AV_PIX_FMT_RGBA, 32);
      ASSERT_TRUE(DrawPlaneStitchOnCpu(*model, *computed)) << c.name << ", " << step.step;
      const double psnr = cv::PSNR(Bgr(*computed), Bgr(*drawn->GetFrame()));
      const double encoded = cv::PSNR(I420(*computed), I420(*drawn->GetFrame()));
      std::printf("stitch plane on the CPU, %s, %s: %.2f dB (%.2f dB as YUV420P) against the GL draw\n", c.name,
                  step.step, psnr, encoded);
      EXPECT_GE(encoded, 40.0) << c.name << ", " << step.step;
      // Kept fetches take one chroma sample per 2 x 2 block, so only the
      // direct draws match pixel for pixel.
      if (!(c.keepsFetches && step.kept)) EXPECT_GE(psnr, 40.0) << c.name << ", " << step.step;
    }
    render.Deinit();
  }
}

// The CPU draw takes the stitch plane alone: another model, a lens frame in
// another format or a destination of another size are drawn by GL.
TEST_F(FisheyeObjectsTest, StitchPlaneCpuDrawRefusesWhatItCannotCompute) {
  RenderModelType type(RenderModelType::PLANE_STITCHING);
  type.SetOffsetAutoVersion(rig.offsetText());
  type.SetDynamicStitchType(3);
  auto stitch = std::make_shared<PlaneStitchingRenderModel>(type);
  std::shared_ptr<AVFrame> out = cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_RGBA, 32);
  // Nothing drawn yet: no frame.
  EXPECT_FALSE(DrawPlaneStitchOnCpu(*stitch, *out));
  // An RGBA lens frame.
  Render(stitch, Images(frame), kW, kH);
  EXPECT_FALSE(DrawPlaneStitchOnCpu(*stitch, *out));
  // A YUV420P frame into a destination of another size, then of its own.
  auto other = std::make_shared<PlaneStitchingRenderModel>(type);
  source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(std::vector<cvn::MediaSamplePtr>{
      Yuv420pSampleOf(frame)}));
  ASSERT_TRUE(source.PrepareAndCheckUpdate(nullptr));
  source.Update();
  OffscreenRender render(kW, kH, true);
  render.SetRootRenderModel(other);
  render.Init(env->appContext, nullptr);
  render.UpdateFrameGroup(source.GetTextureGroup());
  std::shared_ptr<AVFrame> small = cvn::NewVideoAVFrame(kW / 2, kH, AV_PIX_FMT_YUV420P, 32);
  EXPECT_FALSE(DrawPlaneStitchOnCpu(*other, *small));
  EXPECT_TRUE(DrawPlaneStitchOnCpu(*other, *out));
  render.Deinit();
  RenderModelType flat(RenderModelType::PLANE);
  EXPECT_FALSE(DrawPlaneStitchOnCpu(*std::make_shared<PlaneRenderModel>(flat), *out));
}

TEST(SoftwareRasterizer, IsKnownByTheRendererName) {
  const std::pair<const char*, bool> cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true}, {"softpipe", true}, {"Software Rasterizer (swrast)", true},
      {"Mesa Intel(R) UHD Graphics 630 (CFL GT2)", false}, {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false}, {"", false}};
  for (const auto& [name, software] : cases) EXPECT_EQ(IsSoftwareRasterizer(name), software) << name;
}
