// Smoothing of a whole clip's view path within the lens boundary: three-
// point passes each followed by a clamp, and windowed means clamped once.
// The path's reference is the camera orientation each view may deviate from.
#pragma once

#include <Eigen/Geometry>

#include <vector>

#include "lens/rotation_helpers.h"
#include "view_filters/boundary/project_boundry.h"

namespace cvn {

// Per-index bound of the deviation angle; indices past its end are bounded
// by the boundary alone.
using AngleLimits = std::vector<double>;

// Pass loops: the endpoints never change; each pass reads the previous one.
void SmoothPathWithAngleLimit(QuaternionList& path, const QuaternionList& reference, const AngleLimits& limits,
                              ProjectBoundryPtr boundary, int passes);
void SmoothPathWithBoundary(QuaternionList& path, const QuaternionList& reference, const AngleLimits& limits,
                            ProjectBoundryPtr boundary, int passes, bool stopEarly);
void SmoothPathWithAnchors(QuaternionList& path, const QuaternionList& anchors, const QuaternionList& checkBases,
                           ProjectBoundryPtr boundary, int passes, bool stopEarly);
// The limits are taken like the other pass loops' but not read: the pull
// measures every view against the boundary alone.
void SmoothPathPullIntoBoundary(QuaternionList& path, const QuaternionList& targets, const QuaternionList& reference,
                                const AngleLimits& limits, const ProjectBoundryPtr& boundary, int passes);
void SmoothPathWithFixedAngleLimit(QuaternionList& path, const QuaternionList& reference, const AngleLimits& limits,
                                   double maxAngle, int passes);
void SmoothPathWithBoundarySerial(QuaternionList& path, const QuaternionList& reference, const AngleLimits& limits,
                                  ProjectBoundryPtr boundary, double minAngle, int passes);

// Windowed mean of the path, then every element clamped, endpoints included.
void AveragePathWithAngleLimit(QuaternionList& path, const QuaternionList& reference, const AngleLimits& limits,
                               ProjectBoundryPtr boundary, int window);
void AveragePathWithBoundary(QuaternionList& path, const QuaternionList& reference, const AngleLimits& limits,
                             ProjectBoundryPtr boundary, int window);
void AveragePathLevelledWithBoundary(QuaternionList& path, const QuaternionList& reference,
                                     const AngleLimits& limits, ProjectBoundryPtr boundary, double level, int window);
void AveragePathWithAnchors(QuaternionList& path, const QuaternionList& anchors, const QuaternionList& checkBases,
                            ProjectBoundryPtr boundary, int window);
void AveragePathWithFixedAngleLimit(QuaternionList& path, const QuaternionList& reference, const AngleLimits& limits,
                                    double maxAngle, int window);

// candidate moved toward target by the blend nearest to it whose view,
// relative to reference, is inside (seven halvings; target when none is).
void PullTowardsTarget(const Eigen::Quaterniond& reference, const Eigen::Quaterniond& target,
                       Eigen::Quaterniond& candidate, const ProjectBoundryPtr& boundary);

}  // namespace cvn
