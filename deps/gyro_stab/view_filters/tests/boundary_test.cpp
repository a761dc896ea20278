#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "lens/lens_offset_text.h"
#include "view_filters/boundary/create_project_boundry.h"
#include "view_filters/boundary/orientation_limits.h"
#include "view_filters/boundary/rectilinear_project_boundry.h"
#include "view_filters/boundary/stereoscopic_project_boundry.h"
#include "view_filters/tests/fisheye_fixture.h"

namespace cvn {
namespace {

using testing_fixture::FisheyeRecord;

template <typename Boundary>
std::shared_ptr<Boundary> MakeBoundary(const std::vector<double>& params) {
  auto b = std::make_shared<Boundary>();
  EXPECT_TRUE(b->SetLensRecord(FisheyeRecord()));
  b->Setup(params);
  return b;
}

const double kCircle = 500 * 100 * M_PI / 180;

// Every point along the view's border, 64 to an edge, lies within the
// lens circle (up to slack pixels).
bool BorderInsideCircle(const ProjectBoundry& b, const Eigen::Quaterniond& q, double slack) {
  const Eigen::Vector2d size = b.GetOutputSize();
  for (int i = 0; i <= 64; ++i) {
    const double x = (size.x() - 1) * i / 64, y = (size.y() - 1) * i / 64;
    for (const Eigen::Vector2d& pixel : {Eigen::Vector2d(x, 0), Eigen::Vector2d(x, size.y() - 1),
                                         Eigen::Vector2d(0, y), Eigen::Vector2d(size.x() - 1, y)}) {
      Eigen::Vector2d p;
      if (!b.ProjectToLens1(pixel, q, p)) return false;
      if ((p - Eigen::Vector2d(959.5, 959.5)).norm() > kCircle + slack) return false;
    }
  }
  return true;
}

TEST(ProjectBoundryTest, ViewCentreMeetsLensCentre) {
  auto b = MakeBoundary<PerspectiveProjectBoundry>({M_PI / 2, 1280, 720});
  Eigen::Vector2d p;
  ASSERT_TRUE(b->ProjectToLens1({639.5, 359.5}, Eigen::Quaterniond::Identity(), p));
  EXPECT_TRUE(p.isApprox(Eigen::Vector2d(959.5, 959.5), 1e-9));
  Eigen::Vector2d back;
  ASSERT_TRUE(b->ProjectFromLens1({1200, 800}, Eigen::Quaterniond::Identity(), back));
  ASSERT_TRUE(b->ProjectToLens1(back, Eigen::Quaterniond::Identity(), p));
  EXPECT_TRUE(p.isApprox(Eigen::Vector2d(1200, 800), 1e-9));
  EXPECT_FALSE(b->IsOutOfView(Eigen::Quaterniond::Identity()));
  // Turned 80° aside, the 90° view's corners leave the 200° circle.
  EXPECT_TRUE(b->IsOutOfView(AxisRotation(Eigen::Vector3d::UnitZ(), 80 * M_PI / 180)));
  // Without a lens every test reports the view as out.
  PerspectiveProjectBoundry empty;
  empty.Setup({M_PI / 2, 64, 48});
  EXPECT_TRUE(empty.IsOutOfView(Eigen::Quaterniond::Identity()));
  EXPECT_EQ(empty.GetBorderMargin(Eigen::Quaterniond::Identity()), Eigen::Vector2d::Zero());
}

// For each output projection, a limited orientation keeps the whole border
// inside the lens circle, stays on the way to the asked orientation, and is
// the asked one when that is already inside.
TEST(OrientationLimitsTest, ClampKeepsTheViewInsideTheLens) {
  const std::vector<ProjectBoundryPtr> boundaries = {
      MakeBoundary<PerspectiveProjectBoundry>({M_PI / 2, 1280, 720}),
      MakeBoundary<StereoscopicProjectBoundry>({1.0, 120 * M_PI / 180, 1280, 720})};
  const std::vector<Eigen::Vector3d> axes = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0.3, -1, 0.5}};
  for (const ProjectBoundryPtr& b : boundaries) {
    for (const Eigen::Vector3d& axis : axes) {
      for (double deg : {5.0, 20.0, 45.0, 70.0, 100.0}) {
        const Eigen::Quaterniond q = AxisRotation(axis.normalized(), deg * M_PI / 180);
        const Eigen::Quaterniond c = ClampToBoundary(b, q);
        SCOPED_TRACE(testing::Message() << "axis " << axis.transpose() << " at " << deg << "°");
        EXPECT_TRUE(BorderInsideCircle(*b, c, 1.0));
        if (!b->IsOutOfView(q) && (b->GetBorderMargin(q).array() > 0).all()) {
          EXPECT_TRUE(c.coeffs() == q.coeffs());
          continue;
        }
        // Pulled back along the same axis, to the edge and not short of it.
        const Eigen::AngleAxisd a(c);
        EXPECT_NEAR(std::abs(a.axis().dot(axis.normalized())), 1, 1e-6);
        EXPECT_LT(a.angle(), deg * M_PI / 180);
        EXPECT_NEAR(b->GetBorderMargin(c).minCoeff(), 0, 1.0);
      }
    }
  }
}

