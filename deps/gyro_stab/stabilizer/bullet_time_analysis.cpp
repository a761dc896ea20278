// BulletViewportAlys::Analyse: gravity removed from the resampled
// accelerometer, the remaining direction followed in the stabiliser's frame,
// its plane of motion fitted in a sliding window and the longest stretch of
// planar, steadily turning motion taken as the bullet-time segment.
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>

#include "stabilizer/bullet_viewport_alys.h"
#include "stabilizer/swing_plane_analysis.h"
#include "stabilizer/swing_tracks.h"
#include "view_filters/imu_axes.h"

namespace cvn {
namespace {

constexpr size_t kMinRecords = 500;
constexpr int32_t kLevelGyroType = 145;

// On a tie the lower index wins.
Eigen::Index LargestAbsComponent(const Eigen::Vector3d& m) {
  Eigen::Index k = 0;
  for (Eigen::Index i = 1; i < 3; ++i) {
    if (std::abs(m[i]) > std::abs(m[k])) k = i;
  }
  return k;
}

}  // namespace

// Returns 0 when planar motion was found. The early −1 returns come before the work tracks are
// replaced, whereas the −1 at the end follows a complete analysis whose results are already
// stored.
int32_t BulletViewportAlys::Analyse(const std::vector<ImuSample>& samples, bool alreadyRemapped) {
  if (samples.size() < kMinRecords) return -1;
  const int32_t gyroType = stabilizer_->GetGyroType();
  std::vector<ImuSample> records = IncreasingRecords(samples);
  // The count is tested again because the rest works on this filtered list. It is also a copy, so
  // remapping the axes leaves the caller's samples alone.
  if (records.size() < kMinRecords) return -1;
  if (!alreadyRemapped) {
    for (ImuSample& s : records) RemapImuAxes(s, gyroType);
  }

  std::vector<double> grid = TimeGrid(records.front().time, records.back().time, sampleRate_);
  const Eigen::Index n = static_cast<Eigen::Index>(grid.size());
  // One grid sample gives no window to fit a plane in.
  if (n < 2) return -1;

  // The work tracks are built aside, so that a failure keeps the previous
  // result.
  Eigen::Matrix3Xd accel;
  if (!ResampleAccelerometer(records, grid, accel)) return -1;
  std::vector<Eigen::Quaterniond> q(static_cast<size_t>(n));
  for (Eigen::Index j = 0; j < n; ++j) q[static_cast<size_t>(j)] = GetOrientation(grid[static_cast<size_t>(j)]);
  const bool level = gyroType == kLevelGyroType;
  GravityFreeAcceleration tracks;
  if (level) {
    tracks.world.resize(3, n);
    for (Eigen::Index j = 0; j < n; ++j) {
      // The conjugate of a unit quaternion is its inverse rotation. For this gyro type the
      // followed direction comes from the orientation alone, and the dynamic and smoothed tracks
      // are not filled.
      tracks.world.col(j) = q[static_cast<size_t>(j)].conjugate() * Eigen::Vector3d(0, 0, 1);
    }
  } else if (!RemoveGravity(accel, q, sampleRate_, tracks)) {
    return -1;
  }

  // Past the last early return the members may be replaced. grid is moved from here, so later code
  // reads times_.
  times_ = std::move(grid);
  accel_ = std::move(accel);
  dynamicAccel_ = std::move(tracks.dynamic);
  smoothedAccel_ = std::move(tracks.smoothed);
  worldAccel_ = std::move(tracks.world);
  if (level) upVector_ = Eigen::Vector3d(0, 0, 1);

  FitSwingAxes(worldAccel_, swingAxes_, static_cast<int>(sampleRate_ * 4.2), axisStrengths_);
  std::vector<uint8_t> planarFlags;
  const bool planar = DetectPlanarSamples(axisStrengths_, planarFlags);
  // Starting best at −1 makes the first sample set both segment bounds, so none survive from an
  // earlier call. The strict comparison keeps the earlier of two equally long runs.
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
  // Outer products ignore sign, so window axes that point opposite ways reinforce each other
  // instead of cancelling. The first right singular vector, which belongs to the largest singular
  // value, is then their common direction, with its sign still open.
  Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
  for (Eigen::Index j = from; j < to; ++j) scatter += swingAxes_.col(j) * swingAxes_.col(j).transpose();
  const Eigen::Vector3d a0 = Eigen::JacobiSVD<Eigen::Matrix3d>(scatter, Eigen::ComputeFullU | Eigen::ComputeFullV)
                                 .matrixV()
                                 .col(0);
  // Up is the signed coordinate axis nearest the summed smoothed acceleration: a sum of (0.2, −9,
  // 3) gives (0, −1, 0).
  if (!level) {
    const Eigen::Vector3d m = smoothedAccel_.middleCols(from, to - from).rowwise().sum();
    const Eigen::Index k = LargestAbsComponent(m);
    upVector_ = Eigen::Vector3d::Zero();
    upVector_[k] = m[k] > 0 ? 1 : -1;
  }
  // a0 has unit length, so this means it leans more than 60° away from the z axis, in either
  // sense. It has to be set before TrackSwingAngles, which takes it as an argument.
  axisTilted_ = std::abs(a0.z()) < 0.5;

  std::vector<uint8_t> turning;
  std::vector<double> angles;
  TrackSwingAngles(swingAxes_, worldAccel_, 0.03, 40, turning, angles, axisTilted_);
  // The planar stretch only served to estimate the axis and the up direction; the final segment
  // comes from the turning flags.
  std::tie(segBegin_, segEnd_) = FindLongestRun(turning);
  swingAxis_ = a0;
  phaseTrack_.clear();
  for (Eigen::Index j = 0; j < n; ++j) {
    phaseTrack_.emplace_back(times_[static_cast<size_t>(j)], angles[static_cast<size_t>(j)]);
  }

  // The axis's sign: the swing turns the direction positively about it.
  const std::vector<double> crossings = FindPhaseCrossings(0);
  // Mean spacing of the crossings: times 1, 3 and 5 give (5 − 1) / 2 = 2. Fewer than two crossings
  // give 0, and the comparison step below then falls back to one sample.
  const double period = crossings.size() >= 2 ? (crossings.back() - crossings.front()) /
                                                    static_cast<double>(crossings.size() - 1)
                                              : 0.0;
  const int32_t length = segEnd_ - segBegin_;
  // An eighth of a period in samples, about 45° of a steady turn, which is wide enough to give the
  // cross product a clear sign. A period of 2 s at 100 samples per second gives 25. The cap at the
  // segment length leaves the loop empty for very short segments.
  const int32_t b = std::min(std::max(static_cast<int32_t>(std::round(period * sampleRate_ * 0.125)), 1), length);
  int32_t counted = 0, votes = 0;
  for (int32_t i = segBegin_; i < segEnd_ - b; ++i) {
    ++counted;
    // The cross product points along the axis about which the direction turns from i to i + b, so
    // a positive dot product is a vote for the present sign.
    if (worldAccel_.col(i).cross(worldAccel_.col(i + b)).dot(swingAxis_) > 0) ++votes;
  }
  // Dividing by 2.0 keeps the half: of 5 pairs, 2 votes flip the axis and 3 keep it. A tie flips
  // it too, as does having no pairs at all.
  if (votes <= counted / 2.0) swingAxis_ = -swingAxis_;
  if (swingAxis_.norm() < 1e-5) swingAxis_ = Eigen::Vector3d(0, 0, 1);

  BuildUpTrack();
  ReleaseWorkTracks();
  return planar ? 0 : -1;
}

}  // namespace cvn
