// The mounting rotation of lens 0 that a lens offset text describes, in the
// two frames the render stabilisation reads it in.
#pragma once

#include <Eigen/Geometry>

#include <optional>
#include <string>

namespace olmrender {

// None for an offset the lens model builder rejects. The fisheye model's
// matrix of lens 0, in the render frame: the fisheye rotation of the 2D
// roll fix.
std::optional<Eigen::Quaterniond> LensOrientation(const std::string& offset);

// The orientation the gyro filters answer for the lens of an offset while
// they do not stabilise: the view filters' default view orientation of the
// text (looking at the first lens's centre pixel) with its half turn about
// -z taken out again. The identity for an empty text.
Eigen::Quaterniond OffsetViewLensOrientation(const std::string& offset);

}  // namespace olmrender
