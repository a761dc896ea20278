#pragma once

#include <memory>
#include <set>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "vslam/data/id_order.h"
#include "vslam/match/bow_tree.h"
#include "vslam/match/projection.h"
#include "vslam/optimize/pose_optimizer.h"

namespace vslam {
namespace data {
class bow_database;
class frame;
class keyframe;
class landmark;
} // namespace data
namespace module {

// Finds the pose of a lost frame against the keyframes that share visual words with it:
// BoW matching, PnP in RANSAC, pose optimisation and projection passes with the candidate and
// its local map.
class relocalizer {
public:
    explicit relocalizer(const YAML::Node& yaml_node);
    virtual ~relocalizer();

    // The frame must hold its BoW vectors. True when a candidate gave the frame a pose; when all
    // candidates fail the pose is marked invalid; without candidates the frame is left alone.
    bool relocalize(data::bow_database* bow_db, data::frame& curr_frm);

    bool reloc_by_candidate(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& candidate_keyfrm);

private:
    bool relocalize_by_pnp_solver(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& candidate_keyfrm,
                                  std::vector<unsigned int>& inlier_indices,
                                  std::vector<std::shared_ptr<data::landmark>>& matched_landmarks) const;
    bool refine_pose(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& candidate_keyfrm,
                     const data::landmark_set& already_found_landmarks) const;
    bool refine_pose_by_local_map(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& candidate_keyfrm) const;
    // Optimises the frame's pose, sets it and returns the valid observations with the outlier flags.
    unsigned int optimize_pose(data::frame& curr_frm, std::vector<bool>& outlier_flags) const;

    const unsigned int min_num_bow_matches_;
    const unsigned int min_num_valid_obs_;
    const match::bow_tree bow_matcher_;
    const match::projection proj_matcher_;
    const optimize::pose_optimizer pose_optimizer_;
    const bool use_fixed_seed_;
};

} // namespace module
} // namespace vslam
