// The equirectangular road on llvmpipe: a latitude/longitude grid goes
// through PlaneStitchingRenderModel and OffscreenRender, turned by the
// sphere rotation, and is compared with ffmpeg's v360 (yaw) and with a
// cv::remap of the projection computed in double (pitch, Mercator); the
// sphere model seen from its centre is compared with v360's flat view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/FrameTextureData.h"
#include "Base/ImageCPUData.h"
#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "RenderModel/base_camera_controller.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "RenderModel/sphere_render_model.h"
#include "RenderObject/spherical_render_object.h"
#include "Stabilization/Stabilizer.h"
#include "Stabilization/tests/fixed_stabilizer.h"
#include "RenderObject/Equirectangular/equi_render_object.h"
#include "Engine/Base/FovCamera.h"
#include "Renderer/offscreen_render.h"
#include "Source/image_asset.h"
#include "Source/sequence_source.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "gl_fixture.h"
#include "test_media.h"

using namespace olmrender;
namespace media = cvn::mp4repair::testing;

namespace {

constexpr int kW = 512, kH = 256;

// A colour picture with a line every 32 pixels: 16 meridians, 8 parallels.
const std::string& GridFile() {
  static const std::string path = media::Media(
      "-f lavfi -i testsrc2=size=512x256:rate=1 -frames:v 1 -vf drawgrid=w=32:h=32:t=2:c=white -pix_fmt rgb24 "
      "-f rawvideo",
      "rgb");
  return path;
}

cv::Mat ReadRgb(const std::string& path, int w = kW, int h = kH) {
  std::vector<uint8_t> bytes = media::ReadBytes(path);
  EXPECT_EQ(bytes.size(), static_cast<size_t>(w) * h * 3);
  return cv::Mat(h, w, CV_8UC3, bytes.data()).clone();
}

// Soft colours under the same grid, for views that resample the picture. The
// gradient's colours and ends are given: left to the filter, they change from
// run to run whatever its seed.
const std::string& SoftGridFile() {
  static const std::string path = media::Media(
      "-f lavfi -i gradients=size=512x256:rate=1:speed=0.01:seed=1:nb_colors=4:c0=0x3070c0:c1=0xe0a040:"
      "c2=0x40c060:c3=0xc04080:x0=0:y0=0:x1=511:y1=255 -frames:v 1 -vf drawgrid=w=32:h=32:t=2:c=white "
      "-pix_fmt rgb24 -f rawvideo",
      "rgb");
  return path;
}

std::shared_ptr<cvn::MediaSample> GridSample(const std::string& file = GridFile()) {
  const cv::Mat grid = ReadRgb(file);
  auto frame = cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_RGBA, 32);
  cv::Mat rgba(kH, kW, CV_8UC4, frame->data[0], frame->linesize[0]);
  cv::cvtColor(grid, rgba, cv::COLOR_RGB2RGBA);
  return std::make_shared<cvn::MediaSample>(frame);
}

class EquiPlaneRenderTest : public kestrel_test::GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    source.appContext = env->appContext;
    source.Prepare();
  }
  void TearDown() override {
    source.Reset();
    GfxTest::TearDown();
  }

  // The grid drawn at w x h through a model of the type with the sphere
  // rotation; RGB, top row first.
  cv::Mat Render(const glm::mat4& sphereRotation,
                 const RenderModelType& type = RenderModelType(RenderModelType::PLANE_EQUIRECTANGULAR), int w = kW,
                 int h = kH, const std::function<void(PlaneStitchingRenderModel&)>& setUp = {}) {
    source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(std::vector<cvn::MediaSamplePtr>{GridSample()}));
    EXPECT_TRUE(source.PrepareAndCheckUpdate(nullptr));
    source.Update();
    auto model = std::make_shared<PlaneStitchingRenderModel>(type);
    model->SetSphereRotation(sphereRotation);
    if (setUp) setUp(*model);
    OffscreenRender render(w, h, true);
    render.SetClearColor({0, 0, 0, 1});
    render.SetRootRenderModel(model);
    render.Init(env->appContext, nullptr);
    render.UpdateFrameGroup(source.GetTextureGroup());
    auto out = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(w, h, AV_PIX_FMT_RGBA, 1));
    EXPECT_TRUE(render.RenderToSample(out, {}));
    render.Deinit();
    cv::Mat rgba(h, w, CV_8UC4, out->GetFrame()->data[0], out->GetFrame()->linesize[0]);
    cv::Mat rgb;
    cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
    return rgb;
  }

  cv::Mat RenderSphere(float yawDegrees, float pitchDegrees, int n,
                       const std::function<void(SphereRenderModel&)>& setUp = {});

  SequenceSource source;
};

