/*
 * Makes pose vertices, numbers them from the shared counter and finds them again by keyframe id.
 * Vertex ids and keyframe ids are separate: keyframe 42 may own vertex 0. The maps hold plain
 * pointers that this class does not delete, so lookups are valid only while the vertices live.
 */
#include "vslam/optimize/internal/se3/shot_vertex_container.h"

#include "vslam/data/keyframe.h"
#include "vslam/util/converter.h"

namespace vslam {
namespace optimize {
namespace internal {
namespace se3 {

shot_vertex_container::shot_vertex_container(const std::shared_ptr<unsigned int>& vertex_id_counter, unsigned int num_reserve)
    : vertex_id_counter_(vertex_id_counter) {
    vtx_container_.reserve(num_reserve);
    vtx_id_to_id_.reserve(num_reserve);
    id_to_vtx_id_.reserve(num_reserve);
}

shot_vertex* shot_vertex_container::create_vertex(const std::shared_ptr<data::keyframe>& keyfrm, bool is_constant) {
    return create_vertex(keyfrm->id_, keyfrm->get_pose_cw(), is_constant);
}

shot_vertex* shot_vertex_container::create_vertex(unsigned int id, const Eigen::Matrix4d& pose_cw, bool is_constant) {
    // Takes the current value and then advances the shared counter: at 5 this vertex gets id 5 and
    // the next one created, 6.
    const unsigned int vtx_id = (*vertex_id_counter_)++;
    auto* vtx = new shot_vertex();
    vtx->setId(static_cast<int>(vtx_id));
    vtx->setEstimate(util::matrix_to_se3(pose_cw));
    vtx->setFixed(is_constant);
    id_to_vtx_id_[id] = vtx_id;
    vtx_id_to_id_[vtx_id] = id;
    // Keyed by the caller's id, not the vertex id; a second call with the same id replaces the
    // pointer.
    vtx_container_[id] = vtx;
    return vtx;
}

shot_vertex* shot_vertex_container::get_vertex(const std::shared_ptr<data::keyframe>& keyfrm) const {
    return vtx_container_.at(keyfrm->id_);
}

bool shot_vertex_container::contains(const std::shared_ptr<data::keyframe>& keyfrm) const {
    return vtx_container_.count(keyfrm->id_) != 0;
}

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
