// The residuals of the lens model fits, for doubles and Ceres's jets.
#pragma once

#include <cmath>

#include <ceres/ceres.h>

#include "lens_offset/offset_convert.h"

namespace cvn {

// Computes one residual per observed angle and radius for the lens model fits, templated so that
// Ceres can run the same code on doubles and on jets that carry derivatives. The first three
// functors compare a normalised curve of theta with the radius divided by the trial focal, so that
// focal must not be 0. The PTGui form compares radii at the scale of halfSize instead. FitOptions
// supplies the solver settings.
template <typename T>
bool OffsetConvert::EquiToOmniCostFun1::operator()(const T* p, T* residual) const {
  using std::cos;
  using std::pow;
  using std::sin;
  const T u = sin(T(theta)) / (cos(T(theta)) + p[0]);
  residual[0] = u + p[2] * pow(u, 2.0) + p[3] * pow(u, 3.0) + p[4] * pow(u, 4.0) - T(radius) / p[1];
  return true;
}

template <typename T>
bool OffsetConvert::EquiToOmniCostFun2::operator()(const T* xi, const T* f, const T* k,
                                                   T* residual) const {
  using std::cos;
  using std::pow;
  using std::sin;
  // The denominator must stay away from 0. With xi 1, u is tan(theta / 2), so 90 degrees gives 1.
  const T u = sin(T(theta)) / (cos(T(theta)) + xi[0]);
  residual[0] = u + k[0] * pow(u, 3.0) + k[1] * pow(u, 5.0) + k[2] * pow(u, 7.0) - T(radius) / f[0];
  return true;
}

template <typename T>
bool OffsetConvert::Omini2EquidCostFunc::operator()(const T* p, T* residual) const {
  using std::pow;
  const T t(theta);
  residual[0] = t + p[1] * pow(t, 2.0) + p[2] * pow(t, 3.0) + p[3] * pow(t, 4.0) - T(radius) / p[0];
  return true;
}

template <typename T>
bool OffsetConvert::PTGuiCostFun::operator()(const T* p, T* residual) const {
  using std::pow;
  const T x = p[3] * T(theta) / T(halfSize);
  const T one(1.0);
  // The linear weight is tied to the other three, so the polynomial is 1 at x = 1 whatever they
  // are: 0.1, 0.2 and 0.3 leave 0.4.
  residual[0] = T(halfSize) * (p[0] * pow(x, 4.0) + p[1] * pow(x, 3.0) + p[2] * pow(x, 2.0) +
                               (one - p[0] - p[1] - p[2]) * x) -
                T(normRadius * focal);
  return true;
}

namespace detail {

// Dense QR, silent; Ceres's defaults otherwise.
inline ceres::Solver::Options FitOptions() {
  ceres::Solver::Options options;
  options.linear_solver_type = ceres::DENSE_QR;
  options.logging_type = ceres::SILENT;
  options.minimizer_progress_to_stdout = false;
  return options;
}

}  // namespace detail
}  // namespace cvn