glm::mat4 About(float degrees, const glm::vec3& axis) {
  return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), axis);
}

// The picture the plane shows for sphere rotation S, by its projection in
// double, both pictures top row first: output pixel (column, row) is the
// direction at longitude 2 pi (column + 0.5) / W and colatitude
// pi (row + 0.5) / H, turned by S^-1 and looked up at (theta' / 2 pi, phi' / pi).
cv::Mat Expected(const cv::Mat& src, const glm::dmat4& s) {
  const glm::dmat4 r = glm::inverse(s);
  cv::Mat mapX(kH, kW, CV_32F), mapY(kH, kW, CV_32F);
  for (int row = 0; row < kH; ++row)
    for (int col = 0; col < kW; ++col) {
      const double phi = M_PI * (row + 0.5) / kH;
      const double theta = 2.0 * M_PI * (col + 0.5) / kW;
      const glm::dvec4 p = r * glm::dvec4(-std::sin(phi) * std::sin(theta), std::cos(phi),
                                          std::sin(phi) * std::cos(theta), 1.0);
      const double phi2 = std::atan2(std::hypot(p.x, p.z), p.y);
      double theta2 = std::atan2(-p.x, p.z);
      if (theta2 <= 0.0) theta2 += 2.0 * M_PI;
      mapX.at<float>(row, col) = static_cast<float>(theta2 / (2.0 * M_PI) * kW - 0.5);
      mapY.at<float>(row, col) = static_cast<float>(phi2 / M_PI * kH - 0.5);
    }
  cv::Mat out;
  cv::remap(src, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
  return out;
}

// The Mercator picture of w x h up to latitude a, in double: row r is the
// height y = (0.5 - (r + 0.5) / h) 2 Ymax, at colatitude pi / 2 - atan(sinh y).
cv::Mat ExpectedMercator(const cv::Mat& src, int w, int h, double a) {
  const double ymax = std::log(1.0 / std::cos(a) + std::tan(a));
  cv::Mat mapX(h, w, CV_32F), mapY(h, w, CV_32F);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      const double y = (0.5 - (row + 0.5) / h) * 2.0 * ymax;
      const double phi = M_PI / 2.0 - std::atan(std::sinh(y));
      mapX.at<float>(row, col) = static_cast<float>((col + 0.5) / w * kW - 0.5);
      mapY.at<float>(row, col) = static_cast<float>(phi / M_PI * kH - 0.5);
    }
  cv::Mat out;
  cv::remap(src, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
  return out;
}

}  // namespace

