// The lens models against OpenCV's fisheye, omnidirectional and pinhole
// cameras, and their own round trips.
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/ccalib/omnidir.hpp>

#include <cmath>

#include "lens/geometry_wrapper.h"
#include "lens/lens_calib.h"
#include "lens/lens_fov.h"
#include "lens/lens_polynomial.h"

namespace cvn {
namespace {

constexpr double kPixelTolerance = 1e-6;

// Directions θ off axis (radians) at several azimuths.
std::vector<Eigen::Vector3d> Directions(double maxTheta, int rings = 12, int spokes = 16) {
  std::vector<Eigen::Vector3d> out;
  for (int i = 1; i <= rings; ++i) {
    const double theta = maxTheta * i / rings;
    for (int j = 0; j < spokes; ++j) {
      const double phi = 2 * M_PI * (j + 0.25) / spokes;
      out.emplace_back(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
    }
  }
  out.emplace_back(0, 0, 1);
  return out;
}

std::vector<cv::Point3d> ToCv(const std::vector<Eigen::Vector3d>& dirs) {
  std::vector<cv::Point3d> out;
  for (const Eigen::Vector3d& d : dirs) out.emplace_back(d.x(), d.y(), d.z());
  return out;
}

cv::Matx33d CameraMatrix(double fx, double fy, double cx, double cy) { return {fx, 0, cx, 0, fy, cy, 0, 0, 1}; }

// Projects with the model, checks it against OpenCV's projection, then
// unprojects OpenCV's pixels and checks the rays against OpenCV's
// normalised undistorted points.
void ExpectMatches(const GeometryWrapperBase& lens, const std::vector<Eigen::Vector3d>& dirs,
                   const std::vector<cv::Point2d>& cvPixels, const std::vector<cv::Point2d>& cvNormalised,
                   double fx) {
  ASSERT_EQ(cvPixels.size(), dirs.size());
  for (size_t i = 0; i < dirs.size(); ++i) {
    Eigen::Vector2d p;
    ASSERT_TRUE(lens.Project(dirs[i], p)) << i;
    EXPECT_NEAR(p.x(), cvPixels[i].x, kPixelTolerance) << i;
    EXPECT_NEAR(p.y(), cvPixels[i].y, kPixelTolerance) << i;
    Eigen::Vector3d ray;
    ASSERT_TRUE(lens.Unproject({cvPixels[i].x, cvPixels[i].y}, ray)) << i;
    EXPECT_NEAR(ray.x() / ray.z() * fx, cvNormalised[i].x * fx, kPixelTolerance) << i;
    EXPECT_NEAR(ray.y() / ray.z() * fx, cvNormalised[i].y * fx, kPixelTolerance) << i;
    Eigen::Vector2d back;
    ASSERT_TRUE(lens.Project(ray, back));
    EXPECT_NEAR((back - p).norm(), 0, kPixelTolerance) << i;
  }
}

TEST(LensModelTest, PolynomialFisheyeMatchesOpenCvFisheye) {
  // r(θ) = θ + k2·θ³ is OpenCV's θd = θ·(1 + k1·θ²).
  const double fx = 561.5, fy = 559.25, cx = 962.3, cy = 951.7, k = -0.047;
  const GeometryPtr lens = CreateLensGeometry({cx, cy, 1, 0, k, 0, 0, 1920, 1920, fx, fy, 0}, 0);
  const std::vector<Eigen::Vector3d> dirs = Directions(85 * M_PI / 180);
  std::vector<cv::Point2d> pixels, normalised;
  const cv::Vec4d d(k, 0, 0, 0);
  cv::fisheye::projectPoints(ToCv(dirs), pixels, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), CameraMatrix(fx, fy, cx, cy),
                             d);
  cv::fisheye::undistortPoints(pixels, normalised, CameraMatrix(fx, fy, cx, cy), d, cv::noArray(), cv::noArray(),
                               cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, 1e-15));
  ExpectMatches(*lens, dirs, pixels, normalised, fx);
}

TEST(LensModelTest, OmnidirectionalMatchesOpenCvOmnidir) {
  const double fx = 701.2, fy = 699.8, cx = 1001.5, cy = 748.25, xi = 1.21;
  const double k1 = -0.21, k2 = 0.045, p1 = 1.5e-4, p2 = -2.2e-4;
  const GeometryPtr lens = CreateLensGeometry({cx, cy, k1, k2, 0, p1, p2, 2000, 1500, fx, fy, xi}, 3);
  const std::vector<Eigen::Vector3d> dirs = Directions(80 * M_PI / 180);
  std::vector<cv::Point2d> pixels, normalised;
  const cv::Vec4d d(k1, k2, p1, p2);
  cv::omnidir::projectPoints(ToCv(dirs), pixels, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), CameraMatrix(fx, fy, cx, cy),
                             xi, d);
  cv::omnidir::undistortPoints(pixels, normalised, CameraMatrix(fx, fy, cx, cy), d, cv::Mat(1, 1, CV_64F, cv::Scalar(xi)),
                               cv::Matx33d::eye());
  ExpectMatches(*lens, dirs, pixels, normalised, fx);
}

