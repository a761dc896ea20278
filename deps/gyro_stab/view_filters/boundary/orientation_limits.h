// Keeping a view orientation inside the lens's valid area, or within an
// angle of a reference orientation.
#pragma once

#include <Eigen/Geometry>

#include "view_filters/boundary/project_boundry.h"

namespace cvn {

// q turned back about its own axis until the smaller border margin is about
// 0 (ClampToBoundary) or about margin (ClampToMargin); q when already inside.
Eigen::Quaterniond ClampToBoundary(const ProjectBoundryPtr& boundary, const Eigen::Quaterniond& q);
Eigen::Quaterniond ClampToMargin(const ProjectBoundryPtr& boundary, const Eigen::Quaterniond& q, double margin);

// target, or reference turned toward it by exactly maxAngle.
Eigen::Quaterniond LimitAngle(const Eigen::Quaterniond& target, const Eigen::Quaterniond& reference,
                              const ProjectBoundryPtr& boundary, double maxAngle);
// target, or reference turned toward it by the largest angle in
// [min(a, b), b] that the boundary allows.
Eigen::Quaterniond LimitAngleByBoundary(const Eigen::Quaterniond& target, const Eigen::Quaterniond& reference,
                                        const ProjectBoundryPtr& boundary, double a, double b);
// LimitAngleByBoundary, only when the relative view is out or reaches b.
Eigen::Quaterniond LimitAngleIfOut(const Eigen::Quaterniond& target, const Eigen::Quaterniond& reference,
                                   const ProjectBoundryPtr& boundary, double a, double b);
// reference turned toward target by at most 45°, and only as far as test ⊗
// (the partial turn) keeps the view inside; target without a boundary.
Eigen::Quaterniond StepTowardInBoundary(const Eigen::Quaterniond& reference, const Eigen::Quaterniond& test,
                                        const Eigen::Quaterniond& target, const ProjectBoundryPtr& boundary);

}  // namespace cvn
