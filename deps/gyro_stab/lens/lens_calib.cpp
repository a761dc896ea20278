/*
 * Moves polynomial lens records between two forms, a focal length with radian coefficients and an
 * image circle radius with degree coefficients, and builds lens geometries from a parameter vector
 * or a stream. Both conversions meet at half the field of view, where the circle radius is
 * measured, so one undoes the other only with the same field of view.
 */
#include "lens/lens_calib.h"

#include <cmath>
#include <string>

#include "lens/geometry_wrapper.h"
#include "lens/lens_fov.h"
#include "lens/lens_polynomial.h"

namespace cvn {
namespace {

constexpr double kDegree = M_PI / 180;
constexpr double kDefaultPolynomialTolerance = 1.5e-7;

// The distortion (1, k1, k2, k3) of a curve given in degrees.
Eigen::Vector4d DistortionOfCurve(double c1, double c2, double c3, double c4) {
  // A θ in radians is θ / kDegree degrees, so each power of θ brings one more division by kDegree.
  // Dividing by c1 makes the leading coefficient 1, so c1 must not be zero: c1 = 1, c2 = 0.001
  // gives k1 ≈ 0.0573.
  return {1, c2 / kDegree / c1, c3 / (kDegree * kDegree) / c1, c4 / (kDegree * kDegree * kDegree) / c1};
}

}  // namespace

void LensCalib::ToLegacyParams(const LensCalib& calib, LegacyLensParams& out) {
  const auto k = [&](size_t i) { return i < calib.distortion.size() ? calib.distortion[i] : 0.0; };
  out.lensType = calib.lensType;
  out.cx = calib.cx;
  out.cy = calib.cy;
  out.width = calib.width;
  out.height = calib.height;
  out.c0 = 0;
  out.c1 = 1;
  out.c2 = k(1) * kDegree;
  out.c3 = k(2) * kDegree * kDegree;
  out.c4 = k(3) * kDegree * kDegree * kDegree;
  out.fov = GetFovByLensType(calib.lensType);
  const double h = out.fov / 2;
  // The curve at h degrees, turned to radians and scaled by fx. With k1 to k3 zero and a field of
  // view of 200, h is 100 and the radius 1.7453·fx.
  out.radius = (((out.c4 * h + out.c3) * h + out.c2) * h + out.c1) * h * M_PI * calib.fx / (out.c1 * 180);
}

void LegacyLensParams::ToLensCalib(const LegacyLensParams& p, LensCalib& calib) {
  const double q = p.c1, h = p.fov / 2;
  const Eigen::Vector4d d = DistortionOfCurve(p.c1, p.c2, p.c3, p.c4);
  calib.distortion.assign(d.data(), d.data() + 4);
  // Solves the radius formula of ToLegacyParams for fx, so fov must be set and not zero. A radius
  // of 1745.3 at fov 200 with no higher terms gives fx = 1000.
  calib.fx = calib.fy = q * p.radius * 180 / ((((p.c4 * h + p.c3) * h + p.c2) * h + q) * h * M_PI);
  calib.cx = p.cx;
  calib.cy = p.cy;
  calib.width = p.width;
  calib.height = p.height;
  calib.lensType = p.lensType;
  calib.modelType = 0;
}

void LensCalibList::Resize(int64_t n) {
  // An equal count keeps the old records with all their values. A negative count empties the list.
  if (n == Count()) return;
  lenses_.clear();
  if (n > 0) lenses_.resize(static_cast<size_t>(n));
}

bool HasDefaultPolynomial(const LensCalib& calib) {
  const std::array<double, 5> c = GetDefaultLensPolynomial(calib.lensType);
  const Eigen::Vector4d expected = DistortionOfCurve(c[1], c[2], c[3], c[4]);
  // Missing coefficients count as zero, so an empty distortion already differs by its leading 1
  // and is not the default.
  Eigen::Vector4d actual = Eigen::Vector4d::Zero();
  for (size_t i = 0; i < 4 && i < calib.distortion.size(); ++i) actual[i] = calib.distortion[i];
  return (actual - expected).norm() <= kDefaultPolynomialTolerance;
}

int LensCalibList::RequiredOffsetVersion() const {
  for (const LensCalib& lens : lenses_) {
    if (!HasDefaultPolynomial(lens)) return 2;
  }
  return 0;
}

std::vector<double> LensCalibToGeometryParams(const LensCalib& c) {
  std::vector<double> v(12, 0.0);
  v[0] = c.cx;
  v[1] = c.cy;
  for (size_t i = 0; i < 5 && i < c.distortion.size(); ++i) v[2 + i] = c.distortion[i];
  v[7] = c.width;
  v[8] = c.height;
  v[9] = c.fx;
  v[10] = c.fy;
  v[11] = c.xi;
  return v;
}

namespace {

// A lens whose parameters are not all numbers, or whose focal lengths are
// zero, has no model.
template <typename Geometry>
GeometryPtr UsableGeometry(const std::vector<double>& params) {
  auto geometry = std::make_shared<Geometry>(params);
  return geometry->Model().IsUsable() ? geometry : nullptr;
}

}  // namespace

GeometryPtr CreateLensGeometry(const std::vector<double>& params, int type) {
  // Only shorter vectors are refused here; a longer one goes on to the model.
  if (params.size() < 12) return nullptr;
  switch (type) {
    case 0: return UsableGeometry<FisheyeGeometry>(params);
    case 2: return UsableGeometry<PinholeGeometry>(params);
    case 3: return UsableGeometry<OmniGeometry>(params);
    default: return nullptr;
  }
}

GeometryPtr CreateLensGeometryFromStream(BinaryReader& in) {
  std::string name;
  in.ReadString(name);
  GeometryPtr geometry;
  if (name == FisheyeGeometry::TypeName()) {
    geometry = std::make_shared<FisheyeGeometry>();
  } else if (name == OmniGeometry::TypeName()) {
    geometry = std::make_shared<OmniGeometry>();
  } else if (name == PinholeGeometry::TypeName()) {
    geometry = std::make_shared<PinholeGeometry>();
  } else {
    return nullptr;
  }
  return geometry->DeserializeParams(in) ? geometry : nullptr;
}

}  // namespace cvn
