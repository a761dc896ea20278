#include "vslam/data/marker.h"

namespace vslam {
namespace data {

marker::marker(const camera::eigen_alloc_vector_3d& corners_pos_w, int id,
               const std::shared_ptr<marker_model::base>& marker_model)
    : corners_pos_w_(corners_pos_w), id_(id), marker_model_(marker_model) {}

} // namespace data
} // namespace vslam
