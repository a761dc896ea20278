/*
 * Declares the bookkeeping that links markers, their corners and the graph vertices standing for
 * them.
 */
#pragma once

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "vslam/optimize/internal/landmark_vertex.h"

namespace vslam {
namespace data {
class marker;
}
namespace optimize {
namespace internal {

// Creates one point vertex per marker corner with ids from the shared counter.
class marker_vertex_container {
public:
    marker_vertex_container(const std::shared_ptr<unsigned int>& vertex_id_counter, unsigned int num_reserve);
    virtual ~marker_vertex_container() = default;

    // The returned vertices follow the order of the marker's corner positions, so index i is
    // corner i.
    std::vector<landmark_vertex*> create_vertices(const std::shared_ptr<data::marker>& mkr, bool is_constant);
    landmark_vertex* create_vertex(unsigned int marker_id, unsigned int corner_id, const Eigen::Vector3d& pos_w,
                                   bool is_constant);

private:
    // Shared with the other containers of the graph, since vertex ids must be unique within it.
    std::shared_ptr<unsigned int> vertex_id_counter_;
    std::unordered_map<unsigned int, std::vector<landmark_vertex*>> vtx_container_;
    std::unordered_map<unsigned int, std::vector<unsigned int>> id_to_vtx_ids_;
    // Vertex id to marker id and corner index, in that order.
    std::unordered_map<unsigned int, std::pair<unsigned int, unsigned int>> vtx_id_to_corner_;
};

} // namespace internal
} // namespace optimize
} // namespace vslam
