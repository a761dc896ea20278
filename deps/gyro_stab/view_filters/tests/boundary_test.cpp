#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "lens/lens_offset_text.h"
#include "view_filters/boundary/create_project_boundry.h"
#include "view_filters/boundary/orientation_limits.h"
#include "view_filters/boundary/unified_projection.h"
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

// A rig of three lenses is refused, but the view base still follows the
// first lens that was taken: it matches the one a single-lens text gives,
// for either upright setting.
TEST(ProjectBoundryTest, RefusedThreeLensTextStillSetsTheViewBase) {
  LensCalib turned = FisheyeRecord();
  turned.rotation = Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitY()).toRotationMatrix() * turned.rotation;
  LensCalibList three, one;
  one.Append(turned);
  for (int i = 0; i < 3; ++i) three.Append(turned);
  std::string threeText, oneText;
  ASSERT_EQ(FormatLensCalibs(three, threeText), 0);
  ASSERT_EQ(FormatLensCalibs(one, oneText), 0);
  for (const int upright : {0, 1}) {
    PerspectiveProjectBoundry single, rig;
    single.SetKeepUpright(upright);
    rig.SetKeepUpright(upright);
    ASSERT_TRUE(single.SetLensOffset(oneText, false));
    ASSERT_FALSE(single.GetViewBase().isApprox(Eigen::Quaterniond::Identity(), 1e-6));
    EXPECT_FALSE(rig.SetLensOffset(threeText, false));
    EXPECT_EQ(rig.GetLayout(), 2);
    EXPECT_LT(rig.GetViewBase().angularDistance(single.GetViewBase()), 1e-12) << upright;
  }
}

}  // namespace
}  // namespace cvn

