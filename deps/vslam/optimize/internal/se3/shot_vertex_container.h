#pragma once

#include <memory>
#include <unordered_map>

#include <Eigen/Core>

#include "vslam/optimize/internal/se3/shot_vertex.h"

namespace vslam {
namespace data {
class keyframe;
}
namespace optimize {
namespace internal {
namespace se3 {

// Creates keyframe pose vertices with ids from a counter shared by the containers of one graph.
class shot_vertex_container {
public:
    shot_vertex_container(const std::shared_ptr<unsigned int>& vertex_id_counter, unsigned int num_reserve);
    virtual ~shot_vertex_container() = default;

    shot_vertex* create_vertex(const std::shared_ptr<data::keyframe>& keyfrm, bool is_constant);
    shot_vertex* create_vertex(unsigned int id, const Eigen::Matrix4d& pose_cw, bool is_constant);
    // std::out_of_range when the keyframe has no vertex.
    shot_vertex* get_vertex(const std::shared_ptr<data::keyframe>& keyfrm) const;
    bool contains(const std::shared_ptr<data::keyframe>& keyfrm) const;

private:
    std::shared_ptr<unsigned int> vertex_id_counter_;
    std::unordered_map<unsigned int, shot_vertex*> vtx_container_;
    std::unordered_map<unsigned int, unsigned int> vtx_id_to_id_;
    std::unordered_map<unsigned int, unsigned int> id_to_vtx_id_;
};

} // namespace se3
} // namespace internal
} // namespace optimize
} // namespace vslam
