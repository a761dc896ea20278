#pragma once

#include <array>

#include <Eigen/Core>
#include <nlohmann/json_fwd.hpp>

namespace vslam {
namespace marker_model {

// A square fiducial marker of known side length.
class base {
public:
    explicit base(double width);
    virtual ~base();

    virtual nlohmann::json to_json() const;

    const double width_;
    // Corners in marker coordinates: top left, top right, bottom right, bottom left.
    const std::array<Eigen::Vector3d, 4> corners_pos_;
};

} // namespace marker_model
} // namespace vslam