TEST(LensModelTest, PinholeMatchesOpenCvProjectPoints) {
  const double fx = 1400.5, fy = 1398.0, cx = 960.5, cy = 540.25;
  const double k1 = -0.12, k2 = 0.031, k3 = -0.004, p1 = 2e-4, p2 = -1e-4;
  const GeometryPtr lens = CreateLensGeometry({cx, cy, k1, k2, k3, p1, p2, 1920, 1080, fx, fy, 0}, 2);
  const std::vector<Eigen::Vector3d> dirs = Directions(30 * M_PI / 180);
  std::vector<cv::Point2d> pixels, normalised;
  const std::vector<double> d = {k1, k2, p1, p2, k3};  // OpenCV's order
  cv::projectPoints(ToCv(dirs), cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), CameraMatrix(fx, fy, cx, cy), d, pixels);
  cv::undistortPoints(pixels, normalised, CameraMatrix(fx, fy, cx, cy), d, cv::noArray(), cv::noArray(),
                      cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, 1e-15));
  ExpectMatches(*lens, dirs, pixels, normalised, fx);
}

TEST(LensModelTest, PolynomialRoundTripsUpToTheFieldOfView) {
  // A camera polynomial with odd and even terms over a 200° field of view.
  const GeometryPtr lens = CreateLensGeometry({955, 965, 1, -0.0154, -0.0321, 0.0046, 0, 1920, 1920, 578.45, 578.45, 0}, 0);
  lens->SetFov(200 * M_PI / 180);
  for (const Eigen::Vector3d& d : Directions(99.9 * M_PI / 180, 40, 24)) {
    Eigen::Vector2d p, back;
    Eigen::Vector3d ray;
    ASSERT_TRUE(lens->Project(d, p));
    ASSERT_TRUE(lens->Unproject(p, ray));
    EXPECT_NEAR((ray - d).norm(), 0, 1e-10);
    ASSERT_TRUE(lens->Project(ray, back));
    EXPECT_NEAR((back - p).norm(), 0, kPixelTolerance);
  }
}

// Every pixel gets a direction: past the angle limit the true angle, beyond
// the top of the lens curve the widest angle the curve reaches.
TEST(LensModelTest, FisheyeUnprojectAnswersEveryPixel) {
  struct Case {
    const char* name;
    std::vector<double> params;
    double radius;  // pixels from the centre
    double theta;   // expected angle off axis
  };
  const double deg = M_PI / 180;
  const Case cases[] = {
      // Equidistant: the default 95° limit of projection plays no part.
      {"95.5 degrees", {960, 960, 1, 0, 0, 0, 0, 1920, 1920, 500, 500, 0}, 500 * 95.5 * deg, 95.5 * deg},
      {"100 degrees", {960, 960, 1, 0, 0, 0, 0, 1920, 1920, 500, 500, 0}, 500 * 100 * deg, 100 * deg},
      // r(θ) = θ − θ³/3 peaks at θ = 1 (r = 2/3): no angle reaches 0.7.
      {"beyond the curve's peak", {960, 960, 1, 0, -1.0 / 3, 0, 0, 1920, 1920, 500, 500, 0}, 350, 1},
      // p(θ) = 1 − θ² vanishes at θ = 1, r = θ − θ³ peaks at 1/√3.
      {"where the polynomial vanishes", {960, 960, 1, 0, -1, 0, 0, 1920, 1920, 500, 500, 0}, 400, 1 / std::sqrt(3)},
  };
  for (const Case& c : cases) {
    const GeometryPtr lens = CreateLensGeometry(c.params, 0);
    Eigen::Vector3d ray;
    ASSERT_TRUE(lens->Unproject({960 + c.radius * 0.6, 960 + c.radius * 0.8}, ray)) << c.name;
    EXPECT_NEAR(std::acos(ray.z()), c.theta, 1e-9) << c.name;
    EXPECT_NEAR(std::atan2(ray.y(), ray.x()), std::atan2(0.8, 0.6), 1e-12) << c.name;
  }
}