// The sphere model's view from its centre at a 95-degree field of view,
// turned by yaw and pitch, against v360's flat view at the same angles.
cv::Mat EquiPlaneRenderTest::RenderSphere(float yawDegrees, float pitchDegrees, int n,
                                          const std::function<void(SphereRenderModel&)>& setUp) {
  source.AddSampleGroup(
      std::make_shared<cvn::VideoSampleGroup>(std::vector<cvn::MediaSamplePtr>{GridSample(SoftGridFile())}));
  EXPECT_TRUE(source.PrepareAndCheckUpdate(nullptr));
  source.Update();
  OffscreenRender render(n, n, true);
  render.SetClearColor({0, 0, 0, 1});
  auto controller = std::make_shared<BaseCameraController>();
  // v360 puts its outermost pixel centres, GL its outer pixel edges, at the
  // field of view's limits: the same 95 degrees between pixel centres here.
  controller->SetFov(static_cast<float>(2.0 * std::atan(std::tan(95.0 * M_PI / 360.0) * (n - 1) / n)));
  controller->SetPose(yawDegrees * 0.017453292f, pitchDegrees * 0.017453292f, 0.0f, 0.0f);
  auto model = std::make_shared<SphereRenderModel>(RenderModelType(RenderModelType::SPHERE_EQUIRECTANGULAR),
                                                   controller, false);
  if (setUp) setUp(*model);
  render.SetRootRenderModel(model);
  render.Init(env->appContext, nullptr);
  render.UpdateFrameGroup(source.GetTextureGroup());
  auto out = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(n, n, AV_PIX_FMT_RGBA, 1));
  EXPECT_TRUE(render.RenderToSample(out, {}));
  render.Deinit();
  cv::Mat rgba(n, n, CV_8UC4, out->GetFrame()->data[0], out->GetFrame()->linesize[0]);
  cv::Mat drawn;
  cv::cvtColor(rgba, drawn, cv::COLOR_RGBA2RGB);
  return drawn;
}

static cv::Mat FlatView(const std::string& angles, int n) {
  return ReadRgb(media::Media("-f rawvideo -pix_fmt rgb24 -s 512x256 -i " + SoftGridFile() +
                                  " -vf v360=input=e:output=flat:h_fov=95:v_fov=95:w=256:h=256" + angles +
                                  " -pix_fmt rgb24 -f rawvideo",
                              "rgb"),
                 n, n);
}

TEST_F(EquiPlaneRenderTest, TheSphereSeenAtNinetyFiveDegreesIsV360sFlatView) {
  constexpr int n = 256;
  const cv::Mat drawn = RenderSphere(0.0f, 0.0f, n);
  const cv::Mat flat = FlatView("", n);
  const double psnr = cv::PSNR(drawn, flat);
  cv::Mat mirrored;
  cv::flip(flat, mirrored, 1);
  std::printf("sphere at 95 degrees: %.1f dB against v360 flat, %.1f dB mirrored\n", psnr, cv::PSNR(drawn, mirrored));
  EXPECT_GE(psnr, 30.0);
  EXPECT_LT(cv::PSNR(drawn, mirrored), psnr - 5.0);
}

TEST_F(EquiPlaneRenderTest, TheSphereViewTurnsWithTheCameraAsV360sYawAndPitch) {
  constexpr int n = 256;
  // The camera's yaw turns left (about +y); v360's yaw turns right. v360
  // lands up to half a pixel away from the exact turn here (its own texel
  // convention), so turned views are held to 25 dB and well above the turn
  // of the other sign.
  struct Case {
    float yaw, pitch;
    const char* angles;
  };
  for (const Case& c : {Case{90.0f, 0.0f, ":yaw=-90"}, Case{0.0f, 30.0f, ":pitch=30"},
                        Case{-45.0f, -20.0f, ":yaw=45:pitch=-20"}}) {
    const cv::Mat drawn = RenderSphere(c.yaw, c.pitch, n);
    const cv::Mat flat = FlatView(c.angles, n);
    const double psnr = cv::PSNR(drawn, flat);
    const double opposite = cv::PSNR(RenderSphere(-c.yaw, -c.pitch, n), flat);
    std::printf("sphere yaw %.0f pitch %.0f: %.1f dB against v360 flat%s, %.1f dB turned the other way\n", c.yaw,
                c.pitch, psnr, c.angles, opposite);
    EXPECT_GE(psnr, 25.0) << c.angles;
    EXPECT_GT(psnr, opposite + 8.0) << c.angles;
  }
}

