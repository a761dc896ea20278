/*
 * Makes point vertices for the corners of a marker, in corner order, and records which vertices
 * belong to which marker. Corners reuse the landmark vertex type, so edges written for landmarks
 * can attach to them.
 */
#include "vslam/optimize/internal/marker_vertex_container.h"

#include "vslam/data/marker.h"

namespace vslam {
namespace optimize {
namespace internal {

marker_vertex_container::marker_vertex_container(const std::shared_ptr<unsigned int>& vertex_id_counter, unsigned int num_reserve)
    : vertex_id_counter_(vertex_id_counter) {
    vtx_container_.reserve(num_reserve);
    id_to_vtx_ids_.reserve(num_reserve);
    vtx_id_to_corner_.reserve(num_reserve);
}

std::vector<landmark_vertex*> marker_vertex_container::create_vertices(const std::shared_ptr<data::marker>& mkr,
                                                                      bool is_constant) {
    const auto marker_id = static_cast<unsigned int>(mkr->id_);
    std::vector<landmark_vertex*> vertices;
    std::vector<unsigned int> vtx_ids;
    for (unsigned int corner = 0; corner < mkr->corner_positions_.size(); ++corner) {
        // Read before create_vertex() advances the counter, so this is the id the corner is about
        // to get: with the counter at 40, four corners get 40 to 43. Swapping the two lines would
        // record ids one too high.
        vtx_ids.push_back(*vertex_id_counter_);
        vertices.push_back(create_vertex(marker_id, corner, mkr->corner_positions_[corner], is_constant));
    }
    id_to_vtx_ids_[marker_id] = vtx_ids;
    vtx_container_[marker_id] = vertices;
    return vertices;
}

landmark_vertex* marker_vertex_container::create_vertex(unsigned int marker_id, unsigned int corner_id,
                                                        const Eigen::Vector3d& pos_w, bool is_constant) {
    const unsigned int vtx_id = (*vertex_id_counter_)++;
    auto* vtx = new landmark_vertex();
    vtx->setId(static_cast<int>(vtx_id));
    vtx->setEstimate(pos_w);
    vtx->setFixed(is_constant);
    vtx->setMarginalized(true);
    // Only this map is filled here; the per-marker lists are written by create_vertices().
    vtx_id_to_corner_[vtx_id] = {marker_id, corner_id};
    return vtx;
}

} // namespace internal
} // namespace optimize
} // namespace vslam
