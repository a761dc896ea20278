// A gyro stabiliser seen through the two orientation queries of the warp maps.
#pragma once

#include <memory>

#include "GlidelockRender/orientation_source.h"
#include "stabilizer/gyro_stabilizer.h"

namespace glidelock {

class GyroOrientationSource : public OrientationSource {
 public:
  explicit GyroOrientationSource(std::shared_ptr<cvn::Stabilizer::GyroStabilizer> stabilizer)
      : stabilizer_(std::move(stabilizer)) {}

  int GetOrientation(double time, Eigen::Quaterniond& out) override;
  int GetOrientations(const std::vector<double>& times, QuaternionList& out) override;

 private:
  std::shared_ptr<cvn::Stabilizer::GyroStabilizer> stabilizer_;
};

}  // namespace glidelock