// A view the camera cannot draw with is refused, and the sphere is drawn as
// the last good camera sees it; each of these had drawn black while the
// render answered success.
TEST_F(EquiPlaneRenderTest, AViewTheCameraRefusesLeavesTheLastGoodView) {
  constexpr int n = 64;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const cv::Mat good = RenderSphere(30.0f, 10.0f, n);
  ASSERT_GT(cv::norm(good, cv::NORM_L1), 0.0);
  struct Row {
    const char* input;
    std::function<void(BaseCameraController&)> set;
  };
  const Row rows[] = {
      {"fov NaN", [](BaseCameraController& c) { c.SetFov(kNaN); }},
      {"fov 0", [](BaseCameraController& c) { c.SetFov(0.0f); }},
      {"yaw NaN", [](BaseCameraController& c) { c.SetYaw(kNaN); }},
      {"roll NaN", [](BaseCameraController& c) { c.SetRoll(kNaN); }},
      {"distance 1e5", [](BaseCameraController& c) { c.SetDistance(1e5f); }},
      {"aspect NaN", [](BaseCameraController& c) { c.SetAspect(kNaN); }},
      {"zoom 0", [](BaseCameraController& c) {
         CameraProjection p = c.GetProjection();
         p[4] = 0.0f;
         c.SetProjection(p);
       }},
  };
  for (const Row& row : rows) {
    const cv::Mat drawn =
        RenderSphere(30.0f, 10.0f, n, [&row](SphereRenderModel& model) { row.set(*model.GetCameraController()); });
    EXPECT_EQ(cv::norm(drawn, good, cv::NORM_INF), 0.0) << row.input;
  }
}

// A sphere rotation that is none is refused and the panorama is drawn
// unturned; it had been drawn as one colour while the render answered
// success.
TEST_F(EquiPlaneRenderTest, ASphereRotationThatIsNoneLeavesThePanoramaUnturned) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const cv::Mat unturned = Render(glm::mat4(1.0f));
  for (const glm::mat4& none : {glm::mat4(kNaN), glm::mat4(0.0f)})
    EXPECT_EQ(cv::norm(Render(none), unturned, cv::NORM_INF), 0.0);
}

TEST_F(EquiPlaneRenderTest, TheLogoCoversTheNadirOfTheSphereView) {
  constexpr int n = 128;
  const std::vector<uint8_t> png = media::ReadBytes(
      media::Media("-f lavfi -i color=c=0x20C040:size=64x64 -frames:v 1 -c:v png -f image2", "png"));
  ASSERT_FALSE(png.empty());
  auto image = std::make_shared<ImageAsset>(png);
  const auto withLogo = [&](SphereRenderModel& model) {
    model.SetLogoImage(image);
    model.SetLogoSize(1.0f);
    model.SetLogoMode(1);
  };
  // Looking straight down: the logo, 1 rad wide, fills the middle of a 95-degree view.
  const cv::Mat down = RenderSphere(0.0f, -90.0f, n, withLogo);
  const cv::Vec3b centre = down.at<cv::Vec3b>(n / 2, n / 2);
  EXPECT_NEAR(centre[0], 0x20, 3);
  EXPECT_NEAR(centre[1], 0xC0, 3);
  EXPECT_NEAR(centre[2], 0x40, 3);
  EXPECT_NE(down.at<cv::Vec3b>(4, 4), centre) << "the logo ends inside the view";
  // Looking ahead, the logo stays below the view.
  const cv::Mat ahead = RenderSphere(0.0f, 0.0f, n, withLogo);
  EXPECT_GE(cv::PSNR(ahead, RenderSphere(0.0f, 0.0f, n)), 40.0);
}

TEST_F(EquiPlaneRenderTest, TheLogoIsFlattenedOntoThePanoramasBottomRows) {
  const std::vector<uint8_t> png = media::ReadBytes(
      media::Media("-f lavfi -i color=c=0x20C040:size=64x64 -frames:v 1 -c:v png -f image2", "png"));
  auto image = std::make_shared<ImageAsset>(png);
  const auto withLogo = [&](PlaneStitchingRenderModel& model) {
    model.SetLogoImage(image);
    model.SetLogoSize(1.5707964f);
    model.SetLogoMode(1);
  };
  const RenderModelType type(RenderModelType::PLANE_EQUIRECTANGULAR);
  const cv::Mat plain = Render(glm::mat4(1.0f), type);
  const cv::Mat logo = Render(glm::mat4(1.0f), type, kW, kH, withLogo);
  // The nadir is the bottom row; 45 degrees up (a quarter of the height)
  // the logo has ended, and the upper half is as it was.
  for (const int col : {0, kW / 4, kW / 2, kW - 1}) {
    const cv::Vec3b bottom = logo.at<cv::Vec3b>(kH - 2, col);
    EXPECT_NEAR(bottom[0], 0x20, 4) << col;
    EXPECT_NEAR(bottom[1], 0xC0, 4) << col;
    EXPECT_NEAR(bottom[2], 0x40, 4) << col;
  }
  const cv::Rect upper(0, 0, kW, kH / 2);
  EXPECT_GE(cv::PSNR(logo(upper), plain(upper)), 40.0);
  EXPECT_NE(logo.at<cv::Vec3b>(kH * 5 / 8, kW / 2), logo.at<cv::Vec3b>(kH - 2, kW / 2));
}

