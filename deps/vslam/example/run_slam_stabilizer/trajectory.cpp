#include "trajectory.h"

#include <algorithm>
#include <fstream>

namespace slam_stabilizer {

TrajectoryRead ReadTrajectory(const std::string& path, const std::atomic<bool>& suspended,
                              std::vector<TrajectoryPose>& poses) {
  std::ifstream in(path);
  double t, x, y, z, w;
  while (true) {
    if (suspended) return TrajectoryRead::kSuspended;
    if (!(in >> t)) break;
    if (!(in >> x >> y >> z >> w)) break;
    poses.push_back({t, Eigen::Quaterniond(w, x, y, z)});
  }
  return TrajectoryRead::kRead;
}

TrajectoryTimeline::TrajectoryTimeline(std::vector<TrajectoryPose> poses, double frameRate)
    : poses_(std::move(poses)), tolerance_(frameRate > 0 ? 0.5 / frameRate : 0.0) {
  std::stable_sort(poses_.begin(), poses_.end(),
                   [](const TrajectoryPose& a, const TrajectoryPose& b) { return a.timeSec < b.timeSec; });
}

const Eigen::Quaterniond& TrajectoryTimeline::OrientationAt(double timeSec) const {
  const auto after = std::upper_bound(poses_.begin(), poses_.end(), timeSec + tolerance_,
                                      [](double t, const TrajectoryPose& p) { return t < p.timeSec; });
  return after == poses_.begin() ? poses_.front().orientation : std::prev(after)->orientation;
}

}  // namespace slam_stabilizer
