// Bad feeds of the footage filters, one row each: the feed and the answer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "view_filters/footage/create_footage_filter.h"
#include "view_filters/footage/footage_filter_auto_fov.h"
#include "view_filters/footage/spline_smooth_filter.h"
#include "view_filters/tests/fisheye_fixture.h"

namespace cvn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The spline filter fed `count` frames 33 ms apart and then one at `last`:
// Filter's code and the size of its knot grid.
std::string SplineFed(int count, double last) {
  SplineSmoothFilter f;
  for (int i = 0; i < count; ++i) f.Feed(Eigen::Quaterniond::Identity(), i * 0.033, -1);
  f.Feed(Eigen::Quaterniond::Identity(), last, -1);
  const int32_t code = f.Filter();
  return std::to_string(code) + " " + (f.spline_->Knots().size() <= (1 << 17) ? "bounded" : "unbounded");
}

Eigen::Quaterniond Sway(double t) { return Eigen::Quaterniond(Eigen::AngleAxisd(0.1 * std::sin(t), Eigen::Vector3d::UnitZ())); }

// What a damaged gyro block or time map does to the frame of index 45.
using Spoil = std::function<void(Eigen::Quaterniond&, double&)>;
const Spoil kNaNOrientation = [](Eigen::Quaterniond& q, double&) { q.x() = kNaN; };
const Spoil kInfiniteOrientation = [](Eigen::Quaterniond& q, double&) { q.w() = kInf; };
const Spoil kNaNTime = [](Eigen::Quaterniond&, double& t) { t = kNaN; };
const Spoil kInfiniteTime = [](Eigen::Quaterniond&, double& t) { t = kInf; };
const Spoil kClean = [](Eigen::Quaterniond&, double&) {};

// Footage filter `type` on the fixture's lens, fed 90 frames 33 ms apart
// the way the render side feeds it, frame 45 spoilt: Filter's code, whether
// the views over the clip are all numbers, and the status of a query at
// `query`.
std::string Filtered(int type, const Spoil& spoil, double query = 1.0) {
  auto f = std::dynamic_pointer_cast<FootageFilterBase_FIR>(CreateFootageFilter(type));
  f->SetLensRecord(testing_fixture::FisheyeRecord());
  f->boundary_->Setup({1.0, 1.5, 1280, 720});
  f->orientationAt_ = Sway;
  f->EnableBoundaryTest();
  if (auto* autoFov = dynamic_cast<FootageFilterAutoFov*>(f.get())) autoFov->SetFovRange(1.5, 20);
  for (int i = 0; i < 90; ++i) {
    double t = i * 0.033;
    Eigen::Quaterniond q = Sway(t);
    if (i == 45) spoil(q, t);
    f->Feed(q, t, 20);
  }
  const int32_t code = f->Filter();
  bool finite = true;
  for (int i = 1; i < 89; ++i) {
    Eigen::Quaterniond v = Eigen::Quaterniond::Identity();
    f->GetOrient(i * 0.033 + 0.01, v);
    finite = finite && v.coeffs().allFinite();
  }
  Eigen::Quaterniond v = Eigen::Quaterniond::Identity();
  const int32_t status = f->GetOrient(query, v);
  return std::to_string(code) + (finite ? " finite " : " nan ") + std::to_string(status);
}

struct Row {
  const char* input;
  std::function<std::string()> answer;
  const char* expected;
};

TEST(FootageBadInput, EachFeedAnswers) {
  const Row rows[] = {
      // A wild frame time would spread the grid over 1.5·10⁸ knots, gigabytes
      // for the fit.
      {"spline filter: 100 frames and one at 10⁷ s", [] { return SplineFed(100, 1e7); }, "0 bounded"},
      {"spline filter: an hour of frames every 10 s", [] { return SplineFed(360, 3600); }, "0 bounded"},
      // One orientation or time that is no number made every view of the
      // clip (or the frames around it) NaN, answered as success.
      {"viewport: a NaN orientation", [] { return Filtered(0, kNaNOrientation); }, "0 finite 0"},
      {"viewport: an infinite orientation", [] { return Filtered(0, kInfiniteOrientation); }, "0 finite 0"},
      {"viewport: a NaN time", [] { return Filtered(0, kNaNTime); }, "0 finite 0"},
      {"rotation: a NaN orientation", [] { return Filtered(1, kNaNOrientation); }, "0 finite 0"},
      {"rotation: an infinite orientation", [] { return Filtered(1, kInfiniteOrientation); }, "0 finite 0"},
      {"rotation: a NaN time", [] { return Filtered(1, kNaNTime); }, "0 finite 0"},
      {"adaptive: a NaN time", [] { return Filtered(2, kNaNTime); }, "0 finite 0"},
      {"spline: a NaN orientation", [] { return Filtered(3, kNaNOrientation); }, "0 finite 0"},
      {"spline: an infinite time", [] { return Filtered(3, kInfiniteTime); }, "0 finite 0"},
      {"auto fov: a NaN time", [] { return Filtered(4, kNaNTime); }, "0 finite 0"},
      // A query at a time that is no number has no view (the rotation and
      // automatic field-of-view filters answered NaN with status 0).
      {"viewport: a query at NaN", [] { return Filtered(0, kClean, kNaN); }, "0 finite -1"},
      {"rotation: a query at NaN", [] { return Filtered(1, kClean, kNaN); }, "0 finite -1"},
      {"adaptive: a query at NaN", [] { return Filtered(2, kClean, kNaN); }, "0 finite -1"},
      {"spline: a query at NaN", [] { return Filtered(3, kClean, kNaN); }, "0 finite -1"},
      {"auto fov: a query at NaN", [] { return Filtered(4, kClean, kNaN); }, "0 finite -1"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.answer(), row.expected) << row.input;
}

}  // namespace
}  // namespace cvn
