// The mounting rotation of lens 0 that a lens offset text describes.
#pragma once

#include <Eigen/Geometry>

#include <optional>
#include <string>

namespace olmrender {

// None for an offset the lens model builder rejects.
std::optional<Eigen::Quaterniond> LensOrientation(const std::string& offset);

}  // namespace olmrender
