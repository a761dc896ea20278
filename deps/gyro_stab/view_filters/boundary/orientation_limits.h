// Keeping a view orientation inside the lens's valid area, or within an
// angle of a reference orientation.
#pragma once

#include <Eigen/Geometry>

#include <string>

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

// The default view orientation of the first lens of a calibration text:
// the look-at orientation of its centre pixel's ray (a polynomial fisheye
// unprojection), turned half about z; the identity when the text gives no
// lens.
Eigen::Quaterniond GetOffsetViewOrientation(const std::string& offsetText);
// The orientation class a boundary set up from the text would take; −1 when
// the text gives no lens.
int32_t GetOffsetOrientationClass(const std::string& offsetText);

// q turned so that its forward direction moves onto target as far as the
// view stays inside (8 halvings of the shortest-arc angle); when that is
// short of the target, the target reached with the least roll about it in
// eighths of the angle left, if one keeps the view inside.
Eigen::Quaterniond RotateTowardDirection(const ProjectBoundryPtr& boundary, const Eigen::Quaterniond& q,
                                         const Eigen::Vector3d& forward, const Eigen::Vector3d& target);
// The largest turn q ⊗ rot(direction, a), a at most 80° less twice q's own
// half-angle about the direction, that keeps the smaller border margin
// non-negative; 0 when it is already negative.
double SearchTiltMargin(const ProjectBoundryPtr& boundary, const Eigen::Quaterniond& q,
                        const Eigen::Vector3d& direction);
// q with its angle, taken in (−π, π], kept in magnitude within [a, b] about
// its own axis; the identity when a > b. Without a rotation axis q stays.
Eigen::Quaterniond ClampAngleRange(const Eigen::Quaterniond& q, double a, double b);
inline double GetQuarterTurnAngle() { return M_PI / 4; }
inline Eigen::Quaterniond GetIdentityOrientation() { return Eigen::Quaterniond::Identity(); }

}  // namespace cvn