// The default curves of camera lens types over their field of view. Near the
// rim some curves flatten out (types 1, 3 and 23 turn back just beyond it),
// where a plain fixed-point inversion ends up to 2° off.
TEST(LensModelTest, FisheyeRoundTripsOverEveryLensTypeFieldOfView) {
  const double deg = M_PI / 180;
  for (int type : {1, 3, 4, 13, 15, 23, 31, 40, 41, 50, 63, 103}) {
    const std::array<double, 5> c = GetDefaultLensPolynomial(type);
    const GeometryPtr lens = CreateLensGeometry(
        {960, 960, 1, c[2] / deg / c[1], c[3] / (deg * deg) / c[1], c[4] / (deg * deg * deg) / c[1], 0, 1920, 1920, 500,
         500, 0},
        0);
    lens->SetFov(2 * M_PI);
    for (const Eigen::Vector3d& d : Directions(GetFovByLensType(type) / 2 * deg, 60, 5)) {
      Eigen::Vector2d p;
      Eigen::Vector3d ray;
      ASSERT_TRUE(lens->Project(d, p));
      ASSERT_TRUE(lens->Unproject(p, ray));
      EXPECT_LT((ray - d).norm(), 1e-9) << "lens type " << type << ", " << std::acos(d.z()) / deg << " degrees";
    }
  }
}

// Points no ray maps to still get a finite direction.
TEST(LensModelTest, RadialTangentialUnprojectAnswersBeyondTheImage) {
  // ξ = 1.5: the image of the sphere ends at |m|² = 1/(ξ² − 1) = 0.8.
  const GeometryPtr omni = CreateLensGeometry({960, 960, 0, 0, 0, 0, 0, 1920, 1920, 500, 500, 1.5}, 3);
  Eigen::Vector3d ray;
  ASSERT_TRUE(omni->Unproject({960 + 500 * 1.2, 960}, ray));
  ASSERT_TRUE(ray.allFinite());
  // The rim: m = 1.2 on the sphere with z = −d.
  EXPECT_TRUE(ray.isApprox(Eigen::Vector3d(1.2, 0, -1.44).normalized(), 1e-12)) << ray.transpose();
  // r(1 − 0.5·r²) turns back at r = √(2/3): Gauss-Newton cannot reach 0.8.
  for (int type : {2, 3}) {
    const GeometryPtr lens = CreateLensGeometry({960, 960, -0.5, 0, 0, 0, 0, 1920, 1920, 500, 500, 0}, type);
    ASSERT_TRUE(lens->Unproject({960 + 500 * 0.8, 960}, ray)) << type;
    EXPECT_TRUE(ray.allFinite()) << type;
  }
}

TEST(LensModelTest, ProjectionLimitsAndSpecialPoints) {
  const std::vector<double> params = {960, 960, 1, 0, 0, 0, 0, 1920, 1920, 500, 500, 0.5};
  for (int type : {0, 2, 3}) {
    const GeometryPtr lens = CreateLensGeometry(params, type);
    Eigen::Vector2d p;
    ASSERT_TRUE(lens->Project({0, 0, 2}, p)) << type;
    EXPECT_TRUE(p.isApprox(Eigen::Vector2d(960, 960))) << type;
    Eigen::Vector3d ray;
    ASSERT_TRUE(lens->Unproject({960, 960}, ray)) << type;
    EXPECT_TRUE(ray.isApprox(Eigen::Vector3d(0, 0, 1))) << type;
  }
  const GeometryPtr fisheye = CreateLensGeometry(params, 0);
  const auto at = [](double deg) {
    return Eigen::Vector3d(std::sin(deg * M_PI / 180), 0, std::cos(deg * M_PI / 180));
  };
  Eigen::Vector2d p;
  EXPECT_TRUE(fisheye->Project(at(94.9), p));
  fisheye->SetFov(2 * 1.6580627893946132);
  EXPECT_FALSE(fisheye->Project(Eigen::Vector3d(std::sin(1.6580627893946132), 0, std::cos(1.6580627893946132)), p));
  EXPECT_EQ(p, Eigen::Vector2d(-1, -1));
  fisheye->SetFov(2 * M_PI);
  EXPECT_TRUE(fisheye->Project(at(179), p));
  // Equidistant: fx·θ along x unprojects to θ.
  Eigen::Vector3d ray;
  ASSERT_TRUE(fisheye->Unproject({960 + 500 * 1.2, 960}, ray));
  EXPECT_NEAR(std::acos(ray.z()), 1.2, 1e-12);

  const GeometryPtr omni = CreateLensGeometry(params, 3);
  EXPECT_FALSE(omni->Project(at(120), p));
  omni->SetFov(2 * M_PI);
  EXPECT_TRUE(omni->Project(at(179), p));
}

