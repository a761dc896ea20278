// The trajectory file of the SLAM pass: per line a frame time in seconds and
// the camera-to-world orientation x, y, z, w of that frame.
#pragma once

#include <Eigen/Geometry>

#include <atomic>
#include <string>
#include <vector>

namespace slam_stabilizer {

struct TrajectoryPose {
  double timeSec;
  Eigen::Quaterniond orientation;
};

enum class TrajectoryRead { kRead, kSuspended, kInvalid };

// Reads every line, its orientation normalised; blank lines are skipped.
// Stops with kSuspended when suspended is set before a line, and with
// kInvalid at a line that does not hold five finite numbers or whose
// orientation has no length, the reason (naming the line) in error.
TrajectoryRead ReadTrajectory(const std::string& path, const std::atomic<bool>& suspended,
                              std::vector<TrajectoryPose>& poses, std::string* error = nullptr);

// The orientation of a frame found by its time: the last pose at or before
// it (within half a frame), so a frame SLAM lost takes its predecessor's turn
// and frames past the end hold the last one; before the first pose, the first.
class TrajectoryTimeline {
 public:
  TrajectoryTimeline(std::vector<TrajectoryPose> poses, double frameRate);
  bool Empty() const { return poses_.empty(); }
  // Whether a frame at this time lies within the poses: not past the last
  // pose by more than half a frame.
  bool Covers(double timeSec) const;
  const Eigen::Quaterniond& OrientationAt(double timeSec) const;

 private:
  std::vector<TrajectoryPose> poses_;
  double tolerance_;
};

}  // namespace slam_stabilizer
