// Reach, field-of-view points and ray angles of a fisheye lens image, over
// its lens model's projection and unprojection.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "lens/geometry_wrapper_base.h"

namespace cvn {

// How far the lens image reaches from its optical axis when the camera is
// turned by q: the smaller horizontal angle (about y) of the left and right
// edge midpoints' rays and the smaller vertical angle (about x) of the top
// and bottom ones, radians; a midpoint without a ray reaches 0.
Eigen::Vector2d EdgeMidpointReach(const GeometryWrapperBase& lens, const Eigen::Quaterniond& q);

// The image point of the ray fov / 2 from the optical axis, turned toward
// the image direction (dx, dy); false when the lens does not image it.
bool FovImagePoint(const GeometryWrapperBase& lens, double fov, const Eigen::Vector2d& direction,
                   Eigen::Vector2d& point);

// The angle between the rays of two image points, in [0, π]; false when
// either has no ray.
bool AngleBetweenImageRays(const GeometryWrapperBase& lens, const Eigen::Vector2d& a, const Eigen::Vector2d& b,
                           double& angle);

}  // namespace cvn