TEST(LensModelTest, MirroredLensMirrorsAboutTheCentreAndRoundTrips) {
  for (int type : {0, 2, 3}) {
    const GeometryPtr lens = CreateLensGeometry({900, 950, 1, 0.01, 0, 0, 0, 1920, 1920, 500, 500, 0.4}, type);
    const Eigen::Vector3d d = Eigen::Vector3d(0.3, -0.2, 1).normalized();
    Eigen::Vector2d plain, mirrored;
    lens->Project(d, plain);
    lens->SetMirror(true);
    lens->Project(d, mirrored);
    EXPECT_NEAR(mirrored.x() - 900, 900 - plain.x(), 1e-9) << type;
    EXPECT_NEAR(mirrored.y(), plain.y(), 1e-9) << type;
    Eigen::Vector3d ray;
    ASSERT_TRUE(lens->Unproject(mirrored, ray));
    EXPECT_NEAR((ray.normalized() - d).norm(), 0, 1e-9) << type;
  }
}

// Rescale keeps the first and last pixel centres of the lens image where
// they were: every projected position, the principal point and the focal
// lengths scale by (new size − 1)/(old size − 1) per axis, the rest of the
// model stays. An image of one pixel has no such factor and keeps its scale.
TEST(LensModelTest, RescaleKeepsTheCornerPixelCentres) {
  struct Case {
    double width, height, newWidth, newHeight, sx, sy;
  };
  const Case cases[] = {
      {1920, 1920, 960, 960, 959.0 / 1919, 959.0 / 1919},  // cx 959.5 becomes 479.5
      {400, 300, 200, 150, 199.0 / 399, 149.0 / 299},
      {640, 480, 1280, 960, 1279.0 / 639, 959.0 / 479},
      {400, 300, 400, 300, 1, 1},
      {1, 1, 200, 150, 1, 1},
      {400, 300, 1, 1, 1, 1},
  };
  const Eigen::Vector3d d = Eigen::Vector3d(0.9, 0.5, 1).normalized();
  for (int type : {0, 2, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "model " << type << ", " << c.width << " to " << c.newWidth);
      const double cx = (c.width - 1) / 2, cy = (c.height - 1) / 2 + 0.25;
      const GeometryPtr lens =
          CreateLensGeometry({cx, cy, 1, 0.01, 0, 0, 0, c.width, c.height, 120, 110, 0.3}, type);
      Eigen::Vector2d p;
      ASSERT_TRUE(lens->Project(d, p));
      const GeometryPtr rescaled = lens->Clone();
      rescaled->Rescale(c.newWidth, c.newHeight);
      EXPECT_NEAR(rescaled->PrincipalPoint().x(), cx * c.sx, 1e-12);
      EXPECT_NEAR(rescaled->PrincipalPoint().y(), cy * c.sy, 1e-12);
      EXPECT_EQ(rescaled->ImageSize(), Eigen::Vector2d(c.newWidth, c.newHeight));
      Eigen::Vector2d q;
      ASSERT_TRUE(rescaled->Project(d, q));
      EXPECT_NEAR(q.x(), p.x() * c.sx, 1e-9);
      EXPECT_NEAR(q.y(), p.y() * c.sy, 1e-9);
      Eigen::Vector3d back;
      ASSERT_TRUE(rescaled->Unproject(q, back));
      EXPECT_NEAR((back.normalized() - d).norm(), 0, 1e-9);
      // The original is left as it was.
      Eigen::Vector2d again;
      lens->Project(d, again);
      EXPECT_EQ(again, p);
    }
  }
  const GeometryPtr lens = CreateLensGeometry({959.5, 959.5, 1, 0, 0, 0, 0, 1920, 1920, 500, 500, 0}, 0);
  lens->Rescale(960, 960);
  EXPECT_DOUBLE_EQ(lens->PrincipalPoint().x(), 479.5);
  EXPECT_DOUBLE_EQ(lens->PrincipalPoint().y(), 479.5);
}