TEST_F(EquiPlaneRenderTest, TheSphereModelTakesTheViewportsAspectAndRebuildsOnUpdate) {
  struct Case {
    int32_t contentModel;
    float aspect;
  };
  for (const Case& c : {Case{0, 192.0f / 108.0f}, Case{2, 192.0f / 108.0f}, Case{1, 1.0f}}) {
    source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(std::vector<cvn::MediaSamplePtr>{GridSample()}));
    ASSERT_TRUE(source.PrepareAndCheckUpdate(nullptr));
    source.Update();
    RenderModelType type(RenderModelType::SPHERE_EQUIRECTANGULAR);
    type.SetContentModel(c.contentModel);
    auto controller = std::make_shared<BaseCameraController>();
    auto model = std::make_shared<SphereRenderModel>(type, controller, false);
    OffscreenRender render(192, 108, true);
    render.SetRootRenderModel(model);
    render.Init(env->appContext, nullptr);
    render.UpdateFrameGroup(source.GetTextureGroup());
    auto out = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(192, 108, AV_PIX_FMT_RGBA, 1));
    ASSERT_TRUE(render.RenderToSample(out, {}));
    EXPECT_FLOAT_EQ(controller->GetAspect(), c.aspect) << c.contentModel;
    // A rebuilt object shows the last frame at once.
    SphericalRenderObject* before = model->ActiveObject();
    ASSERT_NE(before, nullptr);
    model->UpdateModel(type);
    EXPECT_NE(model->ActiveObject(), nullptr);
    EXPECT_TRUE(render.RenderToSample(out, {}));
    render.Deinit();
  }
}

TEST_F(EquiPlaneRenderTest, MercatorMatchesItsFormulaAndTheLatitudeLimitStaysBelowTheRightAngle) {
  const cv::Mat grid = ReadRgb(GridFile());
  RenderModelType type(RenderModelType::PLANE_MERCATOR);
  const PlaneStitchingRenderModel model(type);
  // 2 pi over twice the Mercator height of 60 degrees, ln(2 + sqrt 3).
  EXPECT_NEAR(model.PreferredContentAspectRatio(), 2.385492f, 1e-5f);
  type.SetContentModel(2);  // the whole viewport, whatever its aspect
  const int h = 214;
  const cv::Mat drawn = Render(glm::mat4(1.0f), type, kW, h);
  const double psnr = cv::PSNR(drawn, ExpectedMercator(grid, kW, h, M_PI / 3.0));
  EXPECT_GE(psnr, 30.0);
  std::printf("mercator 60 degrees: %.1f dB against its formula\n", psnr);

  // A limit of 90 degrees would give an infinite height: it is held at 89.9.
  type.SetMaxVerticalAngle(1.5707964f);
  EXPECT_TRUE(std::isfinite(PlaneStitchingRenderModel(type).PreferredContentAspectRatio()));
  EXPECT_GT(PlaneStitchingRenderModel(type).PreferredContentAspectRatio(), 0.0f);
  const cv::Mat clamped = Render(glm::mat4(1.0f), type, kW, h);
  // Near the poles single precision parts from double: the middle half is compared.
  const cv::Rect middle(0, h / 4, kW, h / 2);
  const double atLimit = cv::PSNR(clamped(middle), ExpectedMercator(grid, kW, h, 89.9 * M_PI / 180.0)(middle));
  EXPECT_GE(atLimit, 30.0);
  std::printf("mercator 90 degrees drawn as 89.9: %.1f dB over the middle half\n", atLimit);
}

