#pragma once

#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include <Eigen/StdVector>

#include "graph_optimizer/sim3.h"

#include "vslam/data/id_order.h"

namespace vslam {
namespace data {
class keyframe;
} // namespace data

namespace optimize {

// Spreads a loop correction over the spanning tree of the current keyframe: one similarity
// vertex per keyframe, relative-transform edges along the tree, loop edges, strong
// covisibilities and the new loop connections.
class graph_optimizer {
public:
    using keyframe_sim3s =
        std::map<std::shared_ptr<data::keyframe>, graphopt::Sim3, data::id_less,
                 Eigen::aligned_allocator<std::pair<const std::shared_ptr<data::keyframe>, graphopt::Sim3>>>;
    using loop_connection_map = data::keyframe_map<data::keyframe_set>;

    explicit graph_optimizer(bool fixed_scale);
    virtual ~graph_optimizer() = default;

    // Writes every keyframe's pose (scale removed) and moves every landmark with the correction
    // of its reference keyframe, under the map database mutex. Keyframes marked for erasure, and
    // keyframes outside the spanning tree, get no vertex: the edges and landmarks that would need
    // one are skipped.
    void optimize(const std::shared_ptr<data::keyframe>& loop_keyfrm,
                  const std::shared_ptr<data::keyframe>& curr_keyfrm, const keyframe_sim3s& uncorrected_sim3s,
                  const keyframe_sim3s& corrected_sim3s, const loop_connection_map& loop_connections,
                  const std::unordered_map<unsigned int, unsigned int>& landmark_reference_ids) const;

    const bool fixed_scale_;
};

} // namespace optimize
} // namespace vslam
