// Covers of lens footage on llvmpipe: a single-lens fisheye recording and a
// repaired selfie recording, each made from a known panorama through a
// simulated rig, are drawn through the camera an export of them takes (the
// field-of-view tables' view and distance for the output's aspect, the
// selfie pose) and held to a CPU rendering of the same view of the panorama.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <cmath>
#include <cstdio>

#include <glm/glm.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Engine/Render/OffscreenEnv.h"
#include "RenderModel/sphere_render_model.h"
#include "dual_fisheye_scene.h"
#include "fov_table/fov_json_info.h"
#include "lens_offset/offset_convert.h"
#include "model/meta_data_helper.h"
#include "model/testing/camera_recording.h"
#include "thumbail/thumbail_server.h"
#include "util/corva_ratio.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

namespace scene = cvn::stitcher::testing;

constexpr double kPi = 3.14159265358979;

// The render's direction of a panorama pixel: colatitude from +y over the
// rows, longitude atan2(-x, z) over the columns.
glm::dvec3 PanoramaDirection(double col, double row, int w, int h) {
  const double theta = col / w * 2 * kPi, phi = row / (h - 1) * kPi;
  return {-std::sin(theta) * std::sin(phi), std::cos(phi), std::cos(theta) * std::sin(phi)};
}

// Smooth colours of the direction, so that a cover and its CPU view differ
// by their geometry, not by how each filters fine detail.
cv::Mat SmoothPanorama(int w, int h) {
  cv::Mat out(h, w, CV_8UC3);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const glm::dvec3 d = PanoramaDirection(c, r, w, h);
      out.at<cv::Vec3b>(r, c) = cv::Vec3b(cv::saturate_cast<uchar>(128 + 100 * std::sin(3.1 * d.x + 2.3 * d.y + 0.4)),
                                          cv::saturate_cast<uchar>(128 + 100 * std::sin(2.7 * d.z - 1.9 * d.x)),
                                          cv::saturate_cast<uchar>(128 + 100 * std::cos(2.2 * d.y + 2.9 * d.z)));
    }
  return out;
}

// What the sphere camera sees, in double: each pixel's ray from the camera
// (the controller's pose and distance, a vertical field of view) meets the
// unit sphere from inside; its direction (half a turn about y for two lenses
// side by side) looked up in the panorama. The mask keeps the directions
// within `lensDegrees` of the lens axis, +z.
struct View {
  cv::Mat picture, mask;
};

View SphereView(const cv::Mat& panorama, const glm::mat4& cameraMatrix, double fov, int w, int h, bool turned,
                double lensDegrees) {
  View view{cv::Mat(), cv::Mat(h, w, CV_8U, cv::Scalar(0))};
  cv::Mat mapX(h, w, CV_32F), mapY(h, w, CV_32F);
  const glm::dmat4 pose(cameraMatrix);
  const glm::dvec3 eye(pose * glm::dvec4(0, 0, 0, 1));
  const double t = std::tan(fov / 2), aspect = static_cast<double>(w) / h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const glm::dvec3 local((2.0 * (x + 0.5) / w - 1.0) * t * aspect, (1.0 - 2.0 * (y + 0.5) / h) * t, -1.0);
      const glm::dvec3 ray = glm::normalize(glm::dvec3(pose * glm::dvec4(local, 0)));
      const double b = glm::dot(eye, ray);
      glm::dvec3 p = eye + (-b + std::sqrt(std::max(0.0, b * b - glm::dot(eye, eye) + 1.0))) * ray;
      if (turned) p = glm::dvec3(-p.x, p.y, -p.z);
      const glm::dvec3 n = glm::normalize(p);
      double theta = std::atan2(-n.x, n.z);
      if (theta < 0) theta += 2 * kPi;
      mapX.at<float>(y, x) = static_cast<float>(theta / (2 * kPi) * panorama.cols);
      mapY.at<float>(y, x) = static_cast<float>(std::acos(std::max(-1.0, std::min(1.0, n.y))) / kPi * (panorama.rows - 1));
      if (std::acos(n.z) < lensDegrees * kPi / 180.0) view.mask.at<uint8_t>(y, x) = 255;
    }
  cv::remap(panorama, view.picture, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
  return view;
}

