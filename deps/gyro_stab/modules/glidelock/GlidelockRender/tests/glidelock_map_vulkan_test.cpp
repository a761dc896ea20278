// The Vulkan map against the CPU map, on lavapipe under the validation layer.
#include "GlidelockRender/glidelock_map_vulkan.h"

#include <gtest/gtest.h>

#include <cmath>

#include "GlidelockRender/glidelock_render2.h"
#include "lens/lens_calib.h"
#include "llog/testing/log_capture.h"
#include "turning_camera.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_test_support.h"

namespace glidelock {
namespace {

constexpr int kMapCols = 200, kMapRows = 100;  // not multiples of 16
constexpr int kImage = 960;

struct LensCase {
  const char* name;
  std::vector<double> params;  // at a 1920 × 1920 calibration
  int modelType;
  double fovDegrees;
  bool mirrored;
};

const LensCase kLenses[] = {
    {"polynomial fisheye", {961.5, 957.25, 1, 0.012, -0.031, 0.0021, 0, 1920, 1920, 578.5, 578.0, 0}, 0, 200, false},
    {"mirrored fisheye", {961.5, 957.25, 1, 0.012, -0.031, 0.0021, 0, 1920, 1920, 578.5, 578.0, 0}, 0, 200, true},
    {"omnidirectional", {958.5, 962.0, -0.21, 0.045, 0, 1.5e-4, -2.2e-4, 1920, 1920, 1180, 1178, 1.21}, 3, 200, false},
    {"pinhole", {960.5, 959.5, -0.12, 0.031, -0.004, 2e-4, -1e-4, 1920, 1920, 900, 901, 0}, 2, 120, false},
};

class GlidelockMapVulkanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ulv_test::UseValidatedLavapipe();
    ASSERT_TRUE(ulv::VulkanDevice::DefaultDevice()) << "no Vulkan device (lavapipe)";
    ulv_test::ClearValidationMessages();
  }
  void TearDown() override {
    ulv::VulkanDevice::ReleaseDefaultDevice();
    EXPECT_EQ("", ulv_test::ValidationMessages());
  }
};

