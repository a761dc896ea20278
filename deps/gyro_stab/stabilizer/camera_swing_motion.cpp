/*
 * Finds which of the three camera axes the swing accelerates most. The stabiliser, either shared
 * by the caller or built and fed in a constructor, supplies an orientation for each time of an
 * even grid. Calculate resamples the accelerometer onto that grid, removes gravity with the
 * orientations, and uses the lengths of the world acceleration to choose the strong samples that
 * vote for an axis. A stabiliser passed in must therefore hold the clip's orientations before
 * Calculate is called.
 */
#include "stabilizer/camera_swing_motion.h"

#include <cmath>

#include "stabilizer/finite_samples.h"
#include "stabilizer/swing_tracks.h"
#include "view_filters/imu_axes.h"

namespace cvn {

CameraSwingMotion::CameraSwingMotion(std::shared_ptr<Stabilizer::GyroStabilizer> stabilizer)
    : stabilizer_(std::move(stabilizer)) {}

CameraSwingMotion::CameraSwingMotion(const std::vector<ImuSample>& samples, int32_t gyroType)
    : stabilizer_(std::make_shared<Stabilizer::GyroStabilizer>(gyroType, 6, 1)) {
  stabilizer_->Process(samples, true, false);
}

CameraSwingMotion::CameraSwingMotion(const std::vector<Stabilizer::RawImuRecord>& records, int32_t gyroType)
    : stabilizer_(std::make_shared<Stabilizer::GyroStabilizer>(gyroType, 6, 1)) {
  stabilizer_->ProcessRawSamples(records, true, false);
}

bool CameraSwingMotion::CalculateFromRawRecords(const std::vector<Stabilizer::RawImuRecord>& records,
                                                bool alreadyRemapped) {
  return Calculate(Stabilizer::ToGyroSamples(records), alreadyRemapped);
}

bool CameraSwingMotion::Calculate(const std::vector<ImuSample>& clip, bool alreadyRemapped) {
  const int32_t gyroType = stabilizer_->GetGyroType();
  std::vector<ImuSample> kept;
  std::vector<ImuSample> records = IncreasingRecords(FiniteSamples(clip, kept, "cvn::CameraSwingMotion::Calculate"));
  if (records.size() < 3) return false;
  if (!alreadyRemapped) {
    // The remapping changes the local copy, so the caller's clip keeps its axes.
    for (ImuSample& s : records) RemapImuAxes(s, gyroType);
  }
  const std::vector<double> grid = TimeGrid(records.front().time, records.back().time, sampleRate_);
  const Eigen::Index n = static_cast<Eigen::Index>(grid.size());
  times_ = Eigen::Map<const Eigen::VectorXd>(grid.data(), n);
  // Three increasing records always give a grid of at least one time.
  if (!ResampleAccelerometer(records, grid, accel_)) return false;
  std::vector<Eigen::Quaterniond> q(static_cast<size_t>(n), Eigen::Quaterniond::Identity());
  for (Eigen::Index j = 0; j < n; ++j) stabilizer_->GetOrientation(q[static_cast<size_t>(j)], grid[static_cast<size_t>(j)]);
  GravityFreeAcceleration tracks;
  const bool filtered = RemoveGravity(accel_, q, sampleRate_, tracks);
  // The tracks are taken over before the result is tested, so a failed filter still replaces them,
  // while swingAxis_ stays as it was.
  dynamicAccel_ = std::move(tracks.dynamic);
  smoothedAccel_ = std::move(tracks.smoothed);
  worldAccel_ = std::move(tracks.world);
  if (!filtered) return false;

  const Eigen::VectorXd lengths = worldAccel_.colwise().norm().transpose();
  // The small addend keeps the bin width above zero when every length is zero.
  const double w = lengths.maxCoeff() / 10 + 2.220446049250313e-16;
  int64_t histogram[10] = {};
  std::vector<int> bins(static_cast<size_t>(n));
  for (Eigen::Index j = 0; j < n; ++j) {
    // The longest sample can land on 10: a maximum of 50 gives w = 5 and 50 / 5 = 10, which is
    // held to the last bin.
    bins[static_cast<size_t>(j)] = std::min(static_cast<int>(std::floor(lengths[j] / w)), 9);
    ++histogram[bins[static_cast<size_t>(j)]];
  }
  if (histogram[0] > 0.9 * static_cast<double>(n)) return false;
  int k = 0;
  // Each pass takes the emptiest bin below the previous one, until the bins from there up hold
  // over 35% of the samples. Counts of 40, 5, 10, 15, 10, 8, 6, 3, 2, 1 pick bins 9, 8 and 7, then
  // bin 1 with 60 of 100 samples. Bin 0 includes every sample, so the search ends there at the
  // latest.
  for (int pass = 0, b = 10; pass < 20; ++pass) {
    k = b <= 1 ? 0 : static_cast<int>(std::min_element(histogram, histogram + b) - histogram);
    b = k;
    int64_t above = 0;
    for (int i = k; i < 10; ++i) above += histogram[i];
    if (above > 0.35 * static_cast<double>(n)) break;
  }
  const double threshold = k * w;
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (Eigen::Index j = 0; j < n; ++j) {
    if (lengths[j] > threshold) sum += smoothedAccel_.col(j);
  }
  Eigen::Index axis = 0;
  for (Eigen::Index i = 1; i < 3; ++i) {
    // The sign is dropped and a tie keeps the lower index: a sum of (1, −9, 2) gives the axis (0,
    // 1, 0).
    if (std::abs(sum[i]) > std::abs(sum[axis])) axis = i;
  }
  swingAxis_ = Eigen::Vector3d::Unit(axis);
  accel_.resize(3, 0);
  dynamicAccel_.resize(3, 0);
  smoothedAccel_.resize(3, 0);
  return true;
}

}  // namespace cvn
