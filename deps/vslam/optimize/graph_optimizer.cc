/*
 * Builds a graph with one similarity vertex per live keyframe of the current keyframe's spanning
 * tree, runs Levenberg-Marquardt on it and writes the result back to poses and points. A start
 * table holds the transform each vertex begins with; edge measurements and the later landmark
 * correction both read it, so it is filled before the edges are made. Edges from new loop
 * connections pull towards the corrected layout, while the other edges hold on to the relative
 * transforms from before the correction. Only the write-back runs under the map database mutex.
 */
#include "vslam/optimize/graph_optimizer.h"

#include <mutex>
#include <unordered_set>
#include <vector>

#include "graph_optimizer/optimization_algorithm_levenberg.h"
#include "graph_optimizer/sparse_optimizer.h"
#include "vslam/data/graph_node.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/data/map_database.h"
#include "vslam/optimize/internal/sim3/graph_opt_edge.h"
#include "vslam/optimize/internal/sim3/shot_vertex.h"
#include "vslam/optimize/terminate_action.h"
#include "vslam/util/converter.h"

namespace vslam {
namespace optimize {

namespace {

// Covisibility weight a new loop connection needs to get an edge: 99 is dropped, 100 is kept. The
// same number is passed when asking for the strong covisibilities.
constexpr unsigned int min_weight = 100;

using sim3_table = std::unordered_map<unsigned int, graphopt::Sim3, std::hash<unsigned int>, std::equal_to<unsigned int>,
                                      Eigen::aligned_allocator<std::pair<const unsigned int, graphopt::Sim3>>>;

// The start value of a keyframe outside the corrected neighbourhood: its pose with scale 1.
graphopt::Sim3 sim3_of_pose(const data::keyframe& keyfrm) {
    Eigen::Quaterniond q(keyfrm.get_rotation());
    q.normalize();
    // q and -q are the same rotation; the flip picks the one whose w is not negative, so w = -0.5
    // becomes 0.5.
    if (q.w() < 0.0) {
        q.coeffs() = -q.coeffs();
    }
    return graphopt::Sim3(q, keyfrm.get_translation(), 1.0);
}

// Edges between two keyframe vertices; pairs that have one are remembered.
class edge_builder {
public:
    edge_builder(graphopt::SparseOptimizer& optimizer,
                 const std::unordered_map<unsigned int, internal::sim3::shot_vertex*>& vertices)
        : optimizer_(optimizer), vertices_(vertices) {}

    bool has_vertex(unsigned int id) const { return vertices_.count(id) != 0; }

    // Nothing is added when either keyframe has no vertex.
    void add_pose_graph_edge(unsigned int id_1, unsigned int id_2, const graphopt::Sim3& measurement) {
        if (!has_vertex(id_1) || !has_vertex(id_2)) {
            return;
        }
        auto* edge = new internal::sim3::graph_opt_edge();
        edge->setVertex(0, vertices_.at(id_1));
        edge->setVertex(1, vertices_.at(id_2));
        // The measurement takes points from the frame of id_1 to the frame of id_2. Callers pass
        // the transform of id_2 times the inverse of that of id_1, so swapping the ids without
        // inverting the measurement would break the edge.
        edge->setMeasurement(measurement);
        edge->setInformation(Eigen::Matrix<double, 7, 7>::Identity());
        optimizer_.addEdge(edge);
        // The smaller id goes first, so 9-3 and 3-9 share one key. The pair is recorded but not
        // checked here; a caller that wants no second edge asks inserted() beforehand.
        inserted_edge_pairs_.emplace(std::min(id_1, id_2), std::max(id_1, id_2));
    }

