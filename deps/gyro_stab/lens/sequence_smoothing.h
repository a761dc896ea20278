// Neighbour-averaging passes over direction and rotation sequences, each
// element optionally held near where it started.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <vector>

#include "lens/rotation_helpers.h"

namespace cvn {

using DirectionList = std::vector<Eigen::Vector3d>;

// Interior elements become the great-circle midpoint of their neighbours.
void SmoothDirections(DirectionList& directions, int passes);
// … blended towards the element's initial direction by t.
void SmoothDirectionsTowardsInitial(DirectionList& directions, float t, int passes);
// … pulled back towards the initial direction when further than the limit.
void SmoothDirectionsWithAngleLimit(DirectionList& directions, double limitDegrees, int passes);
// The same on a closed loop (first and last elements are neighbours).
void SmoothClosedDirectionsWithAngleLimit(DirectionList& directions, double limitDegrees, int passes);
// Rotations held within the limit angle of their initial values.
void SmoothRotationsWithAngleLimit(QuaternionList& rotations, double limitDegrees, int passes);

// Each orientation replaced by the mean rotation of a centred window of
// length L (shrinking at the ends); sequences too short for a window of at
// least 5 with two to spare are left as they are.
void WindowedQuaternionMean(QuaternionList& quaternions, int length);
void WindowedQuaternionMeanTo(int length, const QuaternionList& input, QuaternionList& output);

}  // namespace cvn
