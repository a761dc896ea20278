// The Vulkan map against the CPU map, on lavapipe under the validation layer.
#include "GlidelockRender/glidelock_map_vulkan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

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

std::unique_ptr<GlidelockRender2> Renderer(const LensCase& c, testing::StabilizerPtr camera) {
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
    auto cpu = Renderer(c, camera->stabilizer()), gpu = Renderer(c, camera->stabilizer());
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

// Known answers of the shader on a small map (20 × 9, not a multiple of 16):
// an equidistant fisheye looking along +z, with rotations about its axis
// from the ends of the readout table.
constexpr int kSmallCols = 20, kSmallRows = 9;

using QuaternionTable = std::vector<double>;

QuaternionTable Table(const std::function<Eigen::Quaterniond(int)>& entry) {
  QuaternionTable quats;
  for (int k = 0; k < kReadoutSamples; ++k) {
    const Eigen::Quaterniond q = entry(k);
    quats.insert(quats.end(), {q.x(), q.y(), q.z(), q.w()});
  }
  return quats;
}

Eigen::Quaterniond AboutZ(double a) { return Eigen::Quaterniond(Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ())); }

GlidelockMapParams Fisheye() {
  GlidelockMapParams p{};
  p.principal_point[0] = 500;
  p.principal_point[1] = 480;
  p.focal[0] = 300;
  p.focal[1] = 310;
  p.image_size[0] = p.image_size[1] = 1000;
  p.time_scale[0] = p.time_scale[1] = 1;
  p.quat_left[3] = p.quat_right[3] = p.quat_init[3] = 1;
  p.focal_x_sign = 1;
  p.max_theta = 1.5f;  // 86°: the equator row is outside
  p.coeffs[0] = 1;
  return p;
}

cv::Mat RunMap(const GlidelockMapParams& params, const QuaternionTable& quats) {
  GlidelockMapVulkan map;
  EXPECT_EQ(map.Init(kSmallCols, kSmallRows), 0);
  cv::Mat out(kSmallRows, kSmallCols, CV_32FC2, cv::Scalar(7, 7));
  EXPECT_EQ(map.Submit(&params, quats.data(), out), 0);
  EXPECT_EQ(map.Wait(), 0);
  return out;
}

// The output direction of cell (x, y): row 0 along +z, the last row along
// −z, column 0 at φ = 2π, φ falling as the column grows.
Eigen::Vector3d CellDirection(int x, int y) {
  const double phi = 2 * M_PI - 2.0 * x * M_PI / kSmallCols, theta = M_PI / 2 - y * M_PI / (kSmallRows - 1);
  return {std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), std::sin(theta)};
}

// The equidistant fisheye's normalised position of direction p, or (−1, −1).
cv::Vec2d FisheyePosition(const GlidelockMapParams& q, const Eigen::Vector3d& p) {
  const double angle = std::atan2(std::hypot(p.x(), p.y()), p.z()), azimuth = std::atan2(p.y(), p.x());
  if (angle >= q.max_theta) return {-1, -1};
  return {(q.principal_point[0] + angle * std::cos(azimuth) * q.focal[0] * q.focal_x_sign) / q.image_size[0],
          (q.principal_point[1] + angle * std::sin(azimuth) * q.focal[1]) / q.image_size[1]};
}