namespace cvn {
namespace {

// The fixture's view: the lens's x, y and optical axes in the orientations'
// space (the view looks along the optical axis, x to its right).
const Eigen::Vector3d kPitchAxis(0, 0, 1), kYawAxis(0, 1, 0), kForward(-1, 0, 0);
const OrientationAt kStill = [](double) { return Eigen::Quaterniond::Identity(); };

double Deg(double radians) { return radians * 180 / M_PI; }

TEST(BoundaryQueriesTest, Lens1RollingTestsWithShiftAndSpread) {
  auto b = MakeBoundary<PerspectiveProjectBoundry>({M_PI / 2, 1280, 720});
  std::vector<Eigen::Vector2d> points;
  b->GetBorderLensPoints(points, 0.5, 0.0, true, kStill, kStill);
  const std::vector<Eigen::Vector2d> clockwise = {{1, 1},       {639.5, 1},   {1278, 1}, {1278, 359.5},
                                                  {1278, 718},  {639.5, 718}, {1, 718},  {1, 359.5}};
  ASSERT_EQ(points.size(), 8u);
  Eigen::Vector2d lo = Eigen::Vector2d::Constant(1e9), hi = -lo;
  double shift = 0;
  for (size_t i = 0; i < 8; ++i) {
    Eigen::Vector2d p;
    ASSERT_TRUE(b->ProjectToLens1(clockwise[i], Eigen::Quaterniond::Identity(), p));
    EXPECT_LT((points[i] - p).norm(), 1e-9) << i;
    lo = lo.cwiseMin(p);
    hi = hi.cwiseMax(p);
    // From the plain scaling of the view about its centre onto the lens's.
    shift = std::max(shift, std::abs(p.y() - (959.5 + clockwise[i].y() - 359.5)));
  }
  const Eigen::Vector2d spread = hi - lo;
  EXPECT_GT(shift, 1.0);
  EXPECT_FALSE(b->CheckIfOutofBoundryLens1Shift(shift + 1e-6, 1.0, 0.5, 0.0, true, kStill, kStill));
  EXPECT_TRUE(b->CheckIfOutofBoundryLens1Shift(shift, 1.0, 0.5, 0.0, true, kStill, kStill));
  EXPECT_FALSE(b->CheckIfOutofBoundryLens1Spread(spread, 0.5, 0.0, true, kStill, kStill));
  EXPECT_TRUE(b->CheckIfOutofBoundryLens1Spread(spread - Eigen::Vector2d(0, 1e-6), 0.5, 0.0, true, kStill, kStill));
  EXPECT_FALSE(b->CheckIfOutofBoundryLens1Both(spread, shift + 1e-6, 1.0, 0.5, 0.0, true, kStill, kStill));
  EXPECT_TRUE(b->CheckIfOutofBoundryLens1Both(spread, shift, 1.0, 0.5, 0.0, true, kStill, kStill));
  const OrientationAt aside = [](double) { return AxisRotation(kPitchAxis, 80 * M_PI / 180); };
  EXPECT_TRUE(b->CheckIfOutofBoundryLens1Spread({1e9, 1e9}, 0.5, 0.0, true, aside, kStill));

  // The lenient test keeps a view the strict one has just refused.
  const auto pitched = [](double deg) {
    const Eigen::Quaterniond q = AxisRotation(kPitchAxis, deg * M_PI / 180);
    return std::make_pair(q, OrientationAt([q](double) { return q; }));
  };
  double strictOut = -1;
  for (double deg = 60; deg < 80 && strictOut < 0; deg += 0.05) {
    const auto [q, camera] = pitched(deg);
    if (b->CheckIfOutofBoundryAt(q, Eigen::Quaterniond::Identity(), 0.5, 0.0, true, camera)) strictOut = deg;
  }
  ASSERT_GT(strictOut, 0);
  const auto lenientOut = [&](double deg) {
    const auto [q, camera] = pitched(deg);
    return b->CheckIfOutofBoundryAtLenient(q, Eigen::Quaterniond::Identity(), 0.5, 0.0, true, camera);
  };
  EXPECT_FALSE(lenientOut(strictOut));
  EXPECT_TRUE(lenientOut(strictOut + 5));
}

TEST(BoundaryQueriesTest, DistancesExtentsAndSearches) {
  // The border of a 1000-pixel crop of the lens (at most 81° off its axis),
  // mapped into the view and back onto the lens.
  LensCalib crop = FisheyeRecord();
  crop.width = crop.height = 1000;
  crop.cx = crop.cy = 499.5;
  PerspectiveProjectBoundry cropped;
  ASSERT_TRUE(cropped.SetLensRecord(crop));
  cropped.Setup({M_PI / 2, 1280, 720});
  const Eigen::Quaterniond q = AxisRotation(kYawAxis, 0.2);
  std::vector<ProjectBoundry::CentreDistance> border;
  cropped.GetBorderCentreDistances(12, q, border);
  ASSERT_EQ(border.size(), 12u);
  const std::vector<Eigen::Vector2d> lensPoints = {{0, 0},          {999, 0},         {999, 999},       {0, 999},
                                                   {333, 0},        {666, 0},         {999, 333},       {999, 666},
                                                   {666, 999},      {333, 999},       {0, 666},         {0, 333}};
  for (size_t i = 0; i < border.size(); ++i) {
    EXPECT_NEAR(border[i].distance, (lensPoints[i] - Eigen::Vector2d(499.5, 499.5)).norm(), 1e-9) << i;
    Eigen::Vector2d back;
    ASSERT_TRUE(cropped.ProjectToLens1(border[i].viewPoint, q, back));
    EXPECT_LT((back - lensPoints[i]).norm(), 1e-6) << i;
  }
  border.clear();
  cropped.GetBorderCentreDistances(3, q, border);
  EXPECT_TRUE(border.empty());

  auto b = MakeBoundary<PerspectiveProjectBoundry>({M_PI / 2, 1280, 720});

  // The middle-right point lies 45° off the axis, the top-middle 29.3°: an
  // equidistant lens of 500 px per radian puts them 392.7 and 256.1 px out.
  Eigen::Vector2i extent;
  ASSERT_TRUE(b->GetPitchYawExtent(0, 0, extent));
  EXPECT_EQ(extent, Eigen::Vector2i(786, 513));
  ASSERT_TRUE(b->GetPitchYawExtent(0.1, 0.1, extent));
  EXPECT_EQ(extent, Eigen::Vector2i(static_cast<int>(std::ceil(1000 * (M_PI / 4 + 0.1))),
                                    static_cast<int>(std::ceil(1000 * (std::atan(359.5 / 639.5) + 0.1)))));

  // Pitched a whole turn in eighths from the top: 270° (−90°) is the first
  // angle at which the view leaves the 200° lens.
  EXPECT_NEAR(b->SearchMaxAngleCoarse(0, 2 * M_PI, kPitchAxis), 1.5 * M_PI, 1e-12);
  EXPECT_EQ(b->SearchMaxAngleCoarse(0, 0.5, kPitchAxis), 0.5);
  EXPECT_TRUE(b->IsLensFovSufficient());
  EXPECT_TRUE(b->CanTurnFullEighth());

  // A 170° lens: the 16:9 view may open until its corners reach 85° off the
  // axis, whatever its roll; a 170° view leaves too little lens.
  LensCalib narrow = FisheyeRecord();
  narrow.lensType = 3;
  PerspectiveProjectBoundry n;
  ASSERT_TRUE(n.SetLensRecord(narrow));
  n.Setup({M_PI / 2, 1280, 720});
  const double corner = 2 * std::atan(std::tan(85 * M_PI / 180) / std::hypot(1.0, 359.5 / 639.5));
  EXPECT_NEAR(Deg(n.SearchMaxFovRolled(0)), Deg(corner), 0.3);
  EXPECT_NEAR(Deg(n.SearchMaxFovRolled(0.7)), Deg(corner), 0.3);
  n.Setup({170 * M_PI / 180, 1280, 720});
  EXPECT_FALSE(n.IsLensFovSufficient());
  EXPECT_FALSE(n.CanTurnFullEighth());
}

TEST(OrientationLimitsTest, FurtherQueries) {
  auto b = MakeBoundary<PerspectiveProjectBoundry>({M_PI / 2, 1280, 720});
  // The view may roll up to the 80° cap, yaw until its side edges (45° out)
  // and pitch until its top edge (29.3° out) reach the 100° circle.
  const Eigen::Quaterniond identity = GetIdentityOrientation();
  EXPECT_NEAR(Deg(SearchTiltMargin(b, identity, kForward)), 80, 1e-9);
  EXPECT_NEAR(Deg(SearchTiltMargin(b, identity, kYawAxis)), 55, 0.02);
  EXPECT_NEAR(Deg(SearchTiltMargin(b, identity, kPitchAxis)), 100 - Deg(std::atan(359.5 / 639.5)), 0.02);
  EXPECT_EQ(SearchTiltMargin(b, AxisRotation(kPitchAxis, 2.0), kYawAxis), 0);

  // Turned onto a direction the view can face; toward one it cannot, as far
  // as it stays inside.
  const Eigen::Vector3d near = AxisRotation(kYawAxis, 0.3) * kForward;
  const Eigen::Quaterniond turned = RotateTowardDirection(b, identity, kForward, near);
  EXPECT_LT(((turned * kForward) - near).norm(), 1e-12);
  EXPECT_LT(turned.angularDistance(AxisRotation(kYawAxis, 0.3)), 1e-12);
  const Eigen::Vector3d far = AxisRotation(kYawAxis, 1.5) * kForward;
  const Eigen::Quaterniond toward = RotateTowardDirection(b, identity, kForward, far);
  EXPECT_FALSE(b->IsOutOfView(toward));
  const double left = std::acos((toward * kForward).dot(far));
  EXPECT_GT(left, 0.5);
  EXPECT_LT(left, 1.5 - 0.5);

  // Angles kept within a range about the rotation's own axis.
  const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
  struct Case {
    Eigen::Quaterniond q;
    double a, b;
    Eigen::Quaterniond expected;
  };
  const Case cases[] = {
      {AxisRotation(z, 0.3), 0.5, 1.0, AxisRotation(z, 0.5)},
      {AxisRotation(z, 0.3), 0.1, 0.2, AxisRotation(z, 0.2)},
      {AxisRotation(z, 0.3), 0.0, 1.0, AxisRotation(z, 0.3)},
      {AxisRotation(z, 5.0), 0.0, 1.0, AxisRotation(z, -1.0)},  // 5 rad is −1.28 rad
      {AxisRotation(z, 0.3), 1.0, 0.5, identity},
      {identity, 0.5, 1.0, identity},
  };
  for (const Case& c : cases) {
    EXPECT_LT(ClampAngleRange(c.q, c.a, c.b).angularDistance(c.expected), 1e-12) << c.a << " " << c.b;
  }
  EXPECT_EQ(GetQuarterTurnAngle(), M_PI / 4);
}

// The default view orientation of a text looks at its first lens's centre
// pixel as the boundary's lens set-up does (through the lens model's own
// unprojection), turned half about z.
TEST(OrientationLimitsTest, OffsetViewOrientationAndClass) {
  LensCalib lens = FisheyeRecord();
  lens.distortion = {1, 0.02, -0.004, 0.0003};
  lens.cx = 920;
  lens.cy = 1003;
  struct Case {
    Eigen::Matrix3d rotation;
    int32_t orientationClass;
  };
  const Eigen::Matrix3d r = FisheyeRecord().rotation;
  const Eigen::Matrix3d quarter = AxisRotation(Eigen::Vector3d::UnitY(), M_PI / 2).toRotationMatrix();
  const Eigen::Matrix3d up = AxisRotation(Eigen::Vector3d::UnitX(), M_PI / 2).toRotationMatrix();
  for (const Eigen::Matrix3d& rotation : {r, Eigen::Matrix3d(r * quarter), Eigen::Matrix3d(r * up),
                                          Eigen::Matrix3d(AxisRotation(Eigen::Vector3d(1, 2, 3).normalized(), 0.4)
                                                              .toRotationMatrix())}) {
    lens.rotation = rotation;
    LensCalibList list;
    list.Append(lens);
    std::string text;
    ASSERT_EQ(FormatLensCalibs(list, text), 0);
    PerspectiveProjectBoundry b;
    ASSERT_TRUE(b.SetLensOffset(text, true));
    const Eigen::Quaterniond expected = b.GetViewBase() * Eigen::Quaterniond(0, 0, 0, -1);
    EXPECT_LT(GetOffsetViewOrientation(text).angularDistance(expected), 1e-6) << rotation;
    EXPECT_EQ(GetOffsetOrientationClass(text), b.GetOrientationClass());
  }
  EXPECT_EQ(GetOffsetOrientationClass(""), -1);
  EXPECT_TRUE(GetOffsetViewOrientation("").coeffs() == Eigen::Quaterniond::Identity().coeffs());
}

// An equidistant lens (r = f·θ) of 961 × 961 pixels whose edge midpoints lie
// 100° off its axis.
TEST(UnifiedProjectionTest, ReachFieldOfViewPointsAndRayAngles) {
  const double f = 480 / (100 * M_PI / 180);
  const GeometryPtr lens = CreateLensGeometry({480, 480, 1, 0, 0, 0, 0, 961, 961, f, f, 0}, 0);
  ASSERT_NE(lens, nullptr);
  lens->SetFov(2 * M_PI);
  const double hundred = 100 * M_PI / 180, ten = 10 * M_PI / 180;
  const Eigen::Vector2d level = EdgeMidpointReach(*lens, Eigen::Quaterniond::Identity());
  EXPECT_NEAR(level.x(), hundred, 1e-9);
  EXPECT_NEAR(level.y(), hundred, 1e-9);
  const Eigen::Quaterniond turned(Eigen::AngleAxisd(ten, Eigen::Vector3d::UnitY()));
  EXPECT_NEAR(EdgeMidpointReach(*lens, turned).x(), hundred - ten, 1e-9) << "one side comes ten degrees closer";

  Eigen::Vector2d p;
  ASSERT_TRUE(FovImagePoint(*lens, 2 * 0.6, {0, -3}, p));
  EXPECT_TRUE(p.isApprox(Eigen::Vector2d(480, 480 - f * 0.6), 1e-9));
  double angle = 0;
  ASSERT_TRUE(AngleBetweenImageRays(*lens, {480, 480}, {480 + f * 0.5, 480}, angle));
  EXPECT_NEAR(angle, 0.5, 1e-9);
  ASSERT_TRUE(AngleBetweenImageRays(*lens, {480 - f * 0.7, 480}, {480 + f * 0.7, 480}, angle));
  EXPECT_NEAR(angle, 1.4, 1e-9);
}

// The gravity test turns the view about lens 1's own nearest axis-aligned
// mounting, also when the filters have replaced the nominal rotation that the
// rays turn by (their OpenGL mode).
TEST(ProjectBoundryTest, GravityAxisFollowsTheLensMounting) {
  struct Case {
    const char* name;
    Eigen::Matrix3d mounting;
    Eigen::Vector3d axis;  // z turned back by the rounded mounting
  };
  Eigen::Matrix3d upright = Eigen::Matrix3d::Identity(), aside;
  aside << 1, 0, 0, 0, 0, -1, 0, 1, 0;
  const Case cases[] = {{"upright", upright, {0, 0, 1}}, {"aside", aside, {0, 1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LensCalib record = FisheyeRecord();
    record.rotation = c.mounting;
    auto b = std::make_shared<PerspectiveProjectBoundry>();
    ASSERT_TRUE(b->SetLensRecord(record));
    b->Setup({M_PI / 2, 1280, 720});
    b->SetNominalRotation(Eigen::Quaterniond(0.5, 0.5, 0.5, -0.5));
    bool inside = true;
    for (int i = 0; i <= 360 && inside; ++i) inside = !b->IsOutOfView(AxisRotation(c.axis, i * M_PI / 720));
    EXPECT_TRUE(inside);
    EXPECT_EQ(b->Is360GravityCalibAvailable(), inside);
  }
}

}  // namespace
}  // namespace cvn
