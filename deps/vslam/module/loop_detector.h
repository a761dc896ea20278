#pragma once

#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

#include <Eigen/Core>
#include <yaml-cpp/yaml.h>

#include "graph_optimizer/sim3.h"
#include "vslam/data/id_order.h"
#include "vslam/optimize/pose_optimizer.h"
#include "vslam/optimize/transform_optimizer.h"

namespace wordtree {
class Vocabulary;
}

namespace vslam {
namespace data {
class bow_database;
class keyframe;
class landmark;
} // namespace data
namespace module {

// Decides whether the current keyframe sees a place the map already holds: candidates by BoW
// similarity and temporal continuity, then validation by matching, PnP, pose passes, scale
// estimation and a similarity optimisation. Called under the map database mutex.
class loop_detector {
public:
    loop_detector(data::bow_database* bow_db, wordtree::Vocabulary* bow_vocab, const YAML::Node& yaml_node,
                  bool fix_scale_in_Sim3_estimation);

    void set_current_keyframe(const std::shared_ptr<data::keyframe>& keyfrm);
    // Always adds the current keyframe to the BoW database.
    bool detect_loop_candidates();
    bool validate_candidates();

    std::shared_ptr<data::keyframe> get_selected_candidate_keyframe() const;
    graphopt::Sim3 get_Sim3_world_to_current() const;
    std::vector<std::shared_ptr<data::landmark>> get_curr_match_lms_observed_in_cand() const;
    std::vector<std::shared_ptr<data::landmark>> get_curr_assoc_lms_near_cand() const;

    void set_loop_correct_keyframe_id(unsigned int loop_correct_keyfrm_id);
    // Forgets every keyframe and landmark it holds (those of a map being cleared) and the last
    // corrected loop.
    void reset();

    // A candidate keyframe with the keyframes it was found connected to, and for how many
    // consecutive examined keyframes it has been found again.
    struct keyframe_set {
        data::keyframe_set keyfrm_set_;
        std::shared_ptr<data::keyframe> lead_keyfrm_;
        unsigned int continuity_ = 0;
    };

private:
    std::vector<keyframe_set> find_continuously_detected_keyframe_sets(
        const std::vector<keyframe_set>& prev_cont_detected_keyfrm_sets,
        const std::vector<std::shared_ptr<data::keyframe>>& keyfrms_to_search) const;
    data::keyframe_set keyframes_to_exclude() const;
    float compute_min_score_in_covisibilities() const;
    bool select_loop_candidate_via_Sim3();
    // One candidate through every stage; false to try the next, and end_search when the search must stop.
    bool validate_candidate(const std::shared_ptr<data::keyframe>& candidate, bool& end_search);

    data::bow_database* const bow_db_;
    wordtree::Vocabulary* const bow_vocab_;
    const optimize::transform_optimizer transform_optimizer_;
    const optimize::pose_optimizer pose_optimizer_;

    const bool enabled_;
    const unsigned int num_final_matches_threshold_;
    const unsigned int min_continuity_;
    const bool reject_by_graph_distance_;
    const int min_distance_on_graph_;
    const unsigned int num_matches_thr_;
    const unsigned int num_matches_thr_robust_matcher_;
    const unsigned int num_optimized_inliers_thr_;
    const unsigned int top_n_covisibilities_to_search_;

    std::shared_ptr<data::keyframe> cur_keyfrm_;
    std::shared_ptr<data::keyframe> selected_candidate_;
    std::vector<keyframe_set> cont_detected_keyfrm_sets_;
    data::keyframe_set loop_candidates_to_validate_;
    std::vector<std::shared_ptr<data::landmark>> curr_match_lms_observed_in_cand;
    std::vector<std::shared_ptr<data::landmark>> curr_assoc_lms_near_cand;
    Eigen::Matrix4d Sim3_world_to_curr_ = Eigen::Matrix4d::Identity();
    graphopt::Sim3 g2o_Sim3_world_to_curr_;
    unsigned int prev_loop_correct_keyfrm_id_ = 0;
    const bool use_fixed_seed_;
};

} // namespace module
} // namespace vslam
