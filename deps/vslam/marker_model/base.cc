/*
 * Derives the corners of a square from its side length, centred on the origin in the z = 0 plane.
 */
#include "vslam/marker_model/base.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace vslam {
namespace marker_model {

// A width of 0.2 puts the first corner at (-0.1, 0.1, 0) and the third at (0.1, -0.1, 0).
base::base(double width)
    : width_(width),
      corners_pos_{Eigen::Vector3d(-width / 2, width / 2, 0), Eigen::Vector3d(width / 2, width / 2, 0),
                   Eigen::Vector3d(width / 2, -width / 2, 0), Eigen::Vector3d(-width / 2, -width / 2, 0)} {
    spdlog::debug("CONSTRUCT: marker_model::base");
}

base::~base() {
    spdlog::debug("DESTRUCT: marker_model::base");
}

nlohmann::json base::to_json() const {
    return {{"width", width_}};
}

} // namespace marker_model
} // namespace vslam
