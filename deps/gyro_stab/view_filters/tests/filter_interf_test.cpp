#include "view_filters/footage/filter_interf.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "lens/lens_offset_text.h"
#include "view_filters/footage/create_footage_filter.h"
#include "view_filters/quaternion_functions.h"
#include "view_filters/boundary/stereoscopic_project_boundry.h"
#include "view_filters/tests/fisheye_fixture.h"

namespace cvn {
namespace {

struct FixedFilter : FilterInterf {
  int32_t GetOrient(double, Eigen::Quaterniond& out) override {
    out = Eigen::Quaterniond::Identity();
    return 0;
  }
};

std::string FisheyeText() {
  LensCalibList list;
  list.Append(testing_fixture::FisheyeRecord());
  std::string text;
  FormatLensCalibs(list, text);
  return text;
}

TEST(FilterInterfTest, StateRecordRoundTrip) {
  FixedFilter f;
  ASSERT_TRUE(f.SetLensOffset(FisheyeText(), true));
  f.boundary_->Setup({1.0, 2.0, 1280, 720});
  f.horizon_ = {0.1, 0.2, 0.9};
  f.useGravityCalib_ = false;
  f.autoRoll_ = true;
  f.transitionFrames_ = 12;
  f.lastSign_ = -1;
  f.flipped_ = true;
  f.readoutTime_ = 0.02;
  f.readoutVertical_ = false;
  f.stabType_ = 2;
  f.viewOffset_ = Eigen::Quaterniond(0.5, 0.5, 0.5, 0.5);
  f.openGLMode_ = true;
  ByteVector bytes;
  ASSERT_TRUE(f.Serialize(bytes));

  FixedFilter g;
  BinaryReader in(bytes);
  ASSERT_TRUE(g.Deserialize(in));
  EXPECT_EQ(in.pos, bytes.size());
  EXPECT_EQ(g.horizon_, f.horizon_);
  EXPECT_FALSE(g.useGravityCalib_);
  EXPECT_TRUE(g.autoRoll_);
  EXPECT_EQ(g.transitionFrames_, 12);
  EXPECT_EQ(g.lastSign_, -1);
  EXPECT_TRUE(g.flipped_);
  EXPECT_EQ(g.readoutTime_, 0.02);
  EXPECT_FALSE(g.readoutVertical_);
  EXPECT_EQ(g.stabType_, 2);
  EXPECT_EQ(g.viewOffset_.coeffs(), f.viewOffset_.coeffs());
  EXPECT_TRUE(g.openGLMode_);
  const Eigen::Quaterniond q(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitY()));
  EXPECT_EQ(g.boundary_->GetBorderMargin(q), f.boundary_->GetBorderMargin(q));
  EXPECT_EQ(g.boundary_->GetOutputSize(), Eigen::Vector2d(1280, 720));

  // Another class's record is refused after its name; a cut one throws.
  ByteVector other;
  WriteBinaryString(other, "FootageFilterBase_FIR");
  WriteBinaryInt32(other, 1);
  BinaryReader otherIn(other);
  EXPECT_FALSE(g.Deserialize(otherIn));
  EXPECT_EQ(otherIn.pos, 4u + 21u);
  ByteVector cut(bytes.begin(), bytes.end() - 3);
  BinaryReader cutIn(cut);
  EXPECT_THROW(FixedFilter().Deserialize(cutIn), std::runtime_error);
}

TEST(FilterInterfTest, LensOffsetAndBoundaryTest) {
  FixedFilter f;
  EXPECT_FALSE(f.SetLensOffset("not a lens", true));
  EXPECT_EQ(f.boundary_->GetLensImageSize(), Eigen::Vector2d::Zero());
  ASSERT_TRUE(f.SetLensRecord(testing_fixture::FisheyeRecord()));
  f.boundary_->Setup({1.0, 1.5, 1280, 720});

  const Eigen::Quaterniond far(Eigen::AngleAxisd(1.5, Eigen::Vector3d::UnitY()));
  EXPECT_FALSE(f.boundaryTest_(far, Eigen::Quaterniond::Identity(), 0));
  EXPECT_FALSE(f.EnableBoundaryTest());
  f.orientationAt_ = [](double) { return Eigen::Quaterniond::Identity(); };
  ASSERT_TRUE(f.EnableBoundaryTest());
  EXPECT_FALSE(f.boundaryTest_(Eigen::Quaterniond::Identity(), Eigen::Quaterniond::Identity(), 0));
  // The test reads the filter's camera source when it runs: the rows are
  // projected with the camera orientation at their times.
  f.orientationAt_ = [far](double) { return far; };
  EXPECT_TRUE(f.boundaryTest_(far, Eigen::Quaterniond::Identity(), 0));
}

TEST(FilterInterfTest, RollOffsets) {
  FixedFilter f;
  ASSERT_TRUE(f.SetLensRecord(testing_fixture::FisheyeRecord()));
  f.useGravityCalib_ = false;
  const Eigen::Quaterniond rolled(Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitX()));
  EXPECT_EQ(f.RollOffset(rolled), 0);
  EXPECT_EQ(f.RollOffsetOfSequence({rolled, rolled}), 0);
  // A square lens image never takes the extra quarter turn.
  EXPECT_EQ(f.AutoRollAdjust(0.5), 0.5);
  f.useGravityCalib_ = true;
  const double x = f.RollOffset(Eigen::Quaterniond::Identity());
  EXPECT_NEAR(std::remainder(x, M_PI / 2), 0, 1e-12);
}

