// BulletViewportAlys::Analyse: gravity removed from the resampled
// accelerometer, the remaining direction followed in the stabiliser's frame,
// its plane of motion fitted in a sliding window and the longest stretch of
// planar, steadily turning motion taken as the bullet-time segment.
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>

#include "lens/fir_filters.h"
#include "smoothing/butterworth.h"
#include "smoothing/zero_phase_filter.h"
#include "stabilizer/bullet_viewport_alys.h"
#include "stabilizer/cubic_spline.h"
#include "stabilizer/swing_plane_analysis.h"
#include "view_filters/imu_axes.h"

namespace cvn {
namespace {

constexpr size_t kMinRecords = 500;
constexpr int32_t kLevelGyroType = 145;

// The records in strictly increasing time order: the first, then each one
// later than the last kept.
std::vector<ImuSample> IncreasingRecords(const std::vector<ImuSample>& samples) {
  std::vector<ImuSample> kept;
  kept.reserve(samples.size());
  for (const ImuSample& s : samples) {
    if (kept.empty() || s.time > kept.back().time) kept.push_back(s);
  }
  return kept;
}

// Each accelerometer component through a clamped cubic spline, at every
// grid time; false when the spline refuses the points.
bool ResampleAccelerometer(const std::vector<ImuSample>& records, const std::vector<double>& grid,
                           Eigen::Matrix3Xd& out) {
  std::vector<double> x(records.size()), y(records.size());
  for (size_t i = 0; i < records.size(); ++i) x[i] = records[i].time;
  out.resize(3, static_cast<Eigen::Index>(grid.size()));
  for (int k = 0; k < 3; ++k) {
    for (size_t i = 0; i < records.size(); ++i) y[i] = records[i].acc[k];
    CubicSpline spline;
    spline.SetBoundary(CubicSpline::kFirstDerivative, 0, CubicSpline::kFirstDerivative, 0, false);
    if (!spline.SetPoints(x, y, true)) return false;
    for (size_t j = 0; j < grid.size(); ++j) out(k, static_cast<Eigen::Index>(j)) = spline.Evaluate(grid[j]);
  }
  return true;
}

Eigen::Index LargestAbsComponent(const Eigen::Vector3d& m) {
  Eigen::Index k = 0;
  for (Eigen::Index i = 1; i < 3; ++i) {
    if (std::abs(m[i]) > std::abs(m[k])) k = i;
  }
  return k;
}

}  // namespace

int32_t BulletViewportAlys::Analyse(const std::vector<ImuSample>& samples, bool alreadyRemapped) {
  if (samples.size() < kMinRecords) return -1;
  const int32_t gyroType = stabilizer_->GetGyroType();
  std::vector<ImuSample> records = IncreasingRecords(samples);
  if (records.size() < kMinRecords) return -1;
  if (!alreadyRemapped) {
    for (ImuSample& s : records) RemapImuAxes(s, gyroType);
  }

  std::vector<double> grid;
  const double step = 1 / sampleRate_, last = records.back().time;
  for (double g = records.front().time; g < last; g += step) grid.push_back(g);
  const Eigen::Index n = static_cast<Eigen::Index>(grid.size());
  if (n < 3) return -1;

  // The work tracks are built aside, so that a failure keeps the previous
  // result.
  Eigen::Matrix3Xd accel, dynamic, smoothed, world(3, n);
  if (!ResampleAccelerometer(records, grid, accel)) return -1;
  std::vector<Eigen::Quaterniond> q(static_cast<size_t>(n));
  for (Eigen::Index j = 0; j < n; ++j) q[static_cast<size_t>(j)] = GetOrientation(grid[static_cast<size_t>(j)]);
  const bool level = gyroType == kLevelGyroType;
  if (level) {
    for (Eigen::Index j = 0; j < n; ++j) world.col(j) = q[static_cast<size_t>(j)].conjugate() * Eigen::Vector3d(0, 0, 1);
  } else {
    Eigen::Matrix3Xd w(3, n), gravity;
    for (Eigen::Index j = 0; j < n; ++j) w.col(j) = q[static_cast<size_t>(j)].conjugate() * Eigen::Vector3d(accel.col(j));
    MovingAverageColumns(w, gravity, static_cast<int>(sampleRate_ * 10));
    dynamic.resize(3, n);
    for (Eigen::Index j = 0; j < n; ++j) {
      dynamic.col(j) = q[static_cast<size_t>(j)] * Eigen::Vector3d(w.col(j) - gravity.col(j));
    }
    MovingAverageColumns(dynamic, smoothed, static_cast<int>(sampleRate_ * 4.2));
    for (Eigen::Index j = 0; j < n; ++j) {
      world.col(j) = q[static_cast<size_t>(j)].conjugate() * Eigen::Vector3d(smoothed.col(j));
    }
    std::vector<double> a, b;
    if (ButterworthFilterDesign(4, sampleRate_, 0.05, a, b, kButterworthHighPass) != 0) return -1;
    // A track too short for the drift filter is reported, not used
    // unfiltered.
    if (ZeroPhaseFilter(b, a, world, world) != 0) return -1;
  }

  times_ = std::move(grid);
  accel_ = std::move(accel);
  dynamicAccel_ = std::move(dynamic);
  smoothedAccel_ = std::move(smoothed);
  worldAccel_ = std::move(world);
  if (level) upVector_ = Eigen::Vector3d(0, 0, 1);

  FitSwingAxes(worldAccel_, swingAxes_, static_cast<int>(sampleRate_ * 4.2), axisStrengths_);
  std::vector<uint8_t> planarFlags;
  const bool planar = DetectPlanarSamples(axisStrengths_, planarFlags);
  int32_t run = 0, best = -1;
  for (Eigen::Index j = 0; j < n; ++j) {
    run = planarFlags[static_cast<size_t>(j)] != 0 ? run + 1 : 0;
    if (run > best) {
      best = run;
      segEnd_ = static_cast<int32_t>(j);
      segBegin_ = segEnd_ - run;
    }
  }

  const bool inSegment = segEnd_ - segBegin_ >= 3;
  const Eigen::Index from = inSegment ? segBegin_ : 0, to = inSegment ? segEnd_ : n;
  Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
  for (Eigen::Index j = from; j < to; ++j) scatter += swingAxes_.col(j) * swingAxes_.col(j).transpose();
  const Eigen::Vector3d a0 = Eigen::JacobiSVD<Eigen::Matrix3d>(scatter, Eigen::ComputeFullU | Eigen::ComputeFullV)
                                 .matrixV()
                                 .col(0);
  if (!level) {
    const Eigen::Vector3d m = smoothedAccel_.middleCols(from, to - from).rowwise().sum();
    const Eigen::Index k = LargestAbsComponent(m);
    upVector_ = Eigen::Vector3d::Zero();
    upVector_[k] = m[k] > 0 ? 1 : -1;
  }
  axisTilted_ = std::abs(a0.z()) < 0.5;

  std::vector<uint8_t> turning;
  std::vector<double> angles;
  TrackSwingAngles(swingAxes_, worldAccel_, 0.03, 40, turning, angles, axisTilted_);
  std::tie(segBegin_, segEnd_) = FindLongestRun(turning);
  swingAxis_ = a0;
  phaseTrack_.clear();
  for (Eigen::Index j = 0; j < n; ++j) {
    phaseTrack_.emplace_back(times_[static_cast<size_t>(j)], angles[static_cast<size_t>(j)]);
  }

  // The axis's sign: the swing turns the direction positively about it.
  const std::vector<double> crossings = FindPhaseCrossings(0);
  const double period = crossings.size() >= 2 ? (crossings.back() - crossings.front()) /
                                                    static_cast<double>(crossings.size() - 1)
                                              : 0.0;
  const int32_t length = segEnd_ - segBegin_;
  const int32_t b = std::min(std::max(static_cast<int32_t>(std::round(period * sampleRate_ * 0.125)), 1), length);
  int32_t counted = 0, votes = 0;
  for (int32_t i = segBegin_; i < segEnd_ - b; ++i) {
    ++counted;
    if (worldAccel_.col(i).cross(worldAccel_.col(i + b)).dot(swingAxis_) > 0) ++votes;
  }
  if (votes <= counted / 2.0) swingAxis_ = -swingAxis_;
  if (swingAxis_.norm() < 1e-5) swingAxis_ = Eigen::Vector3d(0, 0, 1);

  BuildUpTrack();
  ReleaseWorkTracks();
  return planar ? 0 : -1;
}

}  // namespace cvn
