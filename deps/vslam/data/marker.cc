/*
 * Builds a marker from its corners, id and shared model; its list of observing keyframes starts
 * empty.
 */
#include "vslam/data/marker.h"

namespace vslam {
namespace data {

marker::marker(const camera::eigen_alloc_vector_3d& corner_positions, int id,
               const std::shared_ptr<marker_model::base>& marker_model)
    : corner_positions_(corner_positions), id_(id), marker_model_(marker_model) {}

} // namespace data
} // namespace vslam