TEST(OrientationLimitsTest, ClampToMarginLeavesTheRoomAsked) {
  auto b = MakeBoundary<PerspectiveProjectBoundry>({M_PI / 2, 1280, 720});
  const Eigen::Quaterniond q = AxisRotation(Eigen::Vector3d::UnitY(), 1.2);
  EXPECT_NEAR(b->GetBorderMargin(ClampToMargin(b, q, 50)).minCoeff(), 50, 1.0);
  const Eigen::Quaterniond small = AxisRotation(Eigen::Vector3d::UnitY(), 0.01);
  EXPECT_TRUE(ClampToMargin(b, small, 50).coeffs() == small.coeffs());
  // A vector part below 1e-7 is returned as it is.
  const Eigen::Quaterniond tiny = AxisRotation(Eigen::Vector3d::UnitY(), 1e-8);
  EXPECT_TRUE(ClampToMargin(b, tiny, 5000).coeffs() == tiny.coeffs());
}

TEST(OrientationLimitsTest, AngleLimits) {
  auto b = MakeBoundary<PerspectiveProjectBoundry>({M_PI / 2, 1280, 720});
  const Eigen::Quaterniond ref = AxisRotation(Eigen::Vector3d::UnitZ(), 0.3);
  // An axis across the view's forward direction (−x in the world frame).
  const Eigen::Vector3d axis = Eigen::Vector3d(0, 2, 1).normalized();
  const Eigen::Quaterniond far = ref * AxisRotation(axis, 1.4);
  auto angleFromRef = [&](const Eigen::Quaterniond& q) { return ref.angularDistance(q); };

  EXPECT_NEAR(angleFromRef(LimitAngle(far, ref, b, 0.5)), 0.5, 1e-12);
  EXPECT_TRUE(LimitAngle(far, ref, b, 1.5).coeffs() == far.coeffs());
  // By the boundary: the largest angle in [0.2, 1.3] keeping the relative
  // view inside, which lies between the two.
  const double t = angleFromRef(LimitAngleByBoundary(far, ref, b, 0.2, 1.3));
  EXPECT_GT(t, 0.2);
  EXPECT_LT(t, 1.3);
  EXPECT_FALSE(b->IsOutOfView(AxisRotation(axis, t)));
  EXPECT_TRUE(b->IsOutOfView(AxisRotation(axis, t + 1.1 / 256 + 1e-9)));
  // Inside and below b: untouched; out: limited as by the boundary.
  const Eigen::Quaterniond near = ref * AxisRotation(axis, 0.1);
  EXPECT_TRUE(LimitAngleIfOut(near, ref, b, 0, 0.5).coeffs() == near.coeffs());
  EXPECT_LT(angleFromRef(LimitAngleIfOut(far, ref, b, 0, 1.3)), 1.3);

  // The step is capped at 45° even where the view stays inside (a roll
  // about the forward axis), and stops where the tested orientation leaves
  // the view.
  const Eigen::Quaterniond roll = AxisRotation(Eigen::Vector3d::UnitX(), 1.5);
  EXPECT_NEAR(StepTowardInBoundary(Eigen::Quaterniond::Identity(), Eigen::Quaterniond::Identity(), roll, b)
                  .angularDistance(Eigen::Quaterniond::Identity()),
              M_PI / 4, 1e-9);
  const Eigen::Quaterniond test = AxisRotation(Eigen::Vector3d::UnitY(), 0.5);
  const Eigen::Quaterniond target = AxisRotation(Eigen::Vector3d::UnitY(), 1.5);
  const double step =
      StepTowardInBoundary(Eigen::Quaterniond::Identity(), test, target, b).angularDistance(Eigen::Quaterniond::Identity());
  EXPECT_GT(step, 0);
  EXPECT_LT(step, M_PI / 4);
  EXPECT_FALSE(b->IsOutOfView(test * AxisRotation(Eigen::Vector3d::UnitY(), step)));
  EXPECT_TRUE(b->IsOutOfView(test * AxisRotation(Eigen::Vector3d::UnitY(), step + M_PI / 4 / 256 + 1e-9)));
  EXPECT_TRUE(StepTowardInBoundary(ref, ref, target, nullptr).coeffs() == target.coeffs());
}