TEST(FilterInterfTest, PullsTowardAnInsideView) {
  FixedFilter f;
  // Out when the view is more than 0.5 rad from the camera's conjugate.
  f.boundaryTest_ = [](const Eigen::Quaterniond& camera, const Eigen::Quaterniond& view, double) {
    return camera.conjugate().angularDistance(view) > 0.5;
  };
  const Eigen::Quaterniond fed(Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitZ()));
  const Eigen::Quaterniond start(Eigen::AngleAxisd(1.2, Eigen::Vector3d::UnitZ()));
  Eigen::Quaterniond s = start;
  ASSERT_TRUE(f.PullTowardFed(fed, s, 0));
  EXPECT_LE(fed.angularDistance(s), 0.5);
  EXPECT_GT(fed.angularDistance(s), 0.5 - 1.0 / 128 - 1e-9);

  // Every weight inside: 1/128 of the way.
  s = Eigen::Quaterniond(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ()));
  ASSERT_TRUE(f.PullTowardFed(fed, s, 0));
  EXPECT_NEAR(s.angularDistance(Eigen::Quaterniond(Eigen::AngleAxisd(0.3 - 0.1 / 128, Eigen::Vector3d::UnitZ()))), 0,
              1e-9);

  // A reference that is itself out: s restored, false.
  const Eigen::Quaterniond outside(Eigen::AngleAxisd(1.0, Eigen::Vector3d::UnitZ()));
  s = start;
  EXPECT_FALSE(f.PullTowardReference(fed, outside, 0, s));
  EXPECT_EQ(s.coeffs(), start.coeffs());
}

// A filter's boundary, set up as the render stabiliser sets it, points the
// view's centre at the lens's optical centre and keeps a 80° view inside the
// 200° circle while the camera yaws up to 30° either way, whether the lens
// comes as a calibration text of zero angles or as a parsed record.
TEST(FilterInterfTest, EveryFilterBoundaryLooksIntoTheLens) {
  for (int type : {0, 1, 2, 3, 4}) {
    for (bool fromText : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << (fromText ? " text" : " record"));
      FilterInterfPtr f = CreateFootageFilter(type);
      ASSERT_TRUE(f);
      ASSERT_TRUE(fromText ? f->SetLensOffset(FisheyeText(), false) : f->SetLensRecord(testing_fixture::FisheyeRecord()));
      f->boundary_->Setup({0, 80 * M_PI / 180, 1920, 1080});
      Eigen::Vector2d p;
      ASSERT_TRUE(f->boundary_->ProjectToLens1({959.5, 539.5}, Eigen::Quaterniond::Identity(), p));
      EXPECT_TRUE(p.isApprox(Eigen::Vector2d(959.5, 959.5), 1e-9)) << p.transpose();
      int out = 0;
      for (int deg = -30; deg <= 30; ++deg) {
        out += f->boundary_->IsOutOfView(AxisRotation(Eigen::Vector3d::UnitZ(), deg * M_PI / 180));
      }
      EXPECT_EQ(out, 0);
    }
  }
}

}  // namespace
}  // namespace cvn
