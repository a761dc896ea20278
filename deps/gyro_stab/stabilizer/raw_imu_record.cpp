/*
 * Packed sensor counts become physical units here, and the raw entry points pass the decoded
 * samples to the levelling code for ordinary samples, so both kinds of input share one
 * computation.
 */
#include "stabilizer/raw_imu_record.h"

#include "view_filters/gravity_level.h"
#include "view_filters/quaternion_functions.h"

namespace cvn {
namespace Stabilizer {

ImuSample ToGyroSample(const RawImuRecord& record) {
  constexpr double kCountScale = 3.0517578125e-05;  // 2^-15
  ImuSample s;
  for (int k = 0; k < 3; ++k) {
    // Counts are centred on 32768 before scaling: 36864 gives 4096 * 8 / 32768 = 1 g, and 0 gives
    // -8 g.
    s.acc[k] = (static_cast<int>(record.acc[k]) - 32768) * 8.0 * kCountScale;
    // A count of 49152 is 16384 above zero, so 1000 degrees per second or about 17.45 rad/s.
    s.gyro[k] = (static_cast<int>(record.gyro[k]) - 32768) * 2000.0 * kCountScale * 3.141592653589793 / 180.0;
  }
  s.time = static_cast<double>(record.time) / 1000000.0;
  return s;
}

std::vector<ImuSample> ToGyroSamples(const std::vector<RawImuRecord>& records) {
  std::vector<ImuSample> out;
  out.reserve(records.size());
  for (const RawImuRecord& r : records) out.push_back(ToGyroSample(r));
  return out;
}

}  // namespace Stabilizer
Eigen::Quaterniond GravityLevelRotationRaw(const std::vector<Stabilizer::RawImuRecord>& records, int gyroType,
                                           bool alreadyRemapped) {
  return GravityLevelRotation(Stabilizer::ToGyroSamples(records), gyroType, alreadyRemapped);
}

Eigen::Quaterniond ComputeLevelOrientationRaw(const std::vector<Stabilizer::RawImuRecord>& records, int gyroType) {
  const Eigen::Quaterniond q0 = GravityLevelRotationRaw(records, gyroType, false);
  return q0 * LookAtOrientation(q0, Eigen::Vector3d(-1, 0, 0));
}

}  // namespace cvn
