/*
 * Turns raw accelerometer records into evenly spaced, gravity-free tracks. Records are first
 * thinned to strictly rising times, which serve as the spline's knots; the grid then sets the
 * columns of every later matrix. RemoveGravity pairs column j with q[j], so the orientations must
 * be sampled on that same grid and be at least as many.
 */
#include "stabilizer/swing_tracks.h"

#include "lens/fir_filters.h"
#include "smoothing/butterworth.h"
#include "smoothing/zero_phase_filter.h"
#include "stabilizer/cubic_spline.h"

namespace cvn {

std::vector<ImuSample> IncreasingRecords(const std::vector<ImuSample>& samples) {
  std::vector<ImuSample> kept;
  kept.reserve(samples.size());
  for (const ImuSample& s : samples) {
    // Compares with the last kept record, not the previous one: times 0, 2, 1, 3 keep 0, 2, 3.
    if (kept.empty() || s.time > kept.back().time) kept.push_back(s);
  }
  return kept;
}

std::vector<double> TimeGrid(double first, double last, double rate) {
  std::vector<double> grid;
  const double step = 1 / rate;
  // last itself is excluded: 0 to 0.03 at 50 Hz gives 0 and 0.02; first >= last gives an empty
  // grid.
  for (double g = first; g < last; g += step) grid.push_back(g);
  return grid;
}

bool ResampleAccelerometer(const std::vector<ImuSample>& records, const std::vector<double>& grid,
                           Eigen::Matrix3Xd& out) {
  std::vector<double> x(records.size()), y(records.size());
  for (size_t i = 0; i < records.size(); ++i) x[i] = records[i].time;
  out.resize(3, static_cast<Eigen::Index>(grid.size()));
  for (int k = 0; k < 3; ++k) {
    for (size_t i = 0; i < records.size(); ++i) y[i] = records[i].acc[k];
    CubicSpline spline;
    spline.SetBoundary(CubicSpline::kFirstDerivative, 0, CubicSpline::kFirstDerivative, 0, false);
    // On failure out is already resized, so its contents must not be used.
    if (!spline.SetPoints(x, y, true)) return false;
    for (size_t j = 0; j < grid.size(); ++j) out(k, static_cast<Eigen::Index>(j)) = spline.Evaluate(grid[j]);
  }
  return true;
}

bool RemoveGravity(const Eigen::Matrix3Xd& accel, const std::vector<Eigen::Quaterniond>& q, double rate,
                   GravityFreeAcceleration& out) {
  const Eigen::Index n = accel.cols();
  Eigen::Matrix3Xd w(3, n), gravity;
  // Gravity keeps one direction in the world frame however the camera turns, so a long mean there
  // isolates it.
  for (Eigen::Index j = 0; j < n; ++j) w.col(j) = q[static_cast<size_t>(j)].conjugate() * Eigen::Vector3d(accel.col(j));
  // The window counts samples: 500 at 50 Hz.
  MovingAverageColumns(w, gravity, static_cast<int>(rate * 10));
  out.dynamic.resize(3, n);
  for (Eigen::Index j = 0; j < n; ++j) {
    out.dynamic.col(j) = q[static_cast<size_t>(j)] * Eigen::Vector3d(w.col(j) - gravity.col(j));
  }
  MovingAverageColumns(out.dynamic, out.smoothed, static_cast<int>(rate * 4.2));
  out.world.resize(3, n);
  for (Eigen::Index j = 0; j < n; ++j) {
    out.world.col(j) = q[static_cast<size_t>(j)].conjugate() * Eigen::Vector3d(out.smoothed.col(j));
  }
  std::vector<double> a, b;
  // On false, all three tracks are already filled, world without its high pass.
  if (ButterworthFilterDesign(4, rate, 0.05, a, b, kButterworthHighPass) != 0) return false;
  // A track too short for the filter's edge extension goes on as it is.
  ZeroPhaseFilter(b, a, out.world, out.world);
  return true;
}

}  // namespace cvn