TEST_F(EquiPlaneRenderTest, IdentityRedrawsTheFrameAndYawShiftsAQuarterAsV360) {
  const cv::Mat grid = ReadRgb(GridFile());
  const double same = cv::PSNR(Render(glm::mat4(1.0f)), grid);
  EXPECT_GE(same, 45.0);

  const cv::Mat v360 = ReadRgb(media::Media("-f rawvideo -pix_fmt rgb24 -s 512x256 -i " + GridFile() +
                                                " -vf v360=input=e:output=e:yaw=90:interp=nearest -pix_fmt rgb24"
                                                " -f rawvideo",
                                            "rgb"));
  // v360's yaw 90 is the sphere turned by 90 degrees about +y.
  const cv::Mat yawed = Render(About(90.0f, {0, 1, 0}));
  const double yaw = cv::PSNR(yawed, v360);
  EXPECT_GE(yaw, 45.0);
  // The other sign is the opposite shift, half a turn away.
  const double wrong = cv::PSNR(Render(About(-90.0f, {0, 1, 0})), v360);
  EXPECT_LT(wrong, yaw - 15.0);
  std::printf("identity %.1f dB; yaw 90 vs v360 %.1f dB, -90 %.1f dB\n", same, yaw, wrong);
}

TEST_F(EquiPlaneRenderTest, PitchMatchesTheProjectionInDouble) {
  const cv::Mat grid = ReadRgb(GridFile());
  for (const float pitch : {30.0f, -30.0f}) {
    const glm::mat4 s = About(pitch, {1, 0, 0});
    const cv::Mat drawn = Render(s);
    const double psnr = cv::PSNR(drawn, Expected(grid, glm::dmat4(s)));
    EXPECT_GE(psnr, 30.0) << pitch;
    EXPECT_LT(cv::PSNR(drawn, grid), psnr - 5.0) << "the pitch turns the picture";
    std::printf("pitch %.0f: %.1f dB against cv::remap\n", pitch, psnr);
  }
}

TEST_F(EquiPlaneRenderTest, ARefusedFrameIsNotReportedAsTaken) {
  auto model = std::make_shared<PlaneStitchingRenderModel>(RenderModelType(RenderModelType::PLANE_EQUIRECTANGULAR));
  model->SetAppContext(env->appContext);
  ASSERT_NE(model->ActiveObject(), nullptr);
  // An RGB and an NV12 texture in one frame: the object refuses mixed formats.
  std::vector<uint8_t> pixels(4 * 4 * 4, 128);
  Kestrel::TextureSetup setup =
      Kestrel::TextureSetup::FromPixelData2D(4, 4, 1, Kestrel::PixelFormat::RGBA8, Kestrel::TextureSetup());
  setup.ImageData.NumFaces = setup.ImageData.NumMipMaps = 1;
  setup.ImageData.Sizes[0][0] = static_cast<int32_t>(pixels.size());
  const auto texture = [&] {
    return gfx().CreateTextureResource(setup, pixels.data(), static_cast<int32_t>(pixels.size()));
  };
  const Kestrel::ResourceLabel rgbLabel = gfx().PushResourceLabel();
  const Kestrel::Id rgbTexture = texture();
  gfx().PopResourceLabel();
  const Kestrel::ResourceLabel nv12Label = gfx().PushResourceLabel();
  const std::vector<Kestrel::Id> planes{texture(), texture()};
  gfx().PopResourceLabel();
  auto rgb = std::make_shared<MediaTexture>(&gfx(), 4, 4, rgbTexture, rgbLabel);
  auto nv12 = std::make_shared<MediaTexture>(&gfx(), 4, 4, planes, nv12Label, nullptr);
  ASSERT_EQ(nv12->GetFormatName(), "NV12");
  auto mixed = std::make_shared<FrameTextureData>(
      std::vector<TextureData>{TextureData{rgb, nullptr, 0}, TextureData{nv12, nullptr, 1}});
  EXPECT_FALSE(model->UpdateMediaTextures({mixed}, {}));
  auto single = std::make_shared<FrameTextureData>(std::vector<TextureData>{TextureData{rgb, nullptr, 0}});
  EXPECT_TRUE(model->UpdateMediaTextures({single}, {}));
}

