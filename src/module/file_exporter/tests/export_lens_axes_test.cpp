// Where each lens of a two-lens offset shows in the stitched panorama,
// against the stitch template's own weights: the template gives lens 0 alone
// at lens 0's axis, lens 1 alone at lens 1's, and both halves on the circle
// 90 degrees from them.
#include "file_exporter/export_lens_axes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "TemplateBlender/BlenderBase/blender_type.h"
#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "TemplateBlender/template_blender.h"
#include "dual_fisheye_scene.h"

namespace repair {
namespace {

constexpr double kPi = 3.14159265358979323846;
// A template of half-degree columns and rows.
constexpr int kCols = 720;
// Rows run from pole to pole with both ends included, hence 361 and the kRows - 1 below; columns
// wrap around, so the full turn has no repeated last column.
constexpr int kRows = 361;

// Across runs against the longitude and down starts at the +z pole: (0, 0.5) gives (1, 0, 0), and
// (0.25, 0.5) gives longitude 270 degrees, so (0, -1, 0).
cv::Vec3d Direction(const PanoPoint& p) {
  const double lon = 2 * kPi * (1 - p.across), colat = kPi * p.down;
  return {std::cos(lon) * std::sin(colat), std::sin(lon) * std::sin(colat), std::cos(colat)};
}

// Lens 0's weight in the template at a direction.
float LeftWeight(const cv::Mat& left, const cv::Vec3d& d) {
  double lon = std::atan2(d[1], d[0]);
  if (lon < 0) lon += 2 * kPi;
  // Undoes Direction's mapping. Longitude 0 yields 720, one past the last column, which the modulo
  // brings back to 0; longitude 180 degrees yields 360.
  const int col = static_cast<int>(std::lround((2 * kPi - lon) / (2 * kPi) * kCols)) % kCols;
  const int row = static_cast<int>(std::lround(std::acos(d[2] / cv::norm(d)) / kPi * (kRows - 1)));
  return left.at<float>(row, col);
}

std::string Offset(int lensType, float tiltY, float tiltZ) {
  cvn::stitcher::testing::DualFisheyeRig rig = cvn::stitcher::testing::backToBackRig(480, lensType);
  rig.lenses[0].rotY = tiltY;
  rig.lenses[0].rotZ = tiltZ;
  // The lenses get unequal turns, for example 6 and -3, so the tilted cases don't describe an
  // exactly opposed pair.
  rig.lenses[1].rotY = -tiltY / 2;
  return rig.offsetText();
}

struct Case {
  const char* what;
  std::string offset;
};

class LensAxes : public ::testing::TestWithParam<Case> {};

TEST_P(LensAxes, LieWhereTheStitchTemplateGivesEachLensAlone) {
  const Case& c = GetParam();
  const std::vector<PanoPoint> axes = LensAxesOfOffset(c.offset);
  ASSERT_EQ(axes.size(), 2u) << c.what;
  cvn::stitcher::TemplateBlender facade(cvn::stitcher::BGR_CPU, 0);
  auto blender = std::dynamic_pointer_cast<cvn::stitcher::TemplateBlenderImpl>(facade.implementation());
  ASSERT_TRUE(blender);
  blender->setMapSize(kCols, kRows);
  ASSERT_EQ(blender->init(c.offset).code, 0) << c.what;
  cv::Mat left;
  blender->getLeftAlpha(left);
  // LeftWeight reads cells by kCols and kRows without checking them against the matrix, so another
  // size has to stop the test here.
  ASSERT_EQ(left.size(), cv::Size(kCols, kRows));

  const cv::Vec3d a0 = Direction(axes[0]), a1 = Direction(axes[1]);
  EXPECT_NEAR(a0.dot(a1), -1.0, 1e-6) << c.what;
  EXPECT_FLOAT_EQ(LeftWeight(left, a0), 1.0f) << c.what;
  EXPECT_FLOAT_EQ(LeftWeight(left, a1), 0.0f) << c.what;
  // The seam, away from the poles that the template's rows close in on.
  cv::Vec3d u = a0.cross(cv::Vec3d(0, 0, 1));
  u /= cv::norm(u);
  // u and v are unit vectors perpendicular to a0 and to each other, so the loop's cos/sin mix
  // walks the circle 90 degrees from the axis.
  const cv::Vec3d v = a0.cross(u);
  for (int degrees = 0; degrees < 360; degrees += 15) {
    const double t = degrees * kPi / 180;
    const cv::Vec3d seam = std::cos(t) * u + std::sin(t) * v;
    // Skips directions within 20 degrees of either pole. For an axis at (1, 0, 0) the height is
    // -sin(t), so 75, 90, 105, 255, 270 and 285 degrees drop out and 18 of 24 points are checked.
    if (std::abs(seam[2]) > std::cos(20 * kPi / 180)) continue;
    EXPECT_NEAR(LeftWeight(left, seam), 0.5f, 0.1f) << c.what << " " << degrees;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LensAxes,
                         ::testing::Values(Case{"back to back", Offset(41, 0, 0)},
                                           Case{"turned by the calibration", Offset(41, 6, 4)},
                                           Case{"a lens type the template does not turn", Offset(21, 6, 4)}));

TEST(LensAxes, TheCalibrationTurnsThemAndOneLensGivesNone) {
  const std::vector<PanoPoint> plain = LensAxesOfOffset(Offset(41, 0, 0));
  ASSERT_EQ(plain.size(), 2u);
  // Across 0 and 1 are the same direction, but this comparison doesn't wrap: the axis must come
  // back as 0.
  EXPECT_NEAR(plain[0].across, 0.0, 1e-6);
  EXPECT_NEAR(plain[0].down, 0.5, 1e-6);
  EXPECT_NEAR(plain[1].across, 0.5, 1e-6);
  EXPECT_NEAR(plain[1].down, 0.5, 1e-6);
  const std::vector<PanoPoint> turned = LensAxesOfOffset(Offset(41, 6, 4));
  ASSERT_EQ(turned.size(), 2u);
  // Compares directions instead of across values, so a turn over the 0/1 edge still measures as a
  // small angle.
  EXPECT_GT(std::acos(Direction(plain[0]).dot(Direction(turned[0]))), 2 * kPi / 180);
  EXPECT_TRUE(LensAxesOfOffset(cvn::stitcher::testing::backToBackRig(480, 41).firstLensOffsetText()).empty());
  EXPECT_TRUE(LensAxesOfOffset("not an offset").empty());
}

}  // namespace
}  // namespace repair
