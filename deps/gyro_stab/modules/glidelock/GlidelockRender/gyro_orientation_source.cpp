/*
 * Adapts a gyro stabiliser to the orientation source interface, handing its status back unchanged.
 */
#include "GlidelockRender/gyro_orientation_source.h"

namespace glidelock {

int GyroOrientationSource::GetOrientation(double time, Eigen::Quaterniond& out) {
  return stabilizer_->GetOrientation(out, time);
}

int GyroOrientationSource::GetOrientations(const std::vector<double>& times, QuaternionList& out) {
  // Fetched into a plain vector first, then copied whatever the status says.
  std::vector<Eigen::Quaterniond> found;
  const int status = stabilizer_->GetOrientations(times, found);
  out.assign(found.begin(), found.end());
  return status;
}

}  // namespace glidelock