cv::Mat ReadCover(const std::string& path) {
  const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  cv::Mat rgb;
  if (!bgr.empty()) cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

class LensCoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panorama_ = SmoothPanorama(1920, 960);
    rig_ = scene::backToBackRig(960, 41);
    // The rig renders in BGR order what it is given; the panorama is RGB.
    cv::Mat bgr;
    cv::cvtColor(panorama_, bgr, cv::COLOR_RGB2BGR);
    const cv::Mat frame = scene::renderDualFisheye(bgr, rig_, 2);
    ASSERT_TRUE(cv::imwrite(env_.Path("dual.png").toStdString(), frame));
    ASSERT_TRUE(cv::imwrite(env_.Path("lens.png").toStdString(), frame(cv::Rect(0, 0, 960, 960))));
    // Tables of one entry: a 100-degree view from half way to the sphere.
    const QString table1 = env_.Path("t1.json"), table2 = env_.Path("t2.json");
    ASSERT_TRUE(testing::WriteFile(table1, R"({"Unknown":"Wide|Wide,Linear"})"));
    ASSERT_TRUE(testing::WriteFile(table2, R"({"Wide##Unknown":"100,400,110,1600,120,2400"})"));
    FovJsonInfo::LoadTables(table1, table2);
  }
  void TearDown() override { FovJsonInfo::LoadTables(env_.Path("none.json"), env_.Path("none.json")); }

  // The recording's cover task as the service would make it.
  ThumbnailTask Task(const testing::CameraRecording& recording, const QString& name, int type) {
    const QString path = env_.Path(name);
    EXPECT_TRUE(testing::WriteCameraRecording(path, recording));
    ThumbnailTask task;
    task.output_path = env_.Path(name + ".jpg").toStdString();
    task.type = type;
    task.primary = MetaDataHelper::CreateMetaData(path);
    return task;
  }

  testing::ScopedTestEnv env_;
  cv::Mat panorama_;
  scene::DualFisheyeRig rig_;
};

TEST_F(LensCoverTest, LensFootageIsSeenThroughItsExportsCamera) {
  Kestrel::OffscreenEnv gl(true);
  ASSERT_TRUE(gl.gfx()->IsValid());
  struct Case {
    const char* name;
    testing::CameraRecording recording;
    int type;        // the task's: 1 listed, 2 repaired
    int32_t model;   // the render model drawn
    bool selfie;     // the selfie pose; the lenses side by side
  };
  testing::CameraRecording lens;
  lens.width = lens.height = 960;
  lens.camera = "Corvana SOLO X2";
  lens.picture = env_.Path("lens.png");
  lens.keys["offset"] = extra_info::MetadataValue(rig_.firstLensOffsetText());
  testing::CameraRecording selfie;
  selfie.width = 1920;
  selfie.height = 960;
  selfie.camera = "Corvana SOLO";
  selfie.picture = env_.Path("dual.png");
  selfie.keys["offset"] = extra_info::MetadataValue(rig_.offsetText());
  selfie.keys["sub_media_type"] = testing::Int32Value(1);
  // The stitch is drawn from the version-2 form of the rig's offset: the
  // legacy text, whose lens 1 is turned half a turn, is still read two ways
  // by the lens geometry and the template blender.
  std::string offsetV2;
  ASSERT_EQ(cvn::OffsetConvert::ConvertToV2(rig_.offsetText(), offsetV2), 0);
  selfie.keys["offset_v2"] = extra_info::MetadataValue(offsetV2);
  const Case cases[] = {
      {"single lens, listed", lens, 1, olmrender::RenderModelType::SPHERE_FISHEYE_DEWARP, false},
      {"single lens, repaired", lens, 2, olmrender::RenderModelType::SPHERE_FISHEYE_DEWARP, false},
      {"selfie, repaired", selfie, 2, olmrender::RenderModelType::SPHERE_STITCHING, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ThumbnailTask task = Task(c.recording, c.selfie ? "selfie.cvnv" : "lens.cvnv", c.type);
    ASSERT_TRUE(task.primary);
    const std::shared_ptr<olmrender::RenderModel> model = AsyncThumbnailService::CreateThumbnailModel(task);
    auto* sphere = dynamic_cast<olmrender::SphereRenderModel*>(model.get());
    ASSERT_NE(sphere, nullptr);
    ASSERT_EQ(sphere->GetRenderModelType().GetType(), c.model);

    // The camera the tables give for the export's size.
    const ExportResolution size = MetaDataHelper::GetDefaultExportResolution(task.primary);
    const int aspectType = CorvaAspectRatio::TypeFromSize(size.width, size.height);
    const FovTypeChoice choice = FovJsonInfo::LookupTable1(task.primary, aspectType, false);
    const int fovType =
        choice.fovTypes.contains(task.primary->GetFovType()) ? task.primary->GetFovType() : choice.defaultFovType;
    const FovDistanceValue entry = FovJsonInfo::LookupTable2(task.primary, fovType, aspectType, false);
    ASSERT_TRUE(entry.valid);
    const std::shared_ptr<olmrender::BaseCameraController>& camera = sphere->GetCameraController();
    EXPECT_NEAR(camera->GetFov(), entry.viewFov.ToRadians(), 1e-5);
    EXPECT_NEAR(camera->GetDistance(), 0.5, 1e-6);
    EXPECT_FLOAT_EQ(camera->GetAspect(), static_cast<float>(size.width) / size.height);
    EXPECT_NEAR(camera->GetPitch(), c.selfie ? -kPi / 2 : 0.0, 1e-5);
    EXPECT_NEAR(camera->GetRoll(), c.selfie ? kPi : 0.0, 1e-5);

    ASSERT_TRUE(AsyncThumbnailService::RunTask(task, gl.appContext));
    const cv::Mat got = ReadCover(task.output_path);
    ASSERT_FALSE(got.empty());
    EXPECT_NEAR(static_cast<double>(got.cols) / got.rows, static_cast<double>(size.width) / size.height, 0.01);
    const View view =
        SphereView(panorama_, camera->GetCameraMatrix(), camera->GetFov(), got.cols, got.rows, c.selfie,
                   c.selfie ? 180.0 : 85.0);
    ASSERT_GT(cv::countNonZero(view.mask), got.cols * got.rows / 4);
    const double psnr = scene::maskedPsnr(got, view.picture, view.mask);
    // What the model's own camera would have shown: far from the cover.
    olmrender::SphereRenderModel plain(sphere->GetRenderModelType());
    const View other = SphereView(panorama_, plain.GetCameraController()->GetCameraMatrix(),
                                  plain.GetCameraController()->GetFov(), got.cols, got.rows, c.selfie,
                                  c.selfie ? 180.0 : 85.0);
    const double otherPsnr = scene::maskedPsnr(got, other.picture, other.mask);
    std::printf("%s: cover %dx%d, %.1f dB against the CPU view over %.0f%% of it, %.1f dB against the view of the "
                "model's own camera\n",
                c.name, got.cols, got.rows, psnr, 100.0 * cv::countNonZero(view.mask) / (got.cols * got.rows),
                otherPsnr);
    EXPECT_GE(psnr, 30.0);
    EXPECT_LT(otherPsnr, psnr - 5.0);
  }
}

// A table entry no view is drawn with is no entry: the cover is drawn
// through the model's own camera. The camera took the entry's view angle of
// 0 and the cover was written black.
TEST_F(LensCoverTest, AnEntryNoViewIsDrawnWithLeavesTheModelsOwnCamera) {
  Kestrel::OffscreenEnv gl(true);
  ASSERT_TRUE(gl.gfx()->IsValid());
  const QString table1 = env_.Path("t1.json"), table2 = env_.Path("t2.json");
  ASSERT_TRUE(testing::WriteFile(table2, R"({"Wide##Unknown":"0,400,110,1600,120,2400"})"));
  FovJsonInfo::LoadTables(table1, table2);
  testing::CameraRecording lens;
  lens.width = lens.height = 960;
  lens.camera = "Corvana SOLO X2";
  lens.picture = env_.Path("lens.png");
  lens.keys["offset"] = extra_info::MetadataValue(rig_.firstLensOffsetText());
  const ThumbnailTask task = Task(lens, "lens.cvnv", 2);
  ASSERT_TRUE(task.primary);
  const std::shared_ptr<olmrender::RenderModel> model = AsyncThumbnailService::CreateThumbnailModel(task);
  auto* sphere = dynamic_cast<olmrender::SphereRenderModel*>(model.get());
  ASSERT_NE(sphere, nullptr);
  const std::shared_ptr<olmrender::BaseCameraController>& camera = sphere->GetCameraController();
  olmrender::SphereRenderModel plain(sphere->GetRenderModelType());
  EXPECT_EQ(camera->GetFov(), plain.GetCameraController()->GetFov());
  EXPECT_EQ(camera->GetDistance(), plain.GetCameraController()->GetDistance());

  ASSERT_TRUE(AsyncThumbnailService::RunTask(task, gl.appContext));
  const cv::Mat got = ReadCover(task.output_path);
  ASSERT_FALSE(got.empty());
  const View view = SphereView(panorama_, camera->GetCameraMatrix(), camera->GetFov(), got.cols, got.rows, false, 85.0);
  ASSERT_GT(cv::countNonZero(view.mask), got.cols * got.rows / 4);
  EXPECT_GE(scene::maskedPsnr(got, view.picture, view.mask), 30.0);
}

}  // namespace
}  // namespace repair
