// Footage filter that answers with a camera track: a (pitch, yaw) pair per
// fed sample, which the user may re-aim at one time while the rest of the
// track keeps the same orientation relative to the smoothed camera motion.
#pragma once

#include <array>
#include <vector>

#include "view_filters/footage/footage_filter_base_fir.h"

namespace cvn {

class AdaptiveViewPortFilter : public FootageFilterBase_FIR {
 public:
  using TrackAngles = std::array<double, 2>;  // pitch about y, yaw about z

  // 0 between samples; 2 without samples, 3 at or after the last, 5 before
  // the first, 6 with a single sample.
  int32_t GetOrient(double t, Eigen::Quaterniond& out) override;
  double SetFrameInterval(double) override { return 0; }
  double SetViewVector(const Eigen::Vector3d& v) override;
  void Feed(const Eigen::Quaterniond& q, double t, double exposureMs) override;
  // −1 when nothing was fed.
  int32_t Filter() override;
  void Clear() override;
  // Sets the pair of the last sample not after t and re-derives the others.
  void UpdateCameraTrackOrientation(double t, double pitch, double yaw);

  static Eigen::Quaterniond AnglesToQuaternion(const TrackAngles& angles);

  std::vector<TrackAngles> trackAngles_;
  Eigen::Vector3d viewVector_ = Eigen::Vector3d::Zero();
};

}  // namespace cvn
