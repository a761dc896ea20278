// The steps of the bullet-time analysis over a direction track on a time
// grid: the plane of motion in a sliding window, where the motion is
// planar, where the direction turns steadily, and the longest such stretch.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <utility>
#include <vector>

namespace cvn {

// axes column k: the normal of the plane of D's columns in a centred window
// of span samples (shrinking at the ends), signs kept continuous; strengths
// the window's three principal strengths. Column 0 takes column 1's axis and
// zero strengths.
void FitSwingAxes(const Eigen::Matrix3Xd& d, Eigen::Matrix3Xd& axes, int span, Eigen::Matrix3Xd& strengths);
// Normal (negated right singular vector of the smallest singular value) and
// the singular values plus 0.05, decreasing.
void PlaneNormalOfScatter(const Eigen::Matrix3d& m, Eigen::Vector3d& axis, Eigen::Vector3d& strengths);
// Flags the samples whose flatness is above a histogram threshold and above
// their roundness; false, nothing flagged, when the flatness hardly varies
// or almost all of it sits in the lowest bin.
bool DetectPlanarSamples(const Eigen::Matrix3Xd& strengths, std::vector<uint8_t>& flags);
// angles: the direction's unwrapped angle about each axis (about z when not
// tilted); flags the middle of every window in which all steps turned by
// more than step the same way.
void TrackSwingAngles(const Eigen::Matrix3Xd& axes, const Eigen::Matrix3Xd& directions, double step, int window,
                      std::vector<uint8_t>& flags, std::vector<double>& angles, bool tilted);
// The longest run of flags after closing gaps of up to 10 samples, the
// widening taken back from runs longer than 10; (0, 0) without a run.
std::pair<int32_t, int32_t> FindLongestRun(const std::vector<uint8_t>& flags);

}  // namespace cvn