// A frame group the model refuses leaves it on the frame before: read back,
// that frame would pass for the one given.
TEST_F(EquiPlaneRenderTest, AFrameGroupTheModelRefusesIsNotReadBackAsRendered) {
  OffscreenRender render(64, 64, true);
  render.SetRootRenderModel(std::make_shared<SphereRenderModel>(
      RenderModelType(RenderModelType::SPHERE_EQUIRECTANGULAR), std::make_shared<BaseCameraController>(), false));
  render.Init(env->appContext, nullptr);
  const auto frameGroup = [&](bool badRotation) {
    source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(std::vector<cvn::MediaSamplePtr>{GridSample()}));
    EXPECT_TRUE(source.PrepareAndCheckUpdate(nullptr));
    source.Update();
    const std::shared_ptr<MediaTextureGroup> group = source.GetTextureGroup();
    // A rotation that is not four floats: the sphere object refuses the frame.
    if (badRotation) group->GetFrameTextures().front()->AddSideData(std::make_shared<ImageCPUData>(2, 2, 0, ROTATION_QUAT));
    return group;
  };
  auto out = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(64, 64, AV_PIX_FMT_RGBA, 1));
  EXPECT_TRUE(render.UpdateFrameGroup(frameGroup(false)));
  EXPECT_TRUE(render.RenderToSample(out, {}));
  EXPECT_FALSE(render.UpdateFrameGroup(frameGroup(true)));
  env->gfx()->SetCommitPending();
  EXPECT_FALSE(render.RenderToSample(out, {}));
  EXPECT_TRUE(env->gfx()->WaitCommitFrame(0));  // the frame still ends
  EXPECT_TRUE(render.UpdateFrameGroup(frameGroup(false)));
  EXPECT_TRUE(render.RenderToSample(out, {}));
  render.Deinit();
}

// A type update rebuilds the objects and hands them the last frame again,
// without the maps made for the objects it was drawn with.
TEST_F(EquiPlaneRenderTest, RebuiltObjectsTakeTheLastFrameWithoutItsSideData) {
  std::vector<uint8_t> pixels(4 * 4 * 4, 128);
  Kestrel::TextureSetup setup =
      Kestrel::TextureSetup::FromPixelData2D(4, 4, 1, Kestrel::PixelFormat::RGBA8, Kestrel::TextureSetup());
  setup.ImageData.NumFaces = setup.ImageData.NumMipMaps = 1;
  setup.ImageData.Sizes[0][0] = static_cast<int32_t>(pixels.size());
  const auto rgbTexture = [&] {
    const Kestrel::ResourceLabel label = gfx().PushResourceLabel();
    const Kestrel::Id id = gfx().CreateTextureResource(setup, pixels.data(), static_cast<int32_t>(pixels.size()));
    gfx().PopResourceLabel();
    return std::make_shared<MediaTexture>(&gfx(), 4, 4, id, label);
  };
  const auto check = [&](RenderModel& model, const RenderModelType& type) {
    model.SetAppContext(env->appContext);
    auto frame = std::make_shared<FrameTextureData>(std::vector<TextureData>{TextureData{rgbTexture(), nullptr, 0}});
    ASSERT_TRUE(model.UpdateMediaTextures({frame}, {}));
    const std::shared_ptr<FrameTextureData>& held = model.GetMediaTextureGroup().front();
    held->AddSideData(std::make_shared<ImageCPUData>(2, 2, 0, STITCH_UV_MAP));
    held->AddSideData(std::make_shared<ImageCPUData>(2, 2, 0, FUSION_LEFT_MAP));
    model.UpdateModel(type);
    EXPECT_TRUE(held->GetAllSideData().empty()) << type.ToString();
    ASSERT_EQ(model.GetMediaTextureGroup().size(), 1u);
    EXPECT_EQ(model.GetMediaTextureGroup().front(), held);
  };
  const RenderModelType plane(RenderModelType::PLANE_EQUIRECTANGULAR);
  check(*std::make_shared<PlaneStitchingRenderModel>(plane), plane);
  const RenderModelType sphere(RenderModelType::SPHERE_EQUIRECTANGULAR);
  check(*std::make_shared<SphereRenderModel>(sphere, std::make_shared<BaseCameraController>(), false), sphere);
}

