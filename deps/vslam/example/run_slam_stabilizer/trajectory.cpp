/*
 * Parses a text trajectory into poses and answers which orientation holds at a given time.
 * ReadTrajectory checks and normalises one line after another and appends to the caller's vector;
 * TrajectoryTimeline then takes such a vector over, sorts it by time and answers lookups by binary
 * search. Both lookups allow the same half frame of tolerance, so a frame time that differs from
 * its pose's by rounding still finds that pose.
 */
#include "trajectory.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <system_error>

namespace slam_stabilizer {

namespace {

// The five values of a line; false unless it holds exactly five finite
// numbers. from_chars is independent of the locale and reads "nan" and
// "inf", at which a stream would just stop.
bool ParseLine(const std::string& line, double (&values)[5]) {
  const char* p = line.data();
  const char* const end = line.data() + line.size();
  const auto skipSpace = [&] {
    while (p != end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  };
  for (double& v : values) {
    skipSpace();
    // from_chars accepts a leading minus but no plus, so a plus is stepped over first.
    if (p != end && *p == '+') ++p;
    const auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc() || !std::isfinite(v)) return false;
    p = next;
    // A number has to end at white space or at the line's end, so "1.5abc" is refused rather than
    // read as 1.5.
    if (p != end && !std::isspace(static_cast<unsigned char>(*p))) return false;
  }
  // White space after the fifth value, such as the carriage return of a CRLF file, is allowed; a
  // sixth value leaves p short of the end and fails the line.
  skipSpace();
  return p == end;
}

bool IsBlank(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

TrajectoryRead Invalid(const std::string& path, size_t line, const char* reason, std::string* error) {
  if (error) *error = path + " line " + std::to_string(line) + ": " + reason;
  return TrajectoryRead::kInvalid;
}

}  // namespace

TrajectoryRead ReadTrajectory(const std::string& path, const std::atomic<bool>& suspended,
                              std::vector<TrajectoryPose>& poses, std::string* error) {
  std::ifstream in(path);
  std::string line;
  for (size_t number = 1;; ++number) {
    if (suspended) return TrajectoryRead::kSuspended;
    // Fails at the end of the file, and at once when the file could not be opened: that too gives
    // kRead, with no pose added.
    if (!std::getline(in, line)) break;
    if (IsBlank(line)) continue;
    double v[5];
    if (!ParseLine(line, v)) return Invalid(path, number, "not a time and four finite quaternion values", error);
    // Eigen's constructor takes w first, while the line holds x, y, z, w in v[1] to v[4].
    const Eigen::Quaterniond q(v[4], v[1], v[2], v[3]);
    // A turn written with a scaled quaternion is still that turn; one without
    // length is none.
    const double norm = q.norm();
    // Finite values can still be so large that their norm overflows to infinity, hence the second
    // test.
    if (!(norm > 0) || !std::isfinite(norm)) return Invalid(path, number, "the orientation has no length", error);
    poses.push_back({v[0], Eigen::Quaterniond(q.coeffs() / norm)});
  }
  return TrajectoryRead::kRead;
}

// At 25 frames a second the tolerance is 0.02 s; without a frame rate it is zero. The sort is
// stable, so of poses with equal times the one added last stays last, and that is the one
// OrientationAt finds.
TrajectoryTimeline::TrajectoryTimeline(std::vector<TrajectoryPose> poses, double frameRate)
    : poses_(std::move(poses)), tolerance_(frameRate > 0 ? 0.5 / frameRate : 0.0) {
  std::stable_sort(poses_.begin(), poses_.end(),
                   [](const TrajectoryPose& a, const TrajectoryPose& b) { return a.timeSec < b.timeSec; });
}

bool TrajectoryTimeline::Covers(double timeSec) const {
  return !poses_.empty() && timeSec <= poses_.back().timeSec + tolerance_;
}

const Eigen::Quaterniond& TrajectoryTimeline::OrientationAt(double timeSec) const {
  const auto after = std::upper_bound(poses_.begin(), poses_.end(), timeSec + tolerance_,
                                      [](double t, const TrajectoryPose& p) { return t < p.timeSec; });
  return after == poses_.begin() ? poses_.front().orientation : std::prev(after)->orientation;
}

}  // namespace slam_stabilizer
