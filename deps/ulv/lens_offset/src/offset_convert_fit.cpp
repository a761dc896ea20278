/*
 * Fits an omni lens model to the default curve of a lens type, or finds the factor between the
 * two. The curve is sampled every 0.1 degree from the axis up to half the field of view, and xi is
 * an input that no fit changes. The two distortion fits produce coefficients, one by iteration and
 * one by solving a linear system; the two scale fits then relate a given set of coefficients to
 * the curve.
 */
#include <Eigen/Dense>

#include "cost_functors.h"
#include "lens_curves.h"

namespace cvn {

using detail::DefaultCurve;
using detail::kPi;
using detail::OmniRho;
using detail::OmniU;

void OffsetConvert::FitOmniDistortion(int lensType, float xi, std::vector<float>& out) {
  const DefaultCurve curve(lensType);
  double xiBlock = xi;
  double f = 1.0;
  double k[3] = {0.0, 0.0, 0.0};
  ceres::Problem problem;
  int samples = 0;
  for (double angle = 0.0; angle < curve.fov / 2; angle += 0.1) {
    auto* cost = new ceres::AutoDiffCostFunction<EquiToOmniCostFun2, 1, 1, 1, 3>(
        new EquiToOmniCostFun2{angle * kPi / 180.0, curve.At(angle)});
    // All samples share the same blocks, so f and k are solved together. The focal length f only
    // absorbs the curve's scale and is not returned.
    problem.AddResidualBlock(cost, nullptr, &xiBlock, &f, k);
    ++samples;
  }
  // Without samples there is nothing to fit: the coefficients stay 0.
  if (samples > 0) {
    // Must follow the loop, since the problem knows the block only once a residual uses it.
    problem.SetParameterBlockConstant(&xiBlock);
    ceres::Solver::Summary summary;
    ceres::Solve(detail::FitOptions(), &problem, &summary);
  }
  out.assign({static_cast<float>(k[0]), static_cast<float>(k[1]), static_cast<float>(k[2]), 0.0f,
              0.0f});
}

double OffsetConvert::FitOmniLinear(int lensType, float xi, std::vector<float>& out) {
  const DefaultCurve curve(lensType);
  const int count = static_cast<int>(curve.fov * 0.5 / 0.1 + 0.5);
  Eigen::Matrix4d normal = Eigen::Matrix4d::Zero();
  Eigen::Vector4d rhs = Eigen::Vector4d::Zero();
  for (int i = 0; i < count; ++i) {
    const double angle = i * 0.1;
    // The model f * (u + k1 u^3 + k2 u^5 + k3 u^7) is linear in f, f k1, f k2 and f k3, so the
    // normal equations solve it without a starting value.
    const double u = OmniU(angle / 180.0 * kPi, static_cast<double>(xi));
    const Eigen::Vector4d a(u, u * u * u, std::pow(u, 5), std::pow(u, 7));
    normal += a * a.transpose();
    rhs += a * curve.At(angle);
  }
  const Eigen::Vector4d s = normal.ldlt().solve(rhs);
  // s[0] is the focal length and the divisor below. With s = (2, 0.4, ...) the first coefficient
  // is 0.2 and 2 is returned.
  if (count <= 0 || s[0] == 0.0 || !s.allFinite()) {
    out.assign(5, 0.0f);
    return 0.0;
  }
  out.assign({static_cast<float>(s[1] / s[0]), static_cast<float>(s[2] / s[0]),
              static_cast<float>(s[3] / s[0]), 0.0f, 0.0f});
  return s[0];
}

double OffsetConvert::FitDefaultScale(int lensType, double xi, double f, std::vector<float> k) {
  const DefaultCurve curve(lensType);
  double ab = 0.0, aa = 0.0;
  for (double angle = 0.0; angle < curve.fov / 2; angle += 0.1) {
    const double A = curve.At(angle);
    const double B = f * OmniRho(OmniU(angle / 180.0 * kPi, xi), k);
    ab += A * B;
    aa += A * A;
  }
  // Least-squares s for s * A = B: A = (1, 2) and B = (2, 4) give 10 / 5 = 2. Without samples the
  // result is 0.
  return aa > 0.0 ? ab / aa : 0.0;
}

// The reverse of FitDefaultScale: finds the focal length that brings the omni model closest to c
// times the default curve.
double OffsetConvert::FitOmniFocal(int lensType, double xi, double c, std::vector<float> k) {
  const DefaultCurve curve(lensType);
  double ab = 0.0, aa = 0.0;
  for (double angle = 0.0; angle < curve.fov / 2; angle += 0.1) {
    const double A = OmniRho(OmniU(angle / 180.0 * kPi, xi), k);
    const double B = c * curve.At(angle);
    ab += A * B;
    aa += A * A;
  }
  return aa > 0.0 ? ab / aa : 0.0;
}

}  // namespace cvn