TEST(LensModelTest, StreamRestoresEveryModel) {
  const std::vector<double> params = {901.5, 949.25, 0.98, 0.011, -0.02, 0.003, 1e-4, 1800, 1900, 510.5, 509.5, 0.77};
  for (int type : {0, 2, 3}) {
    const GeometryPtr lens = CreateLensGeometry(params, type);
    lens->SetMirror(true);
    lens->SetFov(3.0);
    lens->Rescale(900, 950);
    ByteVector bytes;
    ASSERT_TRUE(lens->Serialize(bytes));
    BinaryReader reader(bytes);
    const GeometryPtr restored = CreateLensGeometryFromStream(reader);
    ASSERT_TRUE(restored) << type;
    EXPECT_EQ(reader.pos, bytes.size());
    ByteVector again;
    restored->Serialize(again);
    EXPECT_EQ(again, bytes) << type;
    // Another model refuses the stream.
    const GeometryPtr other = CreateLensGeometry(params, type == 0 ? 3 : 0);
    BinaryReader second(bytes);
    EXPECT_FALSE(other->Deserialize(second));
  }
  ByteVector unknown;
  WriteBinaryString(unknown, "RadtanFisheye");
  WriteBinaryDouble(unknown, 1.0);
  BinaryReader reader(unknown);
  EXPECT_EQ(CreateLensGeometryFromStream(reader), nullptr);
  EXPECT_EQ(reader.pos, 4u + 13u);
}

// The polar angle solves r = θ·(k0 + k1·θ + k2·θ² + k3·θ³): in closed form
// for a quadratic, and agreeing with the polynomial lens model's own
// unprojection for a stronger curve.
TEST(LensModelTest, FisheyeRayAnglesInvertThePolynomial) {
  double theta = 0, phi = 0;
  ASSERT_TRUE(GetFisheyeRayAngles({1, 0.1, 0, 0}, {0.3, 0.4}, theta, phi));
  EXPECT_NEAR(theta, (std::sqrt(1.2) - 1) / 0.2, 1e-12);
  EXPECT_NEAR(phi, std::atan2(0.4, 0.3), 1e-15);
  const std::array<double, 4> k = {1, 0.02, -0.004, 0.0003};
  const GeometryPtr lens = CreateLensGeometry({500, 400, 1, 0.02, -0.004, 0.0003, 0, 1000, 800, 300, 300, 0}, 0);
  for (const Eigen::Vector2d& pixel : {Eigen::Vector2d(900, 100), Eigen::Vector2d(120, 640), Eigen::Vector2d(500, 400)}) {
    ASSERT_TRUE(GetFisheyeRayAngles(k, (pixel - Eigen::Vector2d(500, 400)) / 300, theta, phi));
    Eigen::Vector3d ray;
    ASSERT_TRUE(lens->Unproject(pixel, ray));
    const Eigen::Vector3d mine(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
    EXPECT_LT((mine - ray.normalized()).norm(), 1e-9) << pixel.transpose();
  }
}

TEST(LensModelTest, FactoryBuildsTheListedModelsOnly) {
  const std::vector<double> params = {960, 960, 1, 0, 0, 0, 0, 1920, 1920, 500, 500, 0};
  EXPECT_EQ(CreateLensGeometry(params, 1), nullptr);
  EXPECT_EQ(CreateLensGeometry(params, 4), nullptr);
  EXPECT_EQ(CreateLensGeometry({1, 2, 3}, 0), nullptr);
  const GeometryPtr lens = CreateLensGeometry(params, 0);
  ASSERT_TRUE(lens);
  EXPECT_EQ(lens->ImageSize(), Eigen::Vector2d(1920, 1920));
  EXPECT_EQ(lens->PrincipalPoint(), Eigen::Vector2d(960, 960));
}

TEST(LensModelTest, FieldOfViewMeasures) {
  // Equidistant with a centred principal point: angle = radius / f.
  const GeometryPtr lens = CreateLensGeometry({960, 540, 1, 0, 0, 0, 0, 1920, 1080, 600, 600, 0}, 0);
  lens->SetFov(2 * M_PI);
  EXPECT_NEAR(lens->HalfAngleAtRadius(300), 0.5, 1e-12);
  EXPECT_NEAR(lens->RadiusAtAngle(0.7), 420, 1e-9);
  EXPECT_NEAR(lens->HorizontalFov(), 2 * 1.6, 1e-12);
  EXPECT_NEAR(lens->VerticalFov(), 2 * 0.9, 1e-12);
  EXPECT_NEAR(lens->DiagonalFov(), std::hypot(1920, 1080) / 600, 1e-12);
  // Off-centre principal point: the mean of the two sides.
  const GeometryPtr shifted = CreateLensGeometry({1000, 540, 1, 0, 0, 0, 0, 1920, 1080, 600, 600, 0}, 0);
  shifted->SetFov(2 * M_PI);
  EXPECT_NEAR(shifted->HalfAngleAtRadius(300), (260.0 / 600 + 340.0 / 600) / 2, 1e-12);
}

}  // namespace
}  // namespace cvn