TEST_F(GlidelockMapVulkanTest, KnownAnswersOfTheShader) {
  struct Case {
    const char* name;
    float timeScale;
    float sign;
    QuaternionTable table;
    Eigen::Quaterniond rotation;  // what every cell should be turned by
  };
  const Case cases[] = {
      {"identity table", 0.999f, 1, Table([](int) { return Eigen::Quaterniond::Identity(); }),
       Eigen::Quaterniond::Identity()},
      {"mirrored", 0.999f, -1, Table([](int) { return Eigen::Quaterniond::Identity(); }),
       Eigen::Quaterniond::Identity()},
      // Neighbours of opposite sign are one rotation: the short arc.
      {"alternating signs", 0.999f, 1,
       Table([](int k) { return Eigen::Quaterniond(k % 2 ? -1.0 : 1.0, 0, 0, 0); }), Eigen::Quaterniond::Identity()},
      // Positions below 0 take entry 0, at or above 1 entry 50, unblended.
      {"before the table", -10, 1, Table([](int k) { return AboutZ(k == 0 ? 0.3 : k == 50 ? -0.5 : 1.0); }),
       AboutZ(0.3)},
      {"after the table", 100, 1, Table([](int k) { return AboutZ(k == 0 ? 0.3 : k == 50 ? -0.5 : 1.0); }),
       AboutZ(-0.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlidelockMapParams params = Fisheye();
    params.time_scale[1] = c.timeScale;
    params.focal_x_sign = c.sign;
    const cv::Mat map = RunMap(params, c.table);
    int valid = 0;
    for (int y = 0; y < kSmallRows; ++y) {
      for (int x = 0; x < kSmallCols; ++x) {
        const cv::Vec2d expected = FisheyePosition(params, c.rotation * CellDirection(x, y));
        const cv::Vec2f got = map.at<cv::Vec2f>(y, x);
        if (expected == cv::Vec2d(-1, -1)) {
          EXPECT_EQ(got, cv::Vec2f(-1, -1)) << x << ", " << y;
          continue;
        }
        ++valid;
        EXPECT_LT(cv::norm(cv::Vec2d(got[0], got[1]) - expected), 1e-5) << x << ", " << y;
      }
    }
    // Rows 0 to 3 are within the lens's 86°, the equator row and below not.
    EXPECT_EQ(valid, 4 * kSmallCols);
  }
}

TEST_F(GlidelockMapVulkanTest, OmnidirectionalAndPinholeAnswers) {
  GlidelockMapParams params = Fisheye();
  params.lens_type = 3;
  params.xi = 1.2f;
  params.coeffs[0] = 0;
  params.max_theta = 1.7f;
  const QuaternionTable identity = Table([](int) { return Eigen::Quaterniond::Identity(); });
  cv::Mat map = RunMap(params, identity);
  // On the optical axis: the principal point. Straight behind: outside.
  EXPECT_LT(cv::norm(map.at<cv::Vec2f>(0, 0) - cv::Vec2f(0.5f, 0.48f)), 1e-6);
  for (int x = 0; x < kSmallCols; ++x) EXPECT_EQ(map.at<cv::Vec2f>(kSmallRows - 1, x), cv::Vec2f(-1, -1)) << x;
  // The pinhole tests neither z nor the field of view: every cell, behind
  // the camera too, has a position.
  params.lens_type = 2;
  map = RunMap(params, identity);
  for (int y = 0; y < kSmallRows; ++y) {
    for (int x = 0; x < kSmallCols; ++x) EXPECT_NE(map.at<cv::Vec2f>(y, x), cv::Vec2f(-1, -1)) << x << ", " << y;
  }
}

// A Vulkan start that fails leaves the renderer without a Vulkan map: its
// maps are refused until a start succeeds or the CPU takes over.
TEST_F(GlidelockMapVulkanTest, AFailedVulkanStartLeavesNoVulkanMap) {
  const testing::TurningCamera camera(1.5, Eigen::Vector3d(0, 1, 0));
  auto renderer = Renderer(kLenses[0], camera.stabilizer());
  cv::Mat map(kMapRows, kMapCols, CV_32FC2, cv::Scalar(7, 7));
  const WarpMapView view{map.ptr<float>(), kMapRows, kMapCols, kMapCols};
  const auto calMap = [&] {
    return renderer->CalMap(view, Eigen::Quaterniond::Identity(), Eigen::Quaterniond::Identity(), 1.0, 0.03, true,
                            {0, 0});
  };
  ASSERT_EQ(renderer->InitCompute(VULKAN, kMapCols, kMapRows), 0);
  ASSERT_EQ(calMap(), 0);
  EXPECT_EQ(renderer->WaitMap(), 0);

  EXPECT_EQ(renderer->InitCompute(VULKAN, 20000, 1), -1);
  EXPECT_EQ(renderer->ComputeTypeInUse(), VULKAN);
  EXPECT_EQ(calMap(), -1);
  EXPECT_EQ(renderer->InitCompute(METAL, kMapCols, kMapRows), -1);
  EXPECT_EQ(renderer->ComputeTypeInUse(), VULKAN);
  ASSERT_EQ(renderer->InitCompute(CPU, kMapCols, kMapRows), 0);
  EXPECT_EQ(calMap(), 0);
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
  // Error records whose text begins "ulv: ".
  const auto text = [&log](const std::string& part) {
    const std::string line = log.Line(part);
    const size_t at = line.rfind(":  ");
    return at == std::string::npos || line.find(" E ") == std::string::npos ? std::string() : line.substr(at + 3);
  };
  EXPECT_EQ(text("map size change:"), "ulv: map size change:[201 x 100]");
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

  // A new start that fails (a map texture wider than the device allows)
  // leaves nothing to submit: the first start's command buffer is gone.
  ASSERT_EQ(map.Init(20000, 1), -1);
  EXPECT_EQ(text("map_tex_->"), "ulv: map_tex_->CreateTexture2D fail");
  EXPECT_EQ(text("InitVulkanResources"), "ulv: InitVulkanResources fail");
  cv::Mat wide(1, 20000, CV_32FC2, cv::Scalar(7, 7));
  EXPECT_EQ(map.Submit(&params, quats.data(), wide), -1);
  EXPECT_EQ(map.Wait(), -1);
  EXPECT_EQ(cv::norm(wide, cv::Mat(1, 20000, CV_32FC2, cv::Scalar(7, 7)), cv::NORM_INF), 0);
}

}  // namespace
}  // namespace glidelock
