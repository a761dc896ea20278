// A whole export of a single-fisheye recording (GL on Mesa under a private
// Xvfb): an H.264 + AAC file of one lens rendered from a known panorama
// re-exports as the lens unrolled into an equirectangular panorama
// (spherical), or seen through the sphere model's perspective camera as the
// export driver sets it up (flat); what ffprobe reads, and each frame
// against the panorama over what the lens sees.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <glm/glm.hpp>
#include <opencv2/imgproc.hpp>

#include "Media/RenderExport/exporter_file_clip2.h"
#include "Media/RenderExport/render_exporter2.h"
#include "RenderModel/plane_render_model.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "RenderModel/sphere_render_model.h"
#include "RenderObject/spherical_render_object.h"
#include "dual_fisheye_scene.h"
#include "export_outcome.h"
#include "lens_export_fixture.h"
#include "lens_offset/offset_convert.h"
#include "test_media.h"

namespace wek {
namespace {

namespace scene = cvn::stitcher::testing;

constexpr int kSceneW = 1920, kSceneH = 960;
constexpr int kFps = 30, kSeconds = 2;
constexpr double kPi = 3.14159265358979;
// The lens sees 100 degrees around its axis; the comparison keeps inside 85.
constexpr double kLensDegrees = 85.0;

// The scene's pixel along direction d (colatitude acos(y) over the rows,
// longitude atan2(-x, z) over the columns).
cv::Point2f ScenePixel(const glm::vec3& d, const cv::Mat& source) {
  const glm::vec3 n = glm::normalize(d);
  const double phi = std::acos(std::max(-1.0f, std::min(1.0f, n.y)));
  double theta = std::atan2(-n.x, n.z);
  if (theta < 0) theta += 2 * kPi;
  return {static_cast<float>(theta / (2 * kPi) * source.cols), static_cast<float>(phi / kPi * (source.rows - 1))};
}

// What a picture of w x h shows of the scene: each pixel's direction from
// `ray`, looked up in the scene; the mask keeps the pixels whose direction
// lies within kLensDegrees of the lens axis (+z), or every pixel for both
// lenses.
struct View {
  cv::Mat reference, mask;
};

View SceneView(const cv::Mat& source, int w, int h, bool wholeSphere, const std::function<glm::vec3(int, int)>& ray) {
  View view{cv::Mat(), cv::Mat(h, w, CV_8U, cv::Scalar(0))};
  cv::Mat mapX(h, w, CV_32F), mapY(h, w, CV_32F);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const glm::vec3 d = glm::normalize(ray(x, y));
      const cv::Point2f p = ScenePixel(d, source);
      mapX.at<float>(y, x) = p.x;
      mapY.at<float>(y, x) = p.y;
      if (wholeSphere || std::acos(d.z) < kLensDegrees * kPi / 180.0) view.mask.at<uint8_t>(y, x) = 255;
    }
  }
  cv::remap(source, view.reference, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
  return view;
}

// The unrolled lens: pixel (x, y) shows longitude 2 pi (x + 0.5) / w with
// the lens axis at the centre column, colatitude pi (y + 0.5) / h.
glm::vec3 PanoramaRay(int x, int y, int w, int h) {
  const double phi = kPi * (y + 0.5) / h;
  const double theta = (x + 0.5) / w * 2 * kPi + kPi;
  return {static_cast<float>(-std::sin(theta) * std::sin(phi)), static_cast<float>(std::cos(phi)),
          static_cast<float>(std::cos(theta) * std::sin(phi))};
}

// The sphere position a pixel's ray through the inverse clip transform
// meets (the camera may sit off the sphere's centre).
glm::vec3 SphereRay(const glm::mat4& back, int x, int y, int w, int h) {
  const float nx = static_cast<float>(2.0 * (x + 0.5) / w - 1.0);
  const float ny = static_cast<float>(1.0 - 2.0 * (y + 0.5) / h);
  const glm::vec4 a = back * glm::vec4(nx, ny, -1.0f, 1.0f), b = back * glm::vec4(nx, ny, 1.0f, 1.0f);
  const glm::vec3 o = glm::vec3(a) / a.w;
  const glm::vec3 d = glm::normalize(glm::vec3(b) / b.w - o);
  const float half = glm::dot(o, d);
  const float t = -half + std::sqrt(std::max(0.0f, half * half - glm::dot(o, o) + 1.0f));
  return o + t * d;
}

struct Road {
  const char* name;
  int32_t code;     // the render-model type
  bool twoLenses;   // the rig's two lenses side by side, stitched; else its first lens
  bool newOffsets;  // the offset in the format of version 2, else the legacy one
  int width, height;
};

class SingleFisheyeExport : public ::testing::Test {
 protected:
  void SetUp() override {
    rig = scene::backToBackRig(kSceneH, 41);
    source = scene::texturedEquirect(kSceneW, kSceneH, 7);
    dir = cvn::mp4repair::testing::TestDir() + "/single_fisheye_export";
    std::filesystem::create_directories(dir);
    const cv::Mat frame = scene::renderDualFisheye(source, rig, 2);
    const cv::Mat lens = frame(cv::Rect(0, 0, kSceneH, kSceneH)).clone();
    lensRecording = testing::StillRecording(lens, dir, "lens", kFps, kSeconds);
    dualRecording = testing::StillRecording(frame, dir, "dual", kFps, kSeconds);
    ASSERT_FALSE(lensRecording.empty() || dualRecording.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  scene::DualFisheyeRig rig;
  cv::Mat source;
  std::string dir, lensRecording, dualRecording;
};

// The unrolled lens (type 13) and the lens seen through the sphere's camera
// (type 4, the model the export driver takes for single-lens fisheye
// footage); selfie footage, whose lenses are stitched on the sphere (type
// 2) and seen through the camera turned to the selfie pose.
TEST_F(SingleFisheyeExport, ALensRecordingExportsAsTheSceneItSees) {
  using olmrender::RenderModelType;
  const Road roads[] = {
      {"unrolled plane", RenderModelType::PLANE_FISHEYE_DEWARP, false, false, kSceneW, kSceneH},
      {"sphere camera", RenderModelType::SPHERE_FISHEYE_DEWARP, false, false, 1920, 1080},
      {"selfie sphere", RenderModelType::SPHERE_STITCHING, true, false, 1920, 1080},
      {"unrolled plane, new offsets", RenderModelType::PLANE_FISHEYE_DEWARP, false, true, kSceneW, kSceneH},
      {"sphere camera, new offsets", RenderModelType::SPHERE_FISHEYE_DEWARP, false, true, 1920, 1080},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const std::string recording = road.twoLenses ? dualRecording : lensRecording;
    std::string offset = road.twoLenses ? rig.offsetText() : rig.firstLensOffsetText();
    if (road.newOffsets) ASSERT_EQ(cvn::OffsetConvert::ConvertToV2(offset, offset), 0);
    const bool sphere = road.code != RenderModelType::PLANE_FISHEYE_DEWARP;
    const std::string output = dir + "/exported.mp4";
    std::filesystem::remove(output);
    auto exporter = std::make_shared<RenderExporter2>();
    testing::Outcome outcome;
    exporter->SetNotifier(testing::Listen(outcome));
    auto render = std::make_shared<RenderNotifier>();
    // The sphere's ray back through the camera, taken on the render thread
    // once a frame has been drawn.
    std::mutex clipMutex;
    std::shared_ptr<glm::mat4> unclip;
    std::weak_ptr<olmrender::SphereRenderModel> made;
    const float aspect = static_cast<float>(road.width) / road.height;
    render->createRenderModel = [&road, offset, aspect, &made](int, RenderModelPtr& model) {
      RenderModelType type(road.code);
      type.SetOffset(offset, road.newOffsets ? 2 : 1);
      if (road.code == RenderModelType::PLANE_FISHEYE_DEWARP) {
        model = std::make_shared<olmrender::PlaneStitchingRenderModel>(type);
        return;
      }
      if (road.twoLenses) {
        // As the render-model helper describes selfie footage: stitched with
        // the export's maps, in image layout 1.
        type.SetUseExteranlMapWhileDynamicStitch(true);
        type.SetDynamicStitchType(2);
        type.ImageFusionEnable(true);
        type.SetOpticalFlowType(1);
        type.SetImageLayout(olmrender::ImageLayout(1));
      }
      auto sphereModel = std::make_shared<olmrender::SphereRenderModel>(type);
      // The export driver's set-up: the output's aspect, the table's camera
      // distance and field of view, and for selfie footage the selfie pose.
      const std::shared_ptr<olmrender::BaseCameraController>& camera = sphereModel->GetCameraController();
      camera->SetAspect(aspect);
      camera->SetPose(0.0f, 0.0f, 0.0f, 0.25f);
      camera->SetFov(1.4f);
      if (road.twoLenses) {
        camera->SetPitch(static_cast<float>(-kPi / 2));
        camera->SetRoll(static_cast<float>(kPi));
      }
      made = sphereModel;
      model = sphereModel;
    };
    render->updateUnit = [&](int, double, double, double, double media, int, bool) {
      const std::shared_ptr<olmrender::SphereRenderModel> model = made.lock();
      if (!model || media < 100.0 || !model->ActiveObject()) return;
      const std::shared_ptr<Kestrel::Camera> camera = model->GetCamera();
      olmrender::SphericalRenderObject* object = model->ActiveObject();
      const glm::mat4 clip = camera->GetProjectionMatrix() * camera->GetInverseWorldMatrix() *
                             object->GetWorldMatrix() * object->GetSphereRotation();
      std::lock_guard<std::mutex> lock(clipMutex);
      if (!unclip) unclip = std::make_shared<glm::mat4>(glm::inverse(clip));
    };
    exporter->SetRenderNotifier(render);
    auto plane = std::make_shared<PlaneRenderNotifier>();
    plane->clipRenderModelCallback = [](int, RenderModelPtr& model) {
      model = std::make_shared<olmrender::PlaneRenderModel>(RenderModelType(20));
    };
    exporter->SetPlaneRenderNotifier(plane);
    const double durationMs = kSeconds * 1000.0;
    auto clips = std::make_shared<RenderExporterSource>();
    clips->AddClip(std::make_shared<ExporterFileClip2>(
        std::vector<std::string>{recording}, 0, durationMs, durationMs, kFps,
        std::vector<ExporterTimeScale2>{ExporterTimeScale2(1.0, 0, durationMs)}, 0));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(exporter->Start(clips, testing::LensExportSettings(output, road.width, road.height, kFps, !sphere)), kWekNoError);
    ASSERT_TRUE(outcome.WaitEnding(std::chrono::seconds(900)));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    exporter->Release();
    ASSERT_EQ(outcome.error, nullptr) << outcome.error->desc;
    ASSERT_EQ(outcome.finished, 1);

    EXPECT_EQ(testing::Probe(output, "stream=codec_name"), "h264");
    EXPECT_EQ(testing::Probe(output, "stream=width"), std::to_string(road.width));
    EXPECT_EQ(testing::Probe(output, "stream=height"), std::to_string(road.height));
    EXPECT_EQ(testing::Probe(output, "stream=r_frame_rate"), "30/1");
    EXPECT_EQ(testing::Probe(output, "stream=nb_read_frames"), testing::Probe(recording, "stream=nb_read_frames"));
    // Only the unrolled panorama is an equirectangular picture.
    const bool spherical = testing::Probe(output, "stream_side_data=side_data_type").find("Spherical") != std::string::npos;
    EXPECT_EQ(spherical, !sphere);
    EXPECT_EQ(testing::Probe(output, "stream=codec_name", "a:0").substr(0, 3), "aac");

    View view;
    const int w = road.width, h = road.height;
    if (sphere) {
      std::lock_guard<std::mutex> lock(clipMutex);
      ASSERT_NE(unclip, nullptr);
      const glm::mat4 back = *unclip;
      // The two-lens sphere shows the scene half a turn about y from its
      // positions; the one-lens sphere has its lens axis at +z.
      const bool turned = road.twoLenses;
      view = SceneView(source, w, h, road.twoLenses, [&back, turned, w, h](int x, int y) {
        const glm::vec3 p = SphereRay(back, x, y, w, h);
        return turned ? glm::vec3(-p.x, p.y, -p.z) : p;
      });
    } else {
      view = SceneView(source, w, h, false, [w, h](int x, int y) { return PanoramaRay(x, y, w, h); });
    }
    ASSERT_GT(cv::countNonZero(view.mask), w * h / 5) << "the output shows the lens";
    const std::vector<cv::Mat> frames = testing::EveryTenthFrame(output, w, h);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFps * kSeconds / 10));
    for (size_t i = 0; i < frames.size(); ++i) {
      const double psnr = scene::maskedPsnr(frames[i], view.reference, view.mask);
      std::printf("%s, frame %zu: %.2f dB against the scene over %.0f%% of the picture\n", road.name, i * 10, psnr,
                  100.0 * cv::countNonZero(view.mask) / (w * h));
      EXPECT_GE(psnr, 26.0) << "frame " << i * 10;
    }
    std::printf("%s: export of %d frames of %dx%d: %.2f s\n", road.name, kFps * kSeconds, w, h, seconds);
    std::filesystem::remove(output);
  }
}

}  // namespace
}  // namespace wek
