// Bad set-ups of the projection boundaries, one row each: the parameters
// and the answer, with the set-up kept as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "view_filters/boundary/rectilinear_project_boundry.h"
#include "view_filters/boundary/stereoscopic_project_boundry.h"
#include "view_filters/tests/fisheye_fixture.h"

namespace cvn {
namespace {

// NaN makes every ordered comparison false, so a range check that only asks whether a value is too
// small or too large does not catch it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The answer of Setup, and whether the output size stayed that of the good
// set-up before it.
template <typename Boundary>
std::string Configured(const std::vector<double>& good, const std::vector<double>& bad) {
  Boundary b;
  b.SetLensRecord(testing_fixture::FisheyeRecord());
  b.Setup(good);
  // Held by value, so the second Setup cannot alter it.
  const Eigen::Vector2d before = b.GetOutputSize();
  const bool accepted = b.Setup(bad);
  // The bool is promoted to int, so the text starts with 0 or 1: going from 1920 by 1080 to an
  // accepted 1280 by 720 gives "1 changed". Where both lists hold the same size, only the digit
  // tells the two outcomes apart.
  return std::to_string(accepted) + (b.GetOutputSize() == before ? " kept" : " changed");
}

// The same two-step check for SetFov, comparing the field of view instead of the size. A stored
// NaN would read as changed, since NaN never equals itself.
template <typename Boundary>
std::string Narrowed(const std::vector<double>& good, double fov) {
  Boundary b;
  b.SetLensRecord(testing_fixture::FisheyeRecord());
  b.Setup(good);
  const Eigen::Vector2d before = b.GetFovDegrees();
  const bool accepted = b.SetFov(fov);
  return std::to_string(accepted) + (b.GetFovDegrees() == before ? " kept" : " changed");
}

struct Row {
  const char* input;
  // Deferred, so each boundary is built only when the loop calls it, and both templates fit one
  // row type.
  std::function<std::string()> answer;
  const char* expected;
};

TEST(BoundaryBadInput, EachSetUpAnswers) {
  // Perspective takes field of view in radians, width, height; stereographic puts its projection
  // parameter ahead of these.
  const std::vector<double> perspective = {1.2, 1920, 1080}, stereo = {0.5, 1.6, 1920, 1080};
  // The lambdas hold references to the two lists above, which must outlive the rows.
  const Row rows[] = {
      {"perspective: a field of view that is not a number",
       [&] { return Configured<PerspectiveProjectBoundry>(perspective, {kNaN, 1920, 1080}); }, "0 kept"},
      {"perspective: a field of view of pi",
       [&] { return Configured<PerspectiveProjectBoundry>(perspective, {M_PI, 1920, 1080}); }, "0 kept"},
      {"perspective: an output of no pixels",
       [&] { return Configured<PerspectiveProjectBoundry>(perspective, {1.2, 0, 0}); }, "0 kept"},
      {"perspective: an output height that is not a number",
       [&] { return Configured<PerspectiveProjectBoundry>(perspective, {1.2, 1920, kNaN}); }, "0 kept"},
      {"perspective: another usable set-up",
       [&] { return Configured<PerspectiveProjectBoundry>(perspective, {1.0, 1280, 720}); }, "1 changed"},
      {"perspective: SetFov of minus one",
       [&] { return Narrowed<PerspectiveProjectBoundry>(perspective, -1); }, "0 kept"},
      {"stereographic: a projection parameter that is not a number",
       [&] { return Configured<StereoscopicProjectBoundry>(stereo, {kNaN, 1.6, 1920, 1080}); }, "0 kept"},
      {"stereographic: an infinite field of view",
       [&] { return Configured<StereoscopicProjectBoundry>(stereo, {0.5, kInf, 1920, 1080}); }, "0 kept"},
      {"stereographic: an output of no pixels",
       [&] { return Configured<StereoscopicProjectBoundry>(stereo, {0.5, 1.6, 0, 1080}); }, "0 kept"},
      {"stereographic: SetFov that is not a number",
       [&] { return Narrowed<StereoscopicProjectBoundry>(stereo, kNaN); }, "0 kept"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the label names the failing one.
  for (const Row& row : rows) EXPECT_EQ(row.answer(), row.expected) << row.input;
}

}  // namespace
}  // namespace cvn