Eigen::Vector3d GridDirection(int x, int y) {
  const SphereGrid grid = SphereGrid::ForMap(kMapCols, kMapRows, 0);
  const double lat = M_PI / 2 - grid.latStep * y, lon = 2 * M_PI - grid.lonStep * x;
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

std::unique_ptr<GlidelockRender2> Renderer(const LensCase& c, std::shared_ptr<OrientationSource> camera) {
  const double maxFov = c.fovDegrees * M_PI / 180 * 1.05;
  cvn::GeometryPtr geometry = cvn::CreateLensGeometry(c.params, c.modelType);
  geometry->SetMirror(c.mirrored);
  geometry->Rescale(kImage, kImage);
  geometry->SetFov(maxFov);
  auto renderer = std::make_unique<GlidelockRender2>();
  renderer->InitProjection(geometry, SphereGrid::ForMap(kMapCols, kMapRows, 0), kImage, kImage, true);
  renderer->SetStabilizer(std::move(camera));
  renderer->SetLensParams(c.params, maxFov, c.modelType, c.mirrored ? 1 : 0);
  return renderer;
}

TEST_F(GlidelockMapVulkanTest, MatchesTheCpuMap) {
  const Eigen::Quaterniond lens(Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitY()));
  const Eigen::Quaterniond reference(Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, -1, 0.5).normalized()));
  auto camera = std::make_shared<testing::TurningCamera>(2.5, Eigen::Vector3d(0.3, 1, -0.2));
  for (const LensCase& c : kLenses) {
    SCOPED_TRACE(c.name);
    auto cpu = Renderer(c, camera), gpu = Renderer(c, camera);
    const Eigen::Quaterniond centre = lens * camera->At(1.0) * reference;
    ASSERT_EQ(gpu->InitCompute(VULKAN, kMapCols, kMapRows), 0);
    cv::Mat cpuMap(kMapRows, kMapCols, CV_32FC2, cv::Scalar(7, 7)), gpuMap = cpuMap.clone();
    for (bool alongRows : {true, false}) {
      ASSERT_EQ(cpu->CalMap({cpuMap.ptr<float>(), kMapRows, kMapCols, kMapCols}, reference, lens, 1.0, 0.03,
                            alongRows, {0, 0}),
                0);
      ASSERT_EQ(gpu->CalMap({gpuMap.ptr<float>(), kMapRows, kMapCols, kMapCols}, reference, lens, 1.0, 0.03,
                            alongRows, {0, 0}),
                0);
      ASSERT_EQ(gpu->WaitMap(), 0);
      double worst = 0;
      int compared = 0, disagreeing = 0;
      for (int y = 0; y < kMapRows; ++y) {
        for (int x = 0; x < kMapCols; ++x) {
          const cv::Vec2f a = cpuMap.at<cv::Vec2f>(y, x), b = gpuMap.at<cv::Vec2f>(y, x);
          const bool aValid = a != cv::Vec2f(-1, -1), bValid = b != cv::Vec2f(-1, -1);
          if (aValid != bValid) {
            ++disagreeing;  // only where the field of view ends
            continue;
          }
          // Positions inside the lens image, where the map is sampled, of
          // directions inside the lens's field of view (the pinhole's
          // distortion folds directions far outside it back into the image).
          if (!aValid || std::abs(a[0] - 0.5f) > 0.5f || std::abs(a[1] - 0.5f) > 0.5f) continue;
          if ((centre * GridDirection(x, y)).z() < std::cos(c.fovDegrees / 2 * M_PI / 180)) continue;
          worst = std::max(worst, cv::norm(a - b) * kImage);
          ++compared;
        }
      }
      RecordProperty(std::string(c.name) + (alongRows ? " rows" : " columns") + " worst_px", std::to_string(worst));
      EXPECT_GT(compared, kMapCols * kMapRows / 10);
      EXPECT_LE(disagreeing, kMapCols * kMapRows / 1000);
      EXPECT_LT(worst, 1e-3) << (alongRows ? "rows" : "columns");
    }
  }
}

using llog::testing::LogCapture;

TEST_F(GlidelockMapVulkanTest, RefusesAnotherMapSizeAndWaitsOnlyForWhatWasSubmitted) {
  GlidelockMapVulkan empty;
  EXPECT_EQ(empty.Wait(), -1);

  GlidelockMapVulkan map;
  ASSERT_EQ(map.Init(kMapCols, kMapRows), 0);
  EXPECT_EQ(map.Wait(), -1);  // nothing submitted yet
  GlidelockMapParams params{};
  std::vector<double> quats(4 * kReadoutSamples, 0.0);
  for (int k = 0; k < kReadoutSamples; ++k) quats[4 * k + 3] = 1;
  cv::Mat other(kMapRows, kMapCols + 1, CV_32FC2, cv::Scalar(7, 7));
  LogCapture log;
  EXPECT_EQ(map.Submit(&params, quats.data(), other), -1);
  EXPECT_NE(log.Text().find("map size change:[201 x 100]"), std::string::npos);
  EXPECT_EQ(map.Wait(), -1);
  EXPECT_EQ(cv::norm(other, cv::Mat(kMapRows, kMapCols + 1, CV_32FC2, cv::Scalar(7, 7)), cv::NORM_INF), 0);

  // A valid submission is delivered once.
  cv::Mat good(kMapRows, kMapCols, CV_32FC2, cv::Scalar(7, 7));
  params.image_size[0] = params.image_size[1] = kImage;
  params.max_theta = 1.7f;
  params.coeffs[0] = 1;
  ASSERT_EQ(map.Submit(&params, quats.data(), good), 0);
  EXPECT_EQ(map.Wait(), 0);
  EXPECT_NE(good.at<cv::Vec2f>(0, 0), cv::Vec2f(7, 7));
  EXPECT_EQ(map.Wait(), -1);
}

}  // namespace
}  // namespace glidelock
