// The system driving Vulkan renderers against the same system on the CPU, on
// lavapipe under the validation layer.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "GlidelockRender/multi_glidelock_system.h"
#include "lens_rig.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_test_support.h"

namespace glidelock {
namespace {

constexpr int kCols = 200, kRows = 100;

// Gives each test a default Vulkan device of its own and fails the test on any validation message
// raised while it ran or while the device was released.
class MultiGlidelockSystemVulkanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The driver is chosen before the default device is first asked for, and the messages are
    // cleared last so that those from creating the device do not count against the test.
    ulv_test::UseValidatedLavapipe();
    ASSERT_TRUE(ulv::VulkanDevice::DefaultDevice()) << "no Vulkan device (lavapipe)";
    ulv_test::ClearValidationMessages();
  }
  void TearDown() override {
    // Released before the messages are read, so that complaints raised by the release are caught
    // too. The systems are locals of the test body and are already destroyed by then.
    ulv::VulkanDevice::ReleaseDefaultDevice();
    EXPECT_EQ("", ulv_test::ValidationMessages());
  }
};

TEST_F(MultiGlidelockSystemVulkanTest, MatchesTheCpuSystem) {
  const std::string text = testing::RigText(2);
  const std::vector<MultiGlidelockSystem::StabilizerPtr> stabilizers{testing::HandHeldStabilizer(7),
                                                                     testing::HandHeldStabilizer(11)};
  for (bool perLens : {false, true}) {
    SCOPED_TRACE(perLens ? "a stabiliser each" : "one stabiliser");
    MultiGlidelockSystem cpu, gpu;
    // Has to precede Init, which creates the lens renderers; the other system keeps its default
    // type.
    gpu.SetComputeType(VULKAN);
    for (MultiGlidelockSystem* s : {&cpu, &gpu}) {
      ASSERT_EQ(perLens ? s->Init(text, kCols, kRows, testing::kLensImage, testing::kLensImage, stabilizers, true)
                        : s->Init(text, kCols, kRows, testing::kLensImage, testing::kLensImage, stabilizers[0], true),
                0);
      s->SetReadoutTime(0.03);
    }
    // Without this check a lens that ended up on another compute type could make the comparison
    // below meaningless.
    ASSERT_EQ(gpu.LensComputeType(0), VULKAN);
    ASSERT_EQ(gpu.LensComputeType(1), VULKAN);
    cv::Mat a(2 * kRows, kCols, CV_32FC2, cv::Scalar(7, 7)), b = a.clone();
    int cpuStatus = 1, gpuStatus = 1;
    const std::vector<double> times{1.3, 1.31};
    const WarpMapView va{a.ptr<float>(), a.rows, a.cols, a.cols}, vb{b.ptr<float>(), b.rows, b.cols, b.cols};
    // The flags differ between the lenses, so one call covers a lens with the flag set and one
    // without.
    const Eigen::Quaterniond qa = perLens ? cpu.CalMapMultiStabilizer(times, {1, 0}, va, &cpuStatus)
                                          : cpu.CalMap(times, {1, 0}, va, &cpuStatus);
    const Eigen::Quaterniond qb = perLens ? gpu.CalMapMultiStabilizer(times, {1, 0}, vb, &gpuStatus)
                                          : gpu.CalMap(times, {1, 0}, vb, &gpuStatus);
    ASSERT_EQ(cpuStatus, 0);
    ASSERT_EQ(gpuStatus, 0);
    // The frame orientation must be identical, not just close, because the maps are only
    // comparable against the same orientation.
    EXPECT_TRUE(qa.isApprox(qb, 0));
    double worst = 0;
    int compared = 0, disagreeing = 0;
    for (int y = 0; y < a.rows; ++y) {
      for (int x = 0; x < a.cols; ++x) {
        const cv::Vec2f p = a.at<cv::Vec2f>(y, x), q = b.at<cv::Vec2f>(y, x);
        const bool pValid = p != cv::Vec2f(-1, -1), qValid = q != cv::Vec2f(-1, -1);
        // A cell of (−1, −1) is outside the lens's view. Rounding may put a cell at the rim on
        // either side, so such cells are counted instead of measured.
        if (pValid != qValid) {
          ++disagreeing;  // only where the field of view ends
          continue;
        }
        // Keeps positions from 0 to 1 on both axes; a valid cell may still point beyond the image,
        // such as (1.02, 0.4), and is skipped.
        if (!pValid || std::abs(p[0] - 0.5f) > 0.5f || std::abs(p[1] - 0.5f) > 0.5f) continue;
        worst = std::max(worst, cv::norm(p - q) * testing::kLensImage);
        ++compared;
      }
    }
    RecordProperty(std::string(perLens ? "per-lens" : "single") + " worst_px", std::to_string(worst));
    // Of the 40000 cells more than 10000 must be compared and at most 40 may disagree, so a nearly
    // empty map cannot pass.
    EXPECT_GT(compared, a.rows * a.cols / 4);
    EXPECT_LE(disagreeing, a.rows * a.cols / 1000);
    EXPECT_LT(worst, 1e-3);
  }
}