TEST(ProjectBoundryTest, SearchMaxAngleBrackets) {
  auto b = MakeBoundary<PerspectiveProjectBoundry>({M_PI / 2, 1280, 720});
  const Eigen::Vector3d axis = Eigen::Vector3d::UnitY();
  EXPECT_EQ(b->SearchMaxAngle(axis, 0.5, 0.5), 0.5);
  EXPECT_EQ(b->SearchMaxAngle(axis, 2.0, 2.5), 2.0);  // out at from
  EXPECT_EQ(b->SearchMaxAngle(axis, 0, 0.1), 0.1);    // inside all the way
  const double a = b->SearchMaxAngle(axis, 0, M_PI / 2);
  EXPECT_FALSE(b->IsOutOfView(AxisRotation(axis, a)));
  EXPECT_TRUE(b->IsOutOfView(AxisRotation(axis, a + M_PI / 2 / 256 + 1e-9)));
}

TEST(PerspectiveProjectBoundryTest, Camera) {
  PerspectiveProjectBoundry b;
  b.Setup({M_PI / 2, 8, 6});
  EXPECT_EQ(b.GetOutputSize(), Eigen::Vector2d(8, 6));
  EXPECT_EQ(b.ProjectRay({1, 1, -1}), Eigen::Vector2d(3.5, 2.5));
  EXPECT_NEAR(b.GetFovDegrees().y(), 90, 1e-12);
  EXPECT_TRUE(b.ProjectRay(b.UnprojectPixel({7, 1})).isApprox(Eigen::Vector2d(7, 1), 1e-12));
  EXPECT_NEAR(b.GetRecommendedMaxFov(), 0.95 * 80 * M_PI / 180, 1e-15);

  auto lens = MakeBoundary<PerspectiveProjectBoundry>({M_PI / 2, 1280, 720});
  const double fov = lens->SearchMaxFov(AxisRotation(Eigen::Vector3d::UnitY(), 0.6), 0.5, 3.0);
  EXPECT_GT(fov, 0.5);
  EXPECT_LT(fov, 3.0);
  EXPECT_NEAR(lens->GetFovDegrees().y() * M_PI / 180, fov, 1e-12);
  EXPECT_EQ(lens->SearchMaxFov(AxisRotation(Eigen::Vector3d::UnitY(), 2.0), 1.0, 2.0), 1.0);
}

TEST(StereoscopicProjectBoundryTest, CameraAndMaximumFov) {
  StereoscopicProjectBoundry b;
  b.Setup({1.0, M_PI, 9.7, 5});
  EXPECT_EQ(b.GetOutputSize(), Eigen::Vector2d(9, 5));
  EXPECT_NEAR(b.GetFovDegrees().y(), 180, 1e-9);
  EXPECT_NEAR(b.GetMaxSupportedFov(), 355, 1e-12);
  EXPECT_EQ(b.ProjectRay({0, 0, -1}), Eigen::Vector2d(4, 2));
  for (const Eigen::Vector2d& p : {Eigen::Vector2d(0, 0), Eigen::Vector2d(8, 3)}) {
    EXPECT_TRUE(b.ProjectRay(b.UnprojectPixel(p)).isApprox(p, 1e-12));
  }
  StereoscopicProjectBoundry pinhole;
  pinhole.Setup({0.0, M_PI / 2, 8, 6});
  EXPECT_NEAR(pinhole.GetMaxSupportedFov(), 175, 1e-12);

  // From the lens: a field of view whose view stays inside at the identity.
  auto lens = MakeBoundary<StereoscopicProjectBoundry>({1.0, 120 * M_PI / 180, 1280, 720});
  EXPECT_NEAR(lens->GetMaxFov2(), M_PI / 4, 1e-15);
  EXPECT_GT(lens->GetRecommendedMaxFov(), 0);
  const double gravityFov = lens->SearchGravityCalibFov();
  EXPECT_GT(gravityFov, 0);
  EXPECT_TRUE(lens->Is360GravityCalibAvailable());
}

