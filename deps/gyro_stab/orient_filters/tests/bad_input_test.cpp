// Bad feeds and queries of the online orientation filters, one row each:
// the input and the answer it gets.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "orient_filters/create_orient_filter.h"
#include "view_filters/tests/fisheye_fixture.h"

namespace cvn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Eigen::Quaterniond Sway(double t) { return Eigen::Quaterniond(Eigen::AngleAxisd(0.1 * std::sin(t), Eigen::Vector3d::UnitZ())); }

// What a damaged gyro block or time map does to one frame.
using Spoil = std::function<void(Eigen::Quaterniond&, double&)>;
const Spoil kNaNOrientation = [](Eigen::Quaterniond& q, double&) { q.y() = kNaN; };
const Spoil kInfiniteOrientation = [](Eigen::Quaterniond& q, double&) { q.w() = -kInf; };
const Spoil kNaNTime = [](Eigen::Quaterniond&, double& t) { t = kNaN; };

// Filter `type` on the fixture's lens fed 90 frames 33 ms apart as the
// render side feeds them, frame 45 spoilt: that frame's Feed answer, and
// whether the views after it are all numbers.
std::string Fed(int type, const Spoil& spoil) {
  auto f = CreateOrientFilter(type);
  f->SetLensRecord(testing_fixture::FisheyeRecord());
  f->boundary_->Setup({1.0, 1.5, 1280, 720});
  f->Reset();
  int32_t spoilt = 0;
  bool finite = true;
  for (int i = 0; i < 90; ++i) {
    double t = i * 0.033;
    Eigen::Quaterniond q = Sway(t);
    if (i == 45) spoil(q, t);
    const int32_t code = f->Feed(q, t, -1.0);
    if (i == 45) spoilt = code;
    Eigen::Quaterniond v = Eigen::Quaterniond::Identity();
    if (i > 45) f->GetOrient(i * 0.033 - 0.2, v);
    finite = finite && v.coeffs().allFinite();
  }
  return std::to_string(spoilt) + (finite ? " finite" : " nan");
}

// The status of a query at `t` after ten clean frames, and whether the
// orientation it filled is a number.
std::string QueriedAt(int type, double t) {
  auto f = CreateOrientFilter(type);
  f->SetLensRecord(testing_fixture::FisheyeRecord());
  f->boundary_->Setup({1.0, 1.5, 1280, 720});
  f->Reset();
  for (int i = 0; i < 10; ++i) f->Feed(Sway(i * 0.033), i * 0.033, -1.0);
  Eigen::Quaterniond v(0, 0, 0, 0);
  const int32_t status = f->GetOrient(t, v);
  return std::to_string(status) + (v.coeffs().allFinite() ? " finite" : " nan");
}

struct Row {
  const char* input;
  std::function<std::string()> answer;
  const char* expected;
};

TEST(OrientFiltersBadInput, EachEntryAnswers) {
  const Row rows[] = {
      // A causal filter fed one NaN kept it in its state: every later view
      // was NaN, the feed answered 0.
      {"gimbal: a NaN orientation", [] { return Fed(0, kNaNOrientation); }, "-1 finite"},
      {"sliding window: a NaN orientation", [] { return Fed(1, kNaNOrientation); }, "-1 finite"},
      {"non-linear: a NaN orientation", [] { return Fed(2, kNaNOrientation); }, "-1 finite"},
      {"sliding window pro: an infinite orientation", [] { return Fed(3, kInfiniteOrientation); }, "-1 finite"},
      {"path plan: a NaN orientation", [] { return Fed(4, kNaNOrientation); }, "-1 finite"},
      {"non-linear without buffer: a NaN orientation", [] { return Fed(5, kNaNOrientation); }, "-1 finite"},
      {"gimbal: a NaN time", [] { return Fed(0, kNaNTime); }, "-1 finite"},
      {"path plan: a NaN time", [] { return Fed(4, kNaNTime); }, "-1 finite"},
      // A query at a time that is no number has no view; it was answered
      // 0 over an interpolation with NaN.
      {"sliding window: a query at NaN", [] { return QueriedAt(1, kNaN); }, "-1 finite"},
      {"non-linear without buffer: a query at NaN", [] { return QueriedAt(5, kNaN); }, "-1 finite"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.answer(), row.expected) << row.input;
}

}  // namespace
}  // namespace cvn