// Held still, the Vulkan maps are the stitcher's fisheye-to-sphere maps of
// the lenses, as the CPU ones are.
TEST_F(MultiGlidelockSystemVulkanTest, StillFrameIsTheFisheyeToSphereMap) {
  struct Case {
    int cols, rows, width, height;
  };
  for (const Case& c : {Case{96, 48, 720, 720}, Case{80, 41, 640, 480}, Case{64, 33, 97, 61}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    const std::string text = testing::RigText(2);
    MultiGlidelockSystem system;
    system.SetComputeType(VULKAN);
    ASSERT_EQ(system.Init(text, c.cols, c.rows, c.width, c.height, testing::HandHeldStabilizer(7), true), 0);
    ASSERT_EQ(system.LensComputeType(0), VULKAN);
    const testing::StillMapGap gap =
        testing::StillMapAgainstStaticMap(system, text, 2, c.cols, c.rows, c.width, c.height);
    RecordProperty("worst_px_" + std::to_string(c.width), std::to_string(gap.worstPixels));
    EXPECT_GT(gap.compared, 2 * c.cols * c.rows / 3);
    // Ten times the 1e-3 pixels allowed to the CPU maps in the same comparison.
    EXPECT_LT(gap.worstPixels, 0.01);
  }
}

// Vulkan maps need contiguous rows: a padded view is refused before anything
// is written.
TEST_F(MultiGlidelockSystemVulkanTest, RefusesAPaddedView) {
  MultiGlidelockSystem gpu;
  gpu.SetComputeType(VULKAN);
  ASSERT_EQ(gpu.Init(testing::RigText(2), kCols, kRows, testing::kLensImage, testing::kLensImage,
                     testing::HandHeldStabilizer(7), true),
            0);
  // The view shows 200 columns of rows 203 cells long, so its shape fits the system and only the
  // stride is at odds.
  cv::Mat padded(2 * kRows, kCols + 3, CV_32FC2, cv::Scalar(7, 7));
  int status = 0;
  const Eigen::Quaterniond q = gpu.CalMap({1.3, 1.3}, {1, 1}, {padded.ptr<float>(), 2 * kRows, kCols, kCols + 3},
                                          &status);
  EXPECT_EQ(status, -2);
  EXPECT_TRUE(q.isApprox(Eigen::Quaterniond::Identity(), 0));
  // Compares the whole matrix, including the three padding cells of each row.
  EXPECT_EQ(cv::norm(padded, cv::Mat(2 * kRows, kCols + 3, CV_32FC2, cv::Scalar(7, 7)), cv::NORM_INF), 0);
}

}  // namespace
}  // namespace glidelock
