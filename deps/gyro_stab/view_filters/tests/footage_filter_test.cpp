#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "view_filters/footage/footage_filter_base_fir.h"
#include "view_filters/footage/footage_viewport_filter_fir.h"
#include "view_filters/quaternion_functions.h"

namespace cvn {
namespace {

// A footage filter whose view is one fixed orientation.
struct FixedFootage : FootageFilterBase_FIR {
  Eigen::Quaterniond view = Eigen::Quaterniond::Identity();
  int32_t GetOrient(double, Eigen::Quaterniond& out) override {
    out = view;
    return 0;
  }
  double SetFrameInterval(double) override { return 0; }
  double SetViewVector(const Eigen::Vector3d&) override { return 0; }
  void Feed(const Eigen::Quaterniond& q, double t, double) override {
    fed_.push_back(q);
    times_.push_back(t);
  }
  int32_t Filter() override { return 0; }
};

Eigen::Quaterniond Yaw(double a) { return Eigen::Quaterniond(Eigen::AngleAxisd(a, Eigen::Vector3d::UnitZ())); }

TEST(FootageFilterBaseTest, ExposureLimits) {
  FixedFootage f;
  const double deg = M_PI / 180;
  for (const auto& [ms, limit] : std::vector<std::pair<double, double>>{
           {-1, 1.57}, {11.9, 1.57}, {12, 12 * deg}, {20, 3 * deg}, {33.4, 0.25 * deg}, {40, 0.25 * deg}}) {
    EXPECT_NEAR(f.ExposureLimit(ms), limit, 1e-15) << ms;
  }
}

TEST(FootageFilterBaseTest, ExposureTableAndSmoothedDump) {
  FixedFootage f;
  f.SetExposureAngles({0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
  EXPECT_EQ(f.ExposureLimit(12), 0.6);
  EXPECT_EQ(f.ExposureLimit(20), 0.4);
  // A shorter table takes its last entry for the shortest exposures; an
  // empty one limits nothing.
  f.SetExposureAngles({0.1, 0.2});
  EXPECT_EQ(f.ExposureLimit(12), 0.2);
  f.SetExposureAngles({});
  EXPECT_EQ(f.ExposureLimit(20), 1.57);
  f.SetExposureAngles({0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
  f.times_ = {0.5, 1.0};
  f.smoothed_ = {Yaw(0.25), Eigen::Quaterniond::Identity()};
  const std::string path = std::string(SALVORA_TEST_TMP) + "/smoothed_dump.txt";
  std::filesystem::create_directories(SALVORA_TEST_TMP);
  ASSERT_TRUE(f.WriteSmoothedDump(path));
  std::ifstream in(path);
  double t, x, y, z;
  ASSERT_TRUE(in >> t >> x >> y >> z);
  EXPECT_EQ(t, 0.5);
  EXPECT_TRUE(Eigen::Vector3d(x, y, z).isApprox(Eigen::Vector3d(0, 0, 0.25), 1e-12));
  ASSERT_TRUE(in >> t >> x >> y >> z) << "the identity keeps the axis before it";
  EXPECT_EQ(Eigen::Vector3d(x, y, z), Eigen::Vector3d::Zero());
  EXPECT_FALSE(f.WriteSmoothedDump(path + ".missing/dump.txt"));
}

TEST(FootageFilterBaseTest, TrackAnglesOfARolledView) {
  FixedFootage f;
  double out[2];
  f.view = Eigen::Quaterniond(Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitZ()) *
                              Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitY()));
  f.GetTrackAngles(0, out);
  EXPECT_NEAR(out[0], 0.2, 1e-12);
  EXPECT_NEAR(out[1], 0.4, 1e-12);
  // Rolled by more than 135°: the same view from the other side.
  f.view = f.view * Eigen::Quaterniond(Eigen::AngleAxisd(2.8, Eigen::Vector3d::UnitX()));
  f.GetTrackAngles(0, out);
  const Eigen::Matrix3d rebuilt =
      (Eigen::AngleAxisd(out[1], Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(out[0], Eigen::Vector3d::UnitY()))
          .toRotationMatrix();
  EXPECT_TRUE(rebuilt.col(0).isApprox(f.view.toRotationMatrix().col(0), 1e-9));
}

TEST(FootageFilterBaseTest, StateRecordKeepsListsAndFlags) {
  FixedFootage f;
  f.SetStoredFlag(true);
  f.exposureAngles_ = {0.1, 0.2};
  f.smoothed_ = {Yaw(0.1), Yaw(0.2)};
  f.fed_ = {Yaw(0.3)};
  f.times_ = {1, 2, 3};
  f.limits_ = {0.5};
  ByteVector bytes;
  ASSERT_TRUE(f.Serialize(bytes));
  FixedFootage g;
  g.speedUpFlag_ = true;
  BinaryReader in(bytes);
  ASSERT_TRUE(g.Deserialize(in));
  EXPECT_EQ(in.pos, bytes.size());
  EXPECT_TRUE(g.storedFlag_);
  EXPECT_TRUE(g.speedUpFlag_);
  EXPECT_EQ(g.exposureAngles_, f.exposureAngles_);
  ASSERT_EQ(g.smoothed_.size(), 2u);
  EXPECT_EQ(g.smoothed_[1].coeffs(), f.smoothed_[1].coeffs());
  EXPECT_EQ(g.fed_.size(), 1u);
  EXPECT_EQ(g.times_, f.times_);
  EXPECT_EQ(g.limits_, f.limits_);

  // A nested interface record under another name stops the reader.
  ByteVector wrong;
  WriteBinaryString(wrong, "FootageFilterBase_FIR");
  WriteBinaryString(wrong, "SomethingElse");
  WriteBinaryBool(wrong, true);
  BinaryReader wrongIn(wrong);
  FixedFootage h;
  EXPECT_FALSE(h.Deserialize(wrongIn));
  EXPECT_FALSE(h.storedFlag_);
}

// Views more than 0.3 rad from the fed orientation are out; the pass pulls
// them in and smooths their neighbourhood, the first sample included.
TEST(FootageFilterBaseTest, EnforceBoundaryBringsEveryViewInside) {
  FixedFootage f;
  f.boundaryTest_ = [](const Eigen::Quaterniond& camera, const Eigen::Quaterniond& view, double) {
    return camera.conjugate().angularDistance(view) > 0.3;
  };
  const size_t n = 60;
  QuaternionList fed, smoothed;
  std::vector<double> times;
  for (size_t i = 0; i < n; ++i) {
    fed.push_back(Yaw(0.02 * i));
    smoothed.push_back(Yaw(i < 5 || (i > 30 && i < 35) ? 0.02 * i + 0.6 : 0.02 * i));
    times.push_back(i / 30.0);
  }
  ASSERT_TRUE(f.EnforceBoundary(fed, times, smoothed));
  for (size_t i = 0; i < n; ++i) EXPECT_LE(fed[i].angularDistance(smoothed[i]), 0.3 + 1e-9) << i;

  // A reference that is itself out cannot help: false.
  QuaternionList reference(n, Yaw(3.0)), again = smoothed;
  again[10] = Yaw(2.0);
  EXPECT_FALSE(f.EnforceBoundaryToReference(fed, reference, times, again));
}

double Heading(const Eigen::Quaterniond& view) {
  const Eigen::Vector3d d = view * Eigen::Vector3d(-1, 0, 0);
  return std::atan2(d.y(), d.x());
}

// A hand-held pan fed at 60 samples a second and queried at 30 frames a
// second: the shake is gone, the pan is kept with no lag.
TEST(FootageViewportFilterTest, HandHeldPathFollowsThePan) {
  const double rate = 60, pan = 0.3, shake = 0.02;
  for (double hz : {5.0, 10.0, 15.0}) {
    FootageViewportFilter_FIR f;
    const int n = 600;
    for (int i = 0; i < n; ++i) {
      const double t = i / rate;
      f.Feed(Yaw(pan * t + shake * std::sin(2 * M_PI * hz * t)), t, -1);
    }
    ASSERT_EQ(f.Filter(), 0);
    // The view direction in camera coordinates turns against the camera.
    double leftEnergy = 0, meanLag = 0;
    int count = 0;
    for (int frame = 60; frame < 240; ++frame) {
      const double t = frame / 30.0;
      Eigen::Quaterniond q;
      ASSERT_EQ(f.GetOrient(t, q), 0);
      const double expected = std::remainder(M_PI - pan * t, 2 * M_PI);
      const double left = std::remainder(Heading(q) - expected, 2 * M_PI);
      leftEnergy += left * left;
      meanLag += left / pan;
      ++count;
    }
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    // Against the shake's RMS of shake/√2.
    EXPECT_LT(std::sqrt(leftEnergy / count) / (shake / std::sqrt(2.0)), 1e-3);
    EXPECT_LT(std::abs(meanLag / count), 1.0 / 300);
  }
}

TEST(FootageViewportFilterTest, TypesEndsAndEmptyFilter) {
  FootageViewportFilter_FIR f;
  Eigen::Quaterniond q;
  EXPECT_EQ(f.GetOrient(1.0, q), 2);
  const std::vector<Eigen::Quaterniond> cams = {Yaw(0), Yaw(0.02), Yaw(-0.02), Yaw(0.05)};
  for (size_t i = 0; i < cams.size(); ++i) f.Feed(cams[i], i * 0.1, 20);
  EXPECT_EQ(f.limits_.size(), cams.size());
  // A query at the first or last time takes that vector as it is.
  f.GetOrient(0.0, q);
  EXPECT_NEAR(Heading(q), std::remainder(M_PI, 2 * M_PI), 1e-12);
  f.GetOrient(0.3, q);
  EXPECT_NEAR(std::remainder(Heading(q) - (M_PI - 0.05), 2 * M_PI), 0, 1e-12);
  // Bullet time: one pass, each inner vector the normalised midpoint.
  f.stabType_ = 5;
  const std::vector<Eigen::Vector3d> before = f.viewVectors_;
  f.Filter();
  EXPECT_TRUE(f.viewVectors_[1].isApprox((before[0] + before[2]).normalized(), 1e-12));
  EXPECT_TRUE(f.viewVectors_[0] == before[0]);
  // Still: identity whatever was fed.
  f.stabType_ = 0;
  f.GetOrient(0.15, q);
  EXPECT_EQ(q.coeffs(), Eigen::Quaterniond::Identity().coeffs());
}

// A filter whose boundary was taken away still smooths, with the limit's
// 10° floor: the same path as under a boundary recommending less than 10°.
TEST(FootageViewportFilterTest, FilterWithoutBoundaryKeepsTheTenDegreeFloor) {
  FootageViewportFilter_FIR bare, narrow, wide;
  bare.boundary_.reset();
  narrow.boundary_->SetMaxFov(0.1);
  for (FootageViewportFilter_FIR* f : {&bare, &narrow, &wide}) {
    for (int i = 0; i < 30; ++i) f->Feed(Yaw(i == 15 ? 0.6 : 0.0), i * 0.033, -1);
    ASSERT_EQ(f->Filter(), 0);
  }
  EXPECT_EQ(bare.GetRecommendedMaxFov(), 0.0);
  for (size_t i = 0; i < bare.viewVectors_.size(); ++i) {
    EXPECT_TRUE(bare.viewVectors_[i].isApprox(narrow.viewVectors_[i], 1e-15)) << i;
  }
  // The 10° limit holds the view near the camera's spike of 0.6 rad; under
  // the default boundary's wide limit it is smoothed away.
  const Eigen::Vector3d spike = Yaw(0.6).conjugate() * Eigen::Vector3d(-1, 0, 0);
  const auto offSpike = [&spike](const Eigen::Vector3d& v) { return std::acos(std::clamp(v.dot(spike), -1.0, 1.0)); };
  EXPECT_LT(offSpike(bare.viewVectors_[15]), 0.45);
  EXPECT_GT(offSpike(wide.viewVectors_[15]), 0.55);
}

TEST(FootageViewportFilterTest, ViewVectorLookUpAndOffsets) {
  FootageViewportFilter_FIR f;
  EXPECT_EQ(f.ViewVectorAt(0.5), Eigen::Vector3d(-1, 0, 0));
  for (int i = 0; i < 4; ++i) f.Feed(Yaw(0.1 * i), i * 0.1, -1);
  for (double t : {-1.0, 0.05, 0.15, 0.3, 2.0}) {
    Eigen::Quaterniond q;
    f.GetOrient(t, q);
    Eigen::Matrix3d m;
    EXPECT_TRUE(Eigen::Quaterniond(DirectionToRotation(m, f.ViewVectorAt(t), true)).isApprox(q, 1e-12)) << t;
  }
  EXPECT_EQ(f.ViewVectorAt(-1.0), f.viewVectors_.front());
  EXPECT_EQ(f.ViewVectorAt(2.0), f.viewVectors_.back());
  const Eigen::Quaterniond p = Yaw(0.3), r(Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitX()));
  f.SetRotationOffsetFromPair(p, r);
  EXPECT_TRUE(f.rotationOffset_.isApprox((p * r).conjugate()));
  f.SetRotationOffset(p);
  EXPECT_TRUE(f.rotationOffset_.isApprox(p));
}

TEST(FootageViewportFilterTest, CompactStateRoundTrip) {
  FootageViewportFilter_FIR f;
  f.rotationOffset_ = Yaw(0.7);
  f.SetViewVector({0, -1, 0});
  f.SetFrameInterval(0.04);
  for (int i = 0; i < 10; ++i) f.Feed(Yaw(0.05 * i), i * 0.04, -1);
  f.Filter();
  ByteVector bytes = {1, 2, 3};
  const int32_t size = f.SaveState(bytes);
  EXPECT_EQ(size, static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(size, 24 + 32 + 24 + 4 + 8 + 10 * 24 + 8 + 10 * 8);

  FootageViewportFilter_FIR g;
  EXPECT_EQ(g.LoadState(bytes), size);
  EXPECT_EQ(g.rotationOffset_.coeffs(), f.rotationOffset_.coeffs());
  EXPECT_EQ(g.viewDirection_, f.viewDirection_);
  EXPECT_EQ(g.frameRate_, 25.0);
  EXPECT_EQ(g.stabType_, f.stabType_);
  Eigen::Quaterniond a, b;
  f.GetOrient(0.13, a);
  g.GetOrient(0.13, b);
  EXPECT_EQ(a.coeffs(), b.coeffs());

  ByteVector cut(bytes.begin(), bytes.end() - 4);
  EXPECT_THROW(FootageViewportFilter_FIR().LoadState(cut), std::runtime_error);
}

}  // namespace
}  // namespace cvn
