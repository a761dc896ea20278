#pragma once

#include <memory>
#include <unordered_map>

#include <Eigen/Core>

#include "vslam/optimize/internal/landmark_vertex.h"

namespace vslam {
namespace data {
class landmark;
}
namespace optimize {
namespace internal {

// Creates marginalised point vertices with ids from a counter shared by the containers of one graph.
class landmark_vertex_container {
public:
    landmark_vertex_container(const std::shared_ptr<unsigned int>& vertex_id_counter, unsigned int num_reserve);
    virtual ~landmark_vertex_container() = default;

    landmark_vertex* create_vertex(const std::shared_ptr<data::landmark>& lm, bool is_constant);
    landmark_vertex* create_vertex(unsigned int id, const Eigen::Vector3d& pos_w, bool is_constant);
    // std::out_of_range when the landmark has no vertex.
    landmark_vertex* get_vertex(const std::shared_ptr<data::landmark>& lm) const;
    bool contains(const std::shared_ptr<data::landmark>& lm) const;

private:
    std::shared_ptr<unsigned int> vertex_id_counter_;
    std::unordered_map<unsigned int, landmark_vertex*> vtx_container_;
    std::unordered_map<unsigned int, unsigned int> vtx_id_to_id_;
    std::unordered_map<unsigned int, unsigned int> id_to_vtx_id_;
};

} // namespace internal
} // namespace optimize
} // namespace vslam