TEST(ProjectBoundryTest, StateRoundTrip) {
  auto b = MakeBoundary<StereoscopicProjectBoundry>({1.0, 120 * M_PI / 180, 1280, 720});
  b->SetTiltAngle(0.2);
  ByteVector bytes;
  ASSERT_TRUE(b->Serialize(bytes));
  StereoscopicProjectBoundry restored;
  BinaryReader in(bytes);
  ASSERT_TRUE(restored.Deserialize(in));
  EXPECT_EQ(restored.GetOutputSize(), b->GetOutputSize());
  EXPECT_NEAR(restored.GetTiltAngle(), 0.2, 1e-12);
  const Eigen::Quaterniond q = AxisRotation(Eigen::Vector3d(1, 1, 0).normalized(), 0.4);
  EXPECT_EQ(restored.GetBorderMargin(q), b->GetBorderMargin(q));
  EXPECT_EQ(restored.GetRecommendedMaxFov(), b->GetRecommendedMaxFov());

  // A boundary saved without a lens still restores its camera block.
  StereoscopicProjectBoundry lensless;
  lensless.Setup({1.0, 2.0, 64, 48});
  ByteVector lenslessBytes;
  EXPECT_FALSE(lensless.ProjectBoundry::Serialize(lenslessBytes));
  lenslessBytes.clear();
  lensless.Serialize(lenslessBytes);
  StereoscopicProjectBoundry lenslessCopy;
  BinaryReader lenslessIn(lenslessBytes);
  lenslessCopy.Deserialize(lenslessIn);
  EXPECT_EQ(lenslessIn.pos, lenslessBytes.size());
  EXPECT_EQ(lenslessCopy.GetOutputSize(), Eigen::Vector2d(64, 48));

  // A short buffer fails loudly; another class's name is skipped.
  ByteVector cut(bytes.begin(), bytes.end() - 9);
  BinaryReader shortIn(cut);
  EXPECT_THROW(StereoscopicProjectBoundry().Deserialize(shortIn), std::runtime_error);
  ByteVector other;
  WriteBinaryString(other, "SomethingElse");
  WriteBinaryInt32(other, 7);
  BinaryReader otherIn(other);
  PerspectiveProjectBoundry p;
  EXPECT_TRUE(p.Deserialize(otherIn));
  EXPECT_TRUE(p.IsOutOfView(Eigen::Quaterniond::Identity()));
}

TEST(ProjectBoundryTest, TiltAndFactory) {
  PerspectiveProjectBoundry b;
  EXPECT_NEAR(b.GetTiltAngle(), -2 * M_PI, 1e-15);
  b.SetTiltAngle(0.3);
  EXPECT_NEAR(b.GetTiltAngle(), 0.3, 1e-12);
  // A negative tilt reads back as the same turn in (0, 2π).
  b.SetTiltAngle(-0.3);
  EXPECT_NEAR(b.GetTiltAngle(), 2 * M_PI - 0.3, 1e-12);
  EXPECT_TRUE(std::dynamic_pointer_cast<StereoscopicProjectBoundry>(CreateProjectBoundry(0)));
  EXPECT_TRUE(std::dynamic_pointer_cast<PerspectiveProjectBoundry>(CreateProjectBoundry(1)));
  EXPECT_FALSE(CreateProjectBoundry(2));
  EXPECT_FALSE(CreateProjectBoundry(-1));
}

TEST(ProjectBoundryTest, LensOffsetTextSetUp) {
  PerspectiveProjectBoundry b;
  EXPECT_FALSE(b.SetLensOffset("", true));
  LensCalibList list;
  list.Append(FisheyeRecord());
  std::string text;
  ASSERT_EQ(FormatLensCalibs(list, text), 0);
  ASSERT_TRUE(b.SetLensOffset(text, true));
  b.Setup({M_PI / 2, 1280, 720});
  EXPECT_EQ(b.GetLayout(), 1);
  EXPECT_EQ(b.GetLensImageSize(), Eigen::Vector2d(1920, 1920));
  auto fromRecord = MakeBoundary<PerspectiveProjectBoundry>({M_PI / 2, 1280, 720});
  const Eigen::Quaterniond q = AxisRotation(Eigen::Vector3d::UnitX(), 0.5);
  EXPECT_TRUE(b.GetBorderMargin(q).isApprox(fromRecord->GetBorderMargin(q), 1e-6));
}

// Reads the radii of the two lens circles.
struct RadiusProbe : PerspectiveProjectBoundry {
  double Lens1Radius() const { return lens1Radius_; }
  double Lens2Radius() const { return lens2Radius_; }
};

// Two like lenses whose principal points lie off their image centres: the
// second lens's circle is taken at the same half angle as the first's.
TEST(ProjectBoundryTest, OffCentreLensPairHasLikeCircles) {
  LensCalibList list;
  for (int i = 0; i < 2; ++i) {
    LensCalib c = FisheyeRecord();
    c.cx = 300;
    list.Append(c);
  }
  std::string text;
  ASSERT_EQ(FormatLensCalibs(list, text), 0);
  RadiusProbe b;
  ASSERT_TRUE(b.SetLensOffset(text, false));
  EXPECT_EQ(b.GetLayout(), 4);
  EXPECT_NEAR(b.Lens1Radius(), kCircle, 1e-2);
  EXPECT_NEAR(b.Lens2Radius(), b.Lens1Radius(), 1e-9);
  // One record cannot make the pair.
  LensCalibList one;
  one.Append(list[0]);
  ASSERT_EQ(FormatLensCalibs(one, text), 0);
  EXPECT_FALSE(RadiusProbe().SetLensOffset(text, false));
}

}  // namespace
}  // namespace cvn
