/*
 * Loop detection runs in two phases over the current keyframe. The first queries the BoW database
 * and keeps candidates whose neighbourhood has been found again over consecutive examined
 * keyframes; the second takes these one at a time through matching, PnP, repeated pose passes and
 * a similarity optimisation until one passes. The phases communicate through members, so
 * set_current_keyframe comes first, then detect_loop_candidates, and validate_candidates is
 * meaningful only after detection returned true. The continuity sets survive from one keyframe to
 * the next, while the match list is rebuilt for every candidate tried.
 */
#include "vslam/module/loop_detector.h"

#include <algorithm>
#include <map>
#include <utility>

#include <spdlog/spdlog.h>

#include "vslam/data/bow_database.h"
#include "vslam/data/bow_vocabulary.h"
#include "vslam/data/graph_node.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/feature/orb_params.h"
#include "vslam/match/bow_tree.h"
#include "vslam/match/projection.h"
#include "vslam/match/robust.h"
#include "vslam/module/landmark_pnp.h"
#include "vslam/util/converter.h"
#include "vslam/util/yaml.h"

namespace vslam {
namespace module {

namespace {

// Counted in keyframe ids: after a loop corrected at keyframe 120, detection starts again at 130.
// As the last corrected id starts at 0, keyframes 0 to 9 are not examined either.
constexpr unsigned int min_keyframe_gap_after_loop = 10;
// cos(0.5 deg): two estimates of one point must lie on nearly the same ray to give a scale.
constexpr float scale_ray_cos_thr = 0.9999619f;

using landmark_list = std::vector<std::shared_ptr<data::landmark>>;

// Rejected entries are nulled, not removed, because a position in the list is the index of a
// keypoint of the current keyframe. Entries beyond the end of the flags stay as they are.
void keep_inliers(landmark_list& lms, const std::vector<bool>& outlier_flags) {
    for (unsigned int idx = 0; idx < lms.size() && idx < outlier_flags.size(); ++idx) {
        if (outlier_flags[idx]) {
            lms[idx] = nullptr;
        }
    }
}

// The result is a set, so its size counts distinct landmarks: a landmark matched to two keypoints
// counts once, and null slots do not count.
data::landmark_set held_landmarks(const landmark_list& lms) {
    data::landmark_set held;
    for (const auto& lm : lms) {
        if (lm) {
            held.insert(lm);
        }
    }
    return held;
}

} // namespace

// Two stages are off at their default of 0: the robust matcher's extra check and the extension of
// candidates by their top covisibilities. The graph distance is read in any case but has an effect
// only when reject_by_graph_distance is on.
loop_detector::loop_detector(data::bow_database* bow_db, wordtree::Vocabulary* bow_vocab, const YAML::Node& yaml_node,
                             const bool fix_scale_in_Sim3_estimation)
    : bow_db_(bow_db),
      bow_vocab_(bow_vocab),
      transform_optimizer_(fix_scale_in_Sim3_estimation, 10),
      pose_optimizer_(4, 10),
      enabled_(util::read_or<bool>(yaml_node, "enabled", true)),
      num_final_matches_threshold_(util::read_or<unsigned int>(yaml_node, "num_final_matches_threshold", 40)),
      min_continuity_(util::read_or<unsigned int>(yaml_node, "min_continuity", 3)),
      reject_by_graph_distance_(util::read_or<bool>(yaml_node, "reject_by_graph_distance", false)),
      min_distance_on_graph_(util::read_or<int>(yaml_node, "min_distance_on_graph", 50)),
      num_matches_thr_(util::read_or<unsigned int>(yaml_node, "num_matches_thr", 20)),
      num_matches_thr_robust_matcher_(util::read_or<unsigned int>(yaml_node, "num_matches_thr_robust_matcher", 0)),
      num_optimized_inliers_thr_(util::read_or<unsigned int>(yaml_node, "num_optimized_inliers_thr", 20)),
      top_n_covisibilities_to_search_(util::read_or<unsigned int>(yaml_node, "top_n_covisibilities_to_search", 0)),
      use_fixed_seed_(util::read_or<bool>(yaml_node, "use_fixed_seed", false)) {
    spdlog::debug("CONSTRUCT: loop_detector");
}

// Detection and validation dereference this pointer without a null test, so it has to be set
// before either, and again after a reset.
void loop_detector::set_current_keyframe(const std::shared_ptr<data::keyframe>& keyfrm) {
    cur_keyfrm_ = keyfrm;
}

bool loop_detector::detect_loop_candidates() {
    bool found = false;
    if (enabled_ && cur_keyfrm_->id_ >= prev_loop_correct_keyfrm_id_ + min_keyframe_gap_after_loop) {
        // The similarity to the least similar covisible neighbour sets the bar for the query: a
        // revisited place should look at least as much like this keyframe as its own neighbours
        // do.
        const float min_score = compute_min_score_in_covisibilities();
        const auto keyfrms_to_reject = keyframes_to_exclude();
        const auto candidates = bow_db_->get_candidate_keyframes(cur_keyfrm_->bow_vector_, min_score, keyfrms_to_reject);
        if (candidates.empty()) {
            // One examined keyframe without candidates breaks every streak. Keyframes skipped by
            // the gap test above do not, since they never reach this point.
            cont_detected_keyfrm_sets_.clear();
        }
        else {
            auto curr_cont_detected_keyfrm_sets =
                find_continuously_detected_keyframe_sets(cont_detected_keyfrm_sets_, candidates);
            loop_candidates_to_validate_.clear();
            for (const auto& entry : curr_cont_detected_keyfrm_sets) {
                // A newly found set starts at continuity 0, so with the default of 3 a place has
                // to be found for four examined keyframes in a row: 0, 1, 2, then 3, which passes.
                if (entry.continuity_ >= min_continuity_) {
                    loop_candidates_to_validate_.insert(entry.lead_keyfrm_);
                }
            }
            // All current sets are carried over, including those still below the threshold; they
            // are the streaks the next keyframe may extend.
            cont_detected_keyfrm_sets_ = std::move(curr_cont_detected_keyfrm_sets);
            if (top_n_covisibilities_to_search_ != 0) {
                // The copy limits the extension to one step. Covisibilities inserted below are not
                // in it, so their own covisibilities are not pulled in as well.
                const auto to_extend = loop_candidates_to_validate_;
                for (const auto& candidate : to_extend) {
                    for (const auto& covis :
                         candidate->graph_->get_top_n_covisibilities(top_n_covisibilities_to_search_)) {
                        // A covisibility of a candidate can lie close to the current keyframe;
                        // without this test it would come back in although the query had excluded
                        // it.
                        if (!keyfrms_to_reject.count(covis)) {
                            loop_candidates_to_validate_.insert(covis);
                        }
                    }
                }
            }
            found = !loop_candidates_to_validate_.empty();
        }
    }
    // Added after the query, and also when detection is disabled or within the gap, so that later
    // keyframes can find this one.
    bow_db_->add_keyframe(cur_keyfrm_);
    return found;
}

// Takes the minimum over the covisible neighbours that are not about to be erased: scores of 0.8,
// 0.35 and 0.5 give 0.35. With no usable neighbour the result stays 1.0.
float loop_detector::compute_min_score_in_covisibilities() const {
    float min_score = 1.0f;
    for (const auto& covis : cur_keyfrm_->graph_->get_covisibilities()) {
        if (covis->will_be_erased()) {
            continue;
        }
        min_score = std::min(min_score, data::compute_bow_score(cur_keyfrm_->bow_vector_, covis->bow_vector_));
    }
    return min_score;
}

// Neighbours of the current keyframe look alike without being a loop. By default the directly
// connected keyframes are left out; with reject_by_graph_distance_ the exclusion follows spanning
// tree and loop edges instead. The current keyframe is in the set either way.
data::keyframe_set loop_detector::keyframes_to_exclude() const {
    data::keyframe_set excluded{cur_keyfrm_};
    if (!reject_by_graph_distance_) {
        const auto connected = cur_keyfrm_->graph_->get_connected_keyframes();
        excluded.insert(connected.begin(), connected.end());
        return excluded;
    }
    std::vector<std::pair<std::shared_ptr<data::keyframe>, int>> stack{{cur_keyfrm_, 0}};
    while (!stack.empty()) {
        const std::shared_ptr<data::keyframe> keyfrm = stack.back().first;
        const int distance = stack.back().second;
        stack.pop_back();
        // Keyframes reached at min_distance_on_graph_ - 1 steps are excluded but not expanded.
        // With a distance of 3, those reached in one or two steps are excluded and the walk goes
        // no further.
        if (distance + 1 >= min_distance_on_graph_) {
            continue;
        }
        const auto visit = [&](const std::shared_ptr<data::keyframe>& next) {
            // The insertion doubles as the visited test, which ends the walk although loop edges
            // form cycles. The null test covers a keyframe without a spanning parent.
            if (next && excluded.insert(next).second) {
                stack.emplace_back(next, distance + 1);
            }
        };
        visit(keyfrm->graph_->get_spanning_parent());
        for (const auto& next : keyfrm->graph_->get_loop_edges()) {
            visit(next);
        }
        for (const auto& next : keyfrm->graph_->get_spanning_children()) {
            visit(next);
        }
    }
    return excluded;
}

// Links the candidates of this keyframe to those of the previous one. A candidate connected to a
// member of a previous set continues that set's streak; if it continues none, it starts its own. A
// candidate that touches two previous sets yields two entries, each with its own count.
std::vector<loop_detector::keyframe_set> loop_detector::find_continuously_detected_keyframe_sets(
    const std::vector<keyframe_set>& prev_cont_detected_keyfrm_sets,
    const std::vector<std::shared_ptr<data::keyframe>>& keyfrms_to_search) const {
    // Keyed by the contents of the set, so previous entries with equal sets share one flag and are
    // extended once between them.
    std::map<data::keyframe_set, bool> already_extended;
    for (const auto& prev : prev_cont_detected_keyfrm_sets) {
        already_extended.emplace(prev.keyfrm_set_, false);
    }
    std::vector<keyframe_set> curr_sets;
    for (const auto& candidate : keyfrms_to_search) {
        const auto connected = candidate->graph_->get_connected_keyframes();
        bool extended = false;
        for (const auto& prev : prev_cont_detected_keyfrm_sets) {
            bool& prev_extended = already_extended.at(prev.keyfrm_set_);
            if (prev_extended) {
                continue;
            }
            const bool shares = std::any_of(prev.keyfrm_set_.begin(), prev.keyfrm_set_.end(),
                                            [&](const auto& k) { return connected.count(k) != 0; });
            if (shares) {
                // The candidate's own connections replace the previous set, so a streak can move
                // along the map as the camera does. A previous continuity of 2 becomes 3 here.
                curr_sets.push_back({connected, candidate, prev.continuity_ + 1});
                prev_extended = true;
                extended = true;
            }
        }
        if (!extended) {
            curr_sets.push_back({connected, candidate, 0});
        }
    }
    return curr_sets;
}

// Candidates are protected from erasure while they are examined, and every way out has to lift
// that again. On success the selected candidate alone keeps its protection, because the caller
// goes on to use it; a new early return must release the candidates too.
bool loop_detector::validate_candidates() {
    for (const auto& candidate : loop_candidates_to_validate_) {
        candidate->set_not_to_be_erased();
    }
    const bool found = select_loop_candidate_via_Sim3();
    Sim3_world_to_curr_ = util::sim3_to_matrix(g2o_Sim3_world_to_curr_);
    if (!found) {
        for (const auto& candidate : loop_candidates_to_validate_) {
            candidate->set_to_be_erased();
        }
        return false;
    }
    spdlog::debug("detect loop candidate via Sim3 estimation: keyframe {} - keyframe {}", selected_candidate_->id_,
                  cur_keyfrm_->id_);

    // Gathers the landmarks seen around the selected candidate, not just in it, to give the final
    // projection more to match. Neighbouring keyframes share many landmarks, hence the seen set
    // that lets each one in once.
    curr_assoc_lms_near_cand.clear();
    std::unordered_set<std::shared_ptr<data::landmark>> seen;
    auto keyfrms_near_cand = selected_candidate_->graph_->get_covisibilities();
    keyfrms_near_cand.push_back(selected_candidate_);
    for (const auto& keyfrm : keyfrms_near_cand) {
        for (const auto& lm : keyfrm->get_landmarks()) {
            if (lm && !lm->will_be_erased() && seen.insert(lm).second) {
                curr_assoc_lms_near_cand.push_back(lm);
            }
        }
    }

    const match::projection projection_matcher(0.75f, true);
    projection_matcher.match_by_Sim3_transform(cur_keyfrm_, Sim3_world_to_curr_, curr_assoc_lms_near_cand,
                                               curr_match_lms_observed_in_cand, 10.0f);
    // The list has one slot per keypoint with null for no match, so its size says nothing about
    // the number of matches; the non-null slots are counted.
    const auto num_final_matches = static_cast<unsigned int>(
        std::count_if(curr_match_lms_observed_in_cand.begin(), curr_match_lms_observed_in_cand.end(),
                      [](const auto& lm) { return static_cast<bool>(lm); }));
    spdlog::debug("acquired {} matches after projection-match", num_final_matches);

    if (num_final_matches >= num_final_matches_threshold_) {
        for (const auto& candidate : loop_candidates_to_validate_) {
            if (candidate->id_ != selected_candidate_->id_) {
                candidate->set_to_be_erased();
            }
        }
        return true;
    }
    spdlog::debug("destruct loop candidate because enough matches not acquired (< {})", num_final_matches_threshold_);
    for (const auto& candidate : loop_candidates_to_validate_) {
        candidate->set_to_be_erased();
    }
    return false;
}

// Stops at the first candidate that passes, without comparing it to the rest. The two kinds of
// failure differ: a plain false moves on to the next candidate, while end_search gives up on this
// keyframe.
bool loop_detector::select_loop_candidate_via_Sim3() {
    for (const auto& candidate : loop_candidates_to_validate_) {
        if (candidate->will_be_erased()) {
            continue;
        }
        bool end_search = false;
        if (validate_candidate(candidate, end_search)) {
            return true;
        }
        if (end_search) {
            return false;
        }
    }
    return false;
}

// Each stage works on the list left by the one before, and the required support rises from 10
// inliers after the first pose pass to 25 and then 40. The selected candidate and its similarity
// are written at the very end, so a rejected candidate leaves both untouched.
bool loop_detector::validate_candidate(const std::shared_ptr<data::keyframe>& candidate, bool& end_search) {
    const match::bow_tree bow_matcher(0.75f, false);
    const match::robust robust_matcher(0.75f, false);
    const match::projection projection_matcher(0.75f, false);
    // An alias of the member, not a local list: slot i belongs to keypoint i of the current
    // keyframe and holds a landmark from the candidate's side. After success it is what
    // validate_candidates refines further.
    auto& matched = curr_match_lms_observed_in_cand;

    matched.clear();
    const unsigned int num_matches = bow_matcher.match_keyframes(cur_keyfrm_, candidate, matched);
    if (num_matches < num_matches_thr_) {
        return false;
    }
    spdlog::debug("Checking if the loop candidate is appropriate: keyframe {} - keyframe {} (num_matches: {})",
                  candidate->id_, cur_keyfrm_->id_, num_matches);
    if (num_matches_thr_robust_matcher_ != 0) {
        const unsigned int num_brute_force = robust_matcher.match_keyframes(cur_keyfrm_, candidate, matched, false);
        spdlog::debug("num_matches_brute_force: {}", num_brute_force);
        if (num_brute_force < num_matches_thr_robust_matcher_) {
            return false;
        }
    }

    // PnP over the current keyframe's bearings and the candidate side's landmarks.
    const auto& keypts = cur_keyfrm_->frm_keypts_;
    const auto pnp = solve_landmark_pnp(keypts, matched, cur_keyfrm_->orb_params_->level_scales_, use_fixed_seed_);
    if (!pnp.is_valid) {
        spdlog::debug("solution is not valid.");
        return false;
    }
    // Built at full length with null for everything PnP did not support, so that the slots still
    // line up with the keypoints passed to the pose optimiser.
    landmark_list inliers(matched.size());
    for (const auto idx : pnp.inlier_indices) {
        inliers[idx] = matched[idx];
    }
    matched = std::move(inliers);

    // Pose pass 1.
    graphopt::SE3Quat pose;
    std::vector<bool> outlier_flags;
    unsigned int num_inliers = pose_optimizer_.optimize_impl(
        pnp.pose_cw, keypts, cur_keyfrm_->orb_params_,
        cur_keyfrm_->camera_, matched, pose, outlier_flags);
    if (num_inliers < 10) {
        spdlog::debug("1. Number of inliers ({}) < threshold ({})", num_inliers, 10);
        return false;
    }
    keep_inliers(matched, outlier_flags);

    // Projection pass 1 and pose pass 2.
    const auto already_found = held_landmarks(matched);
    const unsigned int num_new_1 =
        projection_matcher.match_frame_and_keyframe(util::se3_to_matrix(pose), cur_keyfrm_->camera_, keypts,
                                                    cur_keyfrm_->orb_params_, matched, candidate, already_found, 10.0f,
                                                    100);
    // Landmarks kept from the first pass plus new matches: 18 held and 9 new give 27 and go on,
    // while 15 and 9 give 24 and reject the candidate.
    const auto num_after_1 = static_cast<unsigned int>(already_found.size()) + num_new_1;
    if (num_after_1 < 25) {
        spdlog::debug("2. Number of matches ({}) < threshold ({})", num_after_1, 25);
        return false;
    }
    num_inliers = pose_optimizer_.optimize_impl(util::se3_to_matrix(pose), keypts, cur_keyfrm_->orb_params_,
                                                cur_keyfrm_->camera_, matched, pose, outlier_flags);
    if (num_inliers < 25) {
        spdlog::debug("2. Number of inliers ({}) < threshold ({})", num_inliers, 25);
        return false;
    }

    // Projection pass 2 and pose pass 3: failing here ends the whole search.
    const auto found_before_2 = held_landmarks(matched);
    const unsigned int num_new_2 =
        projection_matcher.match_frame_and_keyframe(util::se3_to_matrix(pose), cur_keyfrm_->camera_, keypts,
                                                    cur_keyfrm_->orb_params_, matched, candidate, found_before_2, 3.0f,
                                                    64);
    // The sum takes the inliers of the second pass, not every landmark held in the list: 30
    // inliers and 9 new matches make 39, one too few.
    if (num_new_2 + num_inliers < 40) {
        spdlog::debug("3. Number of matches ({}) < threshold ({})", num_new_2 + num_inliers, 40);
        end_search = true;
        return false;
    }
    num_inliers = pose_optimizer_.optimize_impl(util::se3_to_matrix(pose), keypts, cur_keyfrm_->orb_params_,
                                                cur_keyfrm_->camera_, matched, pose, outlier_flags);
    if (num_inliers < 40) {
        spdlog::debug("3. Number of inliers ({}) < threshold ({})", num_inliers, 40);
        end_search = true;
        return false;
    }
    // Outliers have to go before the scale step, which would otherwise take distance ratios from
    // wrong matches.
    keep_inliers(matched, outlier_flags);

    // Scale: the distances of points seen along the same ray in both estimates.
    const Eigen::Matrix4d pose_3 = util::se3_to_matrix(pose);
    const Eigen::Matrix3d rot_3 = pose_3.block<3, 3>(0, 0);
    const Eigen::Vector3d trans_3 = pose_3.block<3, 1>(0, 3);
    const Eigen::Matrix3d rot_k = cur_keyfrm_->get_rotation();
    const Eigen::Vector3d trans_k = cur_keyfrm_->get_translation();
    const auto own_lms = cur_keyfrm_->get_landmarks();
    std::vector<float> scale_refs;
    for (unsigned int idx = 0; idx < own_lms.size() && idx < matched.size(); ++idx) {
        const auto& x = matched[idx];
        const auto& y = own_lms[idx];
        if (!x || !y || x->will_be_erased() || y->will_be_erased()) {
            continue;
        }
        // Both points belong to the same keypoint and are expressed in the current camera: u is
        // the candidate side's landmark under the new pose, v the keyframe's own landmark under
        // its stored pose. With u at distance 4 and v at 2, the scale reference is 0.5.
        const Eigen::Vector3d u = rot_3 * x->get_pos_in_world() + trans_3;
        const Eigen::Vector3d v = rot_k * y->get_pos_in_world() + trans_k;
        const auto u_norm = static_cast<float>(u.norm());
        const auto v_norm = static_cast<float>(v.norm());
        // The left side is the cosine of the angle between the two rays. If a point falls on the
        // camera centre the quotient is NaN, the comparison is false and the pair is skipped.
        if (static_cast<float>(u.dot(v)) / (u_norm * v_norm) > scale_ray_cos_thr) {
            scale_refs.push_back(v_norm / u_norm);
        }
    }
    if (scale_refs.empty()) {
        spdlog::debug("not enough scale references {}", scale_refs.size());
        return false;
    }
    std::sort(scale_refs.begin(), scale_refs.end());
    // The median keeps a few wrong pairs from pulling the scale. For an even count it is the lower
    // of the middle two: four values give index 1, five give index 2.
    const double scale = scale_refs[(scale_refs.size() - 1) / 2];
    const Eigen::Matrix3d rot_c = candidate->get_rotation();
    const Eigen::Vector3d trans_c = candidate->get_translation();
    // Relative pose from candidate camera to current camera, found by eliminating the world point:
    // with x_c = rot_c * x_w + trans_c, substituting x_w into rot_3 * x_w + trans_3 gives this
    // rotation and translation.
    const Eigen::Matrix3d rot_kc = rot_3 * rot_c.transpose();
    const Eigen::Vector3d trans_kc = trans_3 - rot_kc * trans_c;

    projection_matcher.match_keyframes_by_Sim3(cur_keyfrm_, candidate, matched, static_cast<float>(scale), rot_kc,
                                               trans_kc, 7.5f);
    graphopt::Sim3 Sim3_kc(rot_kc, trans_kc, scale);
    const unsigned int num_optimized_inliers =
        transform_optimizer_.optimize(cur_keyfrm_, candidate, matched, Sim3_kc, 10.0f);
    if (num_optimized_inliers < num_optimized_inliers_thr_) {
        return false;
    }
    spdlog::debug("found loop candidate via nonlinear Sim3 optimization: keyframe {} - keyframe {} "
                  "(num_optimized_inliers: {})",
                  candidate->id_, cur_keyfrm_->id_, num_optimized_inliers);
    selected_candidate_ = candidate;
    // Read right to left: world to candidate with the candidate's stored pose at scale 1, then
    // candidate to current with the optimised similarity. Any scale difference is thus carried by
    // the current keyframe's side.
    g2o_Sim3_world_to_curr_ = Sim3_kc * graphopt::Sim3(rot_c, trans_c, 1.0);
    return true;
}

std::shared_ptr<data::keyframe> loop_detector::get_selected_candidate_keyframe() const {
    return selected_candidate_;
}

// Belongs to the current keyframe only after validate_candidates returned true; after a failure it
// can still be the value of an earlier loop.
graphopt::Sim3 loop_detector::get_Sim3_world_to_current() const {
    return g2o_Sim3_world_to_curr_;
}

// A copy indexed by the current keyframe's keypoints, with null where nothing matched, so callers
// must test each entry.
std::vector<std::shared_ptr<data::landmark>> loop_detector::get_curr_match_lms_observed_in_cand() const {
    return curr_match_lms_observed_in_cand;
}

// Unlike the match list, this one has no null entries and no duplicates, and its order has no
// relation to keypoints.
std::vector<std::shared_ptr<data::landmark>> loop_detector::get_curr_assoc_lms_near_cand() const {
    return curr_assoc_lms_near_cand;
}

void loop_detector::set_loop_correct_keyframe_id(const unsigned int loop_correct_keyfrm_id) {
    prev_loop_correct_keyfrm_id_ = loop_correct_keyfrm_id;
}

void loop_detector::reset() {
    cur_keyfrm_.reset();
    selected_candidate_.reset();
    cont_detected_keyfrm_sets_.clear();
    loop_candidates_to_validate_.clear();
    curr_match_lms_observed_in_cand.clear();
    curr_assoc_lms_near_cand.clear();
    // Ids are compared against this value, so one kept from the old map would hold back detection
    // in a new map whose ids start low again.
    prev_loop_correct_keyfrm_id_ = 0;
}

} // namespace module
} // namespace vslam