    bool inserted(unsigned int id_1, unsigned int id_2) const {
        return inserted_edge_pairs_.count({std::min(id_1, id_2), std::max(id_1, id_2)}) != 0;
    }

private:
    graphopt::SparseOptimizer& optimizer_;
    // Held by reference, so the caller's map has to outlive the builder.
    const std::unordered_map<unsigned int, internal::sim3::shot_vertex*>& vertices_;
    std::set<std::pair<unsigned int, unsigned int>> inserted_edge_pairs_;
};

} // namespace

graph_optimizer::graph_optimizer(bool fixed_scale) : fixed_scale_(fixed_scale) {}

void graph_optimizer::optimize(const std::shared_ptr<data::keyframe>& loop_keyfrm,
                               const std::shared_ptr<data::keyframe>& curr_keyfrm,
                               const keyframe_sim3s& uncorrected_sim3s, const keyframe_sim3s& corrected_sim3s,
                               const loop_connection_map& loop_connections,
                               const std::unordered_map<unsigned int, unsigned int>& landmark_reference_ids) const {
    // 1. solver
    graphopt::SparseOptimizer optimizer;
    optimizer.setAlgorithm(std::make_unique<graphopt::OptimizationAlgorithmLevenberg>());
    // The optimiser is given a raw pointer, so this action has to live until optimize() has
    // returned; it is reset only after that.
    auto terminate = std::make_unique<terminate_action>();
    terminate->setGainThreshold(1e-3);
    optimizer.addPostIterationAction(terminate.get());

    // 2. keyframes and 3. landmarks
    const auto keyfrms = curr_keyfrm->graph_->get_spanning_tree_keyframes();
    std::vector<std::shared_ptr<data::landmark>> lms;
    std::unordered_set<unsigned int> lm_ids;
    for (const auto& keyfrm : keyfrms) {
        for (const auto& lm : keyfrm->get_landmarks()) {
            // Several keyframes can see one landmark; the insertion succeeds only the first time,
            // so each landmark is listed, and later moved, once.
            if (lm && !lm->will_be_erased() && lm_ids.insert(lm->id_).second) {
                lms.push_back(lm);
            }
        }
    }

    // 4. vertices
    sim3_table initial_sim3_table;
    std::unordered_map<unsigned int, internal::sim3::shot_vertex*> vertices;
    for (const auto& keyfrm : keyfrms) {
        if (keyfrm->will_be_erased()) {
            continue;
        }
        const auto corrected = corrected_sim3s.find(keyfrm);
        // Keyframes with a corrected similarity start there, the rest at their present pose.
        const graphopt::Sim3 start = corrected != corrected_sim3s.end() ? corrected->second : sim3_of_pose(*keyfrm);
        initial_sim3_table[keyfrm->id_] = start;
        auto* vtx = new internal::sim3::shot_vertex();
        vtx->setId(static_cast<int>(keyfrm->id_));
        vtx->setEstimate(start);
        vtx->fixed_scale_ = fixed_scale_;
        // Fixed vertices pin the solution: the edges only measure relative transforms, so with
        // none fixed the whole graph could drift without changing the error.
        vtx->setFixed(keyfrm->id_ == loop_keyfrm->id_ || keyfrm->graph_->is_spanning_root());
        // Only accepted vertices enter the map, which from here on decides which keyframes get
        // edges and a write-back.
        if (optimizer.addVertex(vtx)) {
            vertices[keyfrm->id_] = vtx;
        }
    }
    edge_builder edges(optimizer, vertices);

    // 5. new loop connections
    for (const auto& entry : loop_connections) {
        const auto& keyfrm = entry.first;
        if (!edges.has_vertex(keyfrm->id_)) {
            continue;
        }
        // New connections are measured between start values, which include the loop correction;
        // this is what pulls the two ends of the loop together.
        const graphopt::Sim3 sim3_wk = initial_sim3_table.at(keyfrm->id_).inverse();
        for (const auto& connected : entry.second) {
            if (!edges.has_vertex(connected->id_)) {
                continue;
            }
            // The pair that closed the loop gets its edge whatever its weight.
            const bool is_loop_pair = keyfrm->id_ == curr_keyfrm->id_ && connected->id_ == loop_keyfrm->id_;
            if (!is_loop_pair && keyfrm->graph_->get_weight(connected) < min_weight) {
                continue;
            }
            edges.add_pose_graph_edge(keyfrm->id_, connected->id_, initial_sim3_table.at(connected->id_) * sim3_wk);
        }
    }

    // 6. tree, loop and covisibility edges, measured between the uncorrected transforms
    const auto sim3_before = [&](const std::shared_ptr<data::keyframe>& keyfrm) {
        // Without an uncorrected entry the start value serves, so both ends of a measurement
        // describe the map as it was before the correction and its local shape is kept.
        const auto it = uncorrected_sim3s.find(keyfrm);
        return it != uncorrected_sim3s.end() ? it->second : initial_sim3_table.at(keyfrm->id_);
    };
    for (const auto& keyfrm : keyfrms) {
        if (!edges.has_vertex(keyfrm->id_)) {
            continue;
        }
        const auto parent = keyfrm->graph_->get_spanning_parent();
        if (parent && parent->id_ >= keyfrm->id_) {
            continue;
        }
        const graphopt::Sim3 sim3_wk = sim3_before(keyfrm).inverse();
        if (parent && edges.has_vertex(parent->id_)) {
            edges.add_pose_graph_edge(keyfrm->id_, parent->id_, sim3_before(parent) * sim3_wk);
        }

        const auto loop_edges = keyfrm->graph_->get_loop_edges();
        for (const auto& loop : loop_edges) {
            // Each loop pair is added from its larger id only: 9-3 when keyframe 9 is visited, not
            // again at 3.
            if (loop->id_ < keyfrm->id_ && edges.has_vertex(loop->id_)) {
                edges.add_pose_graph_edge(keyfrm->id_, loop->id_, sim3_before(loop) * sim3_wk);
            }
        }

        for (const auto& covis : keyfrm->graph_->get_covisibilities_over_weight(min_weight)) {
            // Pairs already tied through the tree, a loop edge or a new connection are left out.
            // For a new connection, a second edge measured before the correction would pull
            // against the corrected one.
            if (!covis || !parent || covis == parent || keyfrm->graph_->has_spanning_child(covis) ||
                loop_edges.count(covis) != 0 || covis->will_be_erased() || covis->id_ >= keyfrm->id_ ||
                edges.inserted(covis->id_, keyfrm->id_) || !edges.has_vertex(covis->id_)) {
                continue;
            }
            edges.add_pose_graph_edge(keyfrm->id_, covis->id_, sim3_before(covis) * sim3_wk);
        }
    }

    // 7. optimisation
    optimizer.initializeOptimization(0);
    // Runs at most 50 iterations; the gain threshold set above can end it sooner.
    optimizer.optimize(50);
    terminate.reset();

    // 8. and 9. write-back
    std::lock_guard<std::mutex> lock(data::map_database::global_mutex);
    sim3_table corrected_inverses;
    for (const auto& keyfrm : keyfrms) {
        const auto vtx = vertices.find(keyfrm->id_);
        if (vtx == vertices.end()) {
            continue;
        }
        const graphopt::Sim3& sim3 = vtx->second->estimate();
        const double s = static_cast<double>(static_cast<float>(sim3.scale()));
        // A similarity maps x to sRx + t; dividing by s gives the rigid pose R, t/s. With s = 2
        // and t = (4, 0, 0) the translation becomes (2, 0, 0).
        keyfrm->set_pose_cw(util::to_pose_matrix(sim3.rotation().toRotationMatrix(), sim3.translation() / s));
        corrected_inverses[keyfrm->id_] = sim3.inverse();
    }

    for (const auto& lm : lms) {
        if (lm->will_be_erased()) {
            continue;
        }
        unsigned int ref_id = 0;
        const auto listed = landmark_reference_ids.find(lm->id_);
        // A listed reference id takes precedence over the landmark's own reference keyframe; a
        // landmark with neither stays where it is.
        if (listed != landmark_reference_ids.end()) {
            ref_id = listed->second;
        } else if (const auto ref = lm->get_ref_keyframe()) {
            ref_id = ref->id_;
        } else {
            continue;
        }
        // A reference keyframe without a vertex has no correction to carry the landmark.
        const auto corrected = corrected_inverses.find(ref_id);
        if (corrected == corrected_inverses.end()) {
            continue;
        }
        // The start transform takes the point into the reference keyframe's frame and the refined
        // inverse takes it back to the world, so it follows that keyframe. With a start scale of
        // 1, a refined scale of 2 and no rotation or translation, x = 4 becomes 2.
        const Eigen::Vector3d pos_w = corrected->second.map(initial_sim3_table.at(ref_id).map(lm->get_pos_in_world()));
        lm->set_pos_in_world(pos_w);
        lm->update_mean_normal_and_distance_range();
    }
}

} // namespace optimize
} // namespace vslam