TEST_F(EquiPlaneRenderTest, ViewPointsAndSpherePositionsTurnWithTheSphereAndFacing) {
  auto model = std::make_shared<PlaneStitchingRenderModel>(RenderModelType(RenderModelType::PLANE_EQUIRECTANGULAR));
  model->SetAppContext(env->appContext);
  struct Case {
    glm::vec2 view;
    glm::vec3 sphere;
  };
  for (const Case c : {Case{{0.5f, 0.5f}, {0, 0, -1}}, Case{{0.0f, 0.5f}, {0, 0, 1}},
                       Case{{0.25f, 0.5f}, {-1, 0, 0}}, Case{{0.7f, 0.0f}, {0, 1, 0}}}) {
    glm::vec3 p;
    ASSERT_TRUE(model->ViewPointToSpherePos(c.view, p));
    EXPECT_NEAR(glm::distance(p, c.sphere), 0.0f, 1e-5f) << c.view.x << ", " << c.view.y;
  }
  // Away from the poles the view point comes back.
  for (const glm::vec2 view : {glm::vec2(0.1f, 0.3f), glm::vec2(0.8f, 0.6f)}) {
    glm::vec3 p;
    glm::vec2 back;
    model->ViewPointToSpherePos(view, p);
    model->SpherePosToViewPoint(p, back);
    EXPECT_NEAR(glm::distance(back, view), 0.0f, 1e-5f);
  }
  // Facing 1 is half a turn about the vertical axis; a sphere rotation turns it further.
  model->SetFacing(1);
  glm::vec3 p;
  model->ViewPointToSpherePos({0.5f, 0.5f}, p);
  EXPECT_NEAR(glm::distance(p, glm::vec3(0, 0, 1)), 0.0f, 1e-5f);
  model->SetFacing(0);
  model->SetSphereRotation(glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 1, 0)));
  model->ViewPointToSpherePos({0.5f, 0.5f}, p);
  EXPECT_NEAR(glm::distance(p, glm::vec3(1, 0, 0)), 0.0f, 1e-5f);
  EXPECT_EQ(model->ActiveObject()->GetSphereRotation(), model->GetSphereRotation());
}

// The plane turns the picture by the stabiliser only while stabilisation is
// on, and its drawn orientation, quat(S)^-1 q_stab, carries the stabiliser's
// quaternion either way.
TEST_F(EquiPlaneRenderTest, TheDrawnOrientationCarriesTheStabilisersQuaternion) {
  const glm::mat4 s = About(30.0f, {0, 1, 0});
  const cv::Mat plain = Render(s);
  for (const StabType type : {StabType::kStabOff, StabType::kFullDirectional}) {
    auto stabilizer = std::make_shared<FixedStabilizer>();
    stabilizer->type = type;
    std::shared_ptr<RenderModel> kept;
    const cv::Mat drawn = Render(s, RenderModelType(RenderModelType::PLANE_EQUIRECTANGULAR), kW, kH,
                                 [&](PlaneStitchingRenderModel& model) {
                                   model.SetStablizer(stabilizer);
                                   kept = model.shared_from_this();
                                 });
    const bool turned = type != StabType::kStabOff;
    EXPECT_EQ(cv::PSNR(drawn, plain) >= 45.0, !turned) << static_cast<int>(type);
    const glm::quat expected = glm::inverse(glm::quat_cast(glm::mat3(s))) * stabilizer->quat;
    EXPECT_NEAR(std::abs(glm::dot(kept->GetRotation(), expected)), 1.0f, 1e-5f) << static_cast<int>(type);
  }
}
