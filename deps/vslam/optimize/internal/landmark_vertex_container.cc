/*
 * Turns landmarks into point vertices and finds them again by landmark id. Vertex ids come from
 * the shared counter and differ from landmark ids, so two maps translate between them.
 */
#include "vslam/optimize/internal/landmark_vertex_container.h"

#include "vslam/data/landmark.h"

namespace vslam {
namespace optimize {
namespace internal {

landmark_vertex_container::landmark_vertex_container(const std::shared_ptr<unsigned int>& vertex_id_counter,
                                                     unsigned int num_reserve)
    : vertex_id_counter_(vertex_id_counter) {
    vtx_container_.reserve(num_reserve);
    vtx_id_to_id_.reserve(num_reserve);
    id_to_vtx_id_.reserve(num_reserve);
}

landmark_vertex* landmark_vertex_container::create_vertex(const std::shared_ptr<data::landmark>& lm, bool is_constant) {
    return create_vertex(lm->id_, lm->get_pos_in_world(), is_constant);
}

landmark_vertex* landmark_vertex_container::create_vertex(unsigned int id, const Eigen::Vector3d& pos_w,
                                                          bool is_constant) {
    // Taking the value and advancing the counter in one step keeps ids distinct across the
    // containers sharing it.
    const unsigned int vtx_id = (*vertex_id_counter_)++;
    auto* vtx = new landmark_vertex();
    vtx->setId(static_cast<int>(vtx_id));
    vtx->setEstimate(pos_w);
    vtx->setFixed(is_constant);
    // Marginalised points are eliminated first through the Schur complement, leaving a smaller
    // system in the poses.
    vtx->setMarginalized(true);
    id_to_vtx_id_[id] = vtx_id;
    vtx_id_to_id_[vtx_id] = id;
    // Creating a vertex again for the same landmark id makes lookups return the newer one.
    vtx_container_[id] = vtx;
    return vtx;
}

landmark_vertex* landmark_vertex_container::get_vertex(const std::shared_ptr<data::landmark>& lm) const {
    return vtx_container_.at(lm->id_);
}

bool landmark_vertex_container::contains(const std::shared_ptr<data::landmark>& lm) const {
    return vtx_container_.count(lm->id_) != 0;
}

} // namespace internal
} // namespace optimize
} // namespace vslam
