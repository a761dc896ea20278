// The cameras' packed inertial record: time in microseconds and offset-binary
// sensor counts (32768 is zero).
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstdint>
#include <vector>

#include "view_filters/imu_sample.h"

namespace cvn {
namespace Stabilizer {

#pragma pack(push, 1)
struct RawImuRecord {
  int64_t time;
  uint16_t acc[3];
  uint16_t gyro[3];
};
#pragma pack(pop)
static_assert(sizeof(RawImuRecord) == 20, "raw record layout");

// Readings in g (full scale ±8 g) and rad/s (full scale ±2000 degrees per
// second), time in seconds; elements 6-8 zero.
ImuSample ToGyroSample(const RawImuRecord& record);
std::vector<ImuSample> ToGyroSamples(const std::vector<RawImuRecord>& records);

}  // namespace Stabilizer
// GravityLevelRotation of raw records, each decoded first.
Eigen::Quaterniond GravityLevelRotationRaw(const std::vector<Stabilizer::RawImuRecord>& records, int gyroType,
                                           bool alreadyRemapped);
// The level orientation of raw records, as ComputeLevelOrientation of
// decoded ones: q0 ⊗ LookAtOrientation(q0, (−1, 0, 0)), q0 their level
// rotation, remapped for gyroType.
Eigen::Quaterniond ComputeLevelOrientationRaw(const std::vector<Stabilizer::RawImuRecord>& records, int gyroType);

}  // namespace cvn
