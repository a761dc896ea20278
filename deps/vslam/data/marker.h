#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "vslam/camera/base.h"

namespace vslam {
namespace marker_model {
class base;
}
namespace data {

class keyframe;

// A fiducial marker placed in the map.
class marker {
public:
    marker(const camera::eigen_alloc_vector_3d& corner_positions, int id,
           const std::shared_ptr<marker_model::base>& marker_model);

    camera::eigen_alloc_vector_3d corner_positions_;
    int id_;
    std::shared_ptr<marker_model::base> marker_model_;
    // Weak, so that keyframes holding their markers and markers listing their keyframes form no cycle.
    std::vector<std::weak_ptr<keyframe>> observing_keyframes_;
    std::mutex mtx_;
};

} // namespace data
} // namespace vslam
