/*
 * Matches landmarks to keypoints by projecting each landmark into a target image, gathering the
 * keypoints near the projection and taking the one with the smallest descriptor distance. The
 * matchers that fill a frame from local landmarks or from the last frame collect candidates in
 * parallel, then assign them serially. The others go landmark by landmark and write into a
 * landmark vector indexed by keypoint. The matcher between two keyframes searches in both
 * directions and keeps the pairs that agree.
 */
#include "vslam/match/projection.h"

#include <cmath>

#include <opencv2/core/utility.hpp>

#include "vslam/camera/base.h"
#include "vslam/data/frame.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/keypoint_grid.h"
#include "vslam/data/landmark.h"
#include "vslam/feature/orb_params.h"
#include "vslam/match/candidate.h"
#include "vslam/match/hamming.h"

namespace vslam {
namespace match {

namespace {

// Both limits are inclusive and count differing bits out of 256. The low one serves matching given
// landmarks by a similarity transform; the matcher of a frame against a keyframe takes its limit
// from the caller instead.
constexpr unsigned int hamming_dist_thr_low = 50;
constexpr unsigned int hamming_dist_thr_high = 100;

// Widens the landmark's valid range by 1.3 at both ends (0.769... is 1/1.3): limits of 2 and 10
// accept about 1.54 to 13.
bool within_distance_range(const data::landmark& lm, double dist) {
    return !(dist < lm.get_min_valid_distance() * 0.7692307692307692 || dist > lm.get_max_valid_distance() * 1.3);
}

// Smallest distance among the accepted candidates; the first of equals wins.
template <typename Filter>
std::pair<unsigned int, int> closest(const cv::Mat& lm_desc, const cv::Mat& descs, const std::vector<unsigned int>& indices,
                                     Filter keep) {
    // With this start and the strict comparison, a distance of 256 is never chosen. If no
    // candidate is accepted the result is {256, -1}, so callers must test the index before using
    // it as a subscript.
    unsigned int best = 256;
    int best_idx = -1;
    for (const unsigned int idx : indices) {
        if (!keep(idx)) {
            continue;
        }
        const unsigned int d = hamming_distance(lm_desc, descs.row(static_cast<int>(idx)));
        if (d < best) {
            best = d;
            best_idx = static_cast<int>(idx);
        }
    }
    return {best, best_idx};
}

} // namespace

// The three maps are keyed by landmark id. A landmark absent from lm_to_reproj is skipped; one
// that is present must also be in lm_to_scale, and in lm_to_x_right once a nearby keypoint has a
// right coordinate, because at() throws otherwise.
unsigned int projection::match_frame_and_landmarks(data::frame& frm,
                                                   const std::vector<std::shared_ptr<data::landmark>>& local_landmarks,
                                                   const std::unordered_map<unsigned int, Eigen::Vector2d>& lm_to_reproj,
                                                   const std::unordered_map<unsigned int, float>& lm_to_x_right,
                                                   const std::unordered_map<unsigned int, int>& lm_to_scale,
                                                   float margin) const {
    const auto& keypts = frm.keypts_;
    // The candidates of every landmark are found at once; the landmarks then take their keypoints
    // in order, each skipping the keypoints an earlier one took.
    candidate_lists candidates(local_landmarks.size());
    // Each index writes only its own preallocated slot, so the threads need no lock on candidates.
    // The frame's landmarks are left to the serial pass, which changes them.
    cv::parallel_for_(cv::Range(0, static_cast<int>(local_landmarks.size())), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const auto& lm = local_landmarks[static_cast<std::size_t>(i)];
            const auto reproj = lm_to_reproj.find(lm->id_);
            if (reproj == lm_to_reproj.end() || lm->will_be_erased()) {
                continue;
            }
            const int level = lm_to_scale.at(lm->id_);
            // The radius grows with the predicted level: a margin of 5 at a level scale of 1.44
            // gives 7.2 pixels.
            const float r = margin * frm.orb_params_->level_scales_.at(static_cast<unsigned int>(level));
            const auto indices = frm.get_keypoints_in_area(static_cast<float>(reproj->second(0)),
                                                           static_cast<float>(reproj->second(1)), r, level - 1, level);
            if (indices.empty()) {
                continue;
            }
            const cv::Mat lm_desc = lm->get_descriptor();
            auto& found = candidates[static_cast<std::size_t>(i)];
            for (const unsigned int idx : indices) {
                if (!keypts.x_rights.empty() && keypts.x_rights.at(idx) > 0 &&
                    std::abs(lm_to_x_right.at(lm->id_) - keypts.x_rights.at(idx)) > r) {
                    continue;
                }
                found.push_back({idx, hamming_distance(lm_desc.ptr<std::uint8_t>(),
                                                       keypts.descs.ptr<std::uint8_t>(static_cast<int>(idx)))});
            }
        }
    });

    unsigned int num_matches = 0;
    for (std::size_t i = 0; i < local_landmarks.size(); ++i) {
        unsigned int best = 256, second = 256;
        int best_level = -1, second_level = -1, best_idx = -1;
        for (const candidate& c : candidates[i]) {
            // Looked up here and not in the parallel pass, so that matches made earlier in this
            // loop count. A keypoint is closed only if its landmark has an observation; a landmark
            // without one leaves it open.
            const auto& existing = frm.get_landmark(c.idx);
            if (existing && existing->has_observation()) {
                continue;
            }
            // The former best moves down to second place together with its level. An equal
            // distance does not displace the best but can become the second.
            if (c.dist < best) {
                second = best;
                second_level = best_level;
                best = c.dist;
                best_level = keypts.undist_keypts.at(c.idx).octave;
                best_idx = static_cast<int>(c.idx);
            } else if (c.dist < second) {
                second = c.dist;
                second_level = keypts.undist_keypts.at(c.idx).octave;
            }
        }
        if (best_idx < 0 || best > hamming_dist_thr_high) {
            continue;
        }
        // The ratio test applies only when both come from the same octave. With a ratio of 0.8, 45
        // against 50 is rejected (45 > 40) while 35 passes. With a single open candidate
        // second_level stays -1 and the test does not apply.
        if (best_level == second_level && static_cast<float>(best) > lowe_ratio_ * static_cast<float>(second)) {
            continue;
        }
        frm.add_landmark(local_landmarks[i], static_cast<unsigned int>(best_idx));
        ++num_matches;
    }
    return num_matches;
}

// The octave and angle of the last frame's keypoint guide the search, in place of a scale level
// predicted from distance. There is no ratio test: the nearest open keypoint within the high limit
// wins. The pose of curr_frm must be set beforehand, since the projections start from it.
unsigned int projection::match_current_and_last_frames(data::frame& curr_frm, const data::frame& last_frm,
                                                       float margin) const {
    const Eigen::Matrix4d curr_pose = curr_frm.get_pose_cw();
    const Eigen::Matrix3d rot_cw = curr_pose.block<3, 3>(0, 0);
    const Eigen::Vector3d trans_cw = curr_pose.block<3, 1>(0, 3);
    const Eigen::Vector3d centre = -rot_cw.transpose() * trans_cw;
    const Eigen::Matrix4d last_pose = last_frm.get_pose_cw();
    // The current camera centre in the last camera's coordinates; its z is the motion along the
    // last viewing direction. With a baseline of 0.1, a z of 0.3 counts as forward, -0.3 as
    // backward and 0.05 as neither. A monocular setup counts as neither.
    const Eigen::Vector3d trans_lc = last_pose.block<3, 3>(0, 0) * centre + last_pose.block<3, 1>(0, 3);
    const bool monocular = curr_frm.camera_->setup_type_ == camera::setup_type_t::Monocular;
    const double baseline = curr_frm.camera_->true_baseline_;
    const bool forward = !monocular && trans_lc(2) > baseline;
    const bool backward = !monocular && -trans_lc(2) > baseline;
    const auto& keypts = curr_frm.keypts_;
    const auto num_levels = static_cast<int>(curr_frm.orb_params_->num_levels_);

    // The candidates of every landmark of the last frame are found at once; the landmarks then
    // take their keypoints in order, each skipping the keypoints an earlier one took.
    const unsigned int num_last = last_frm.keypts_.n_keypts;
    // Keeps the pointers that the parallel pass checked. A slot is filled whenever its candidate
    // list has entries, so the serial pass adds no null landmark.
    std::vector<std::shared_ptr<data::landmark>> last_lms(num_last);
    candidate_lists candidates(num_last);
    cv::parallel_for_(cv::Range(0, static_cast<int>(num_last)), [&](const cv::Range& range) {
        for (int k = range.start; k < range.end; ++k) {
            const auto i = static_cast<unsigned int>(k);
            auto lm = last_frm.get_landmark(i);
            if (!lm || lm->will_be_erased()) {
                continue;
            }
            Eigen::Vector2d reproj;
            float x_right;
            if (!curr_frm.camera_->reproject_to_image(rot_cw, trans_cw, lm->get_pos_in_world(), reproj, x_right)) {
                continue;
            }
            const cv::KeyPoint& last_keypt = last_frm.keypts_.undist_keypts.at(i);
            const int octave = last_keypt.octave;
            const float r = margin * curr_frm.orb_params_->level_scales_.at(static_cast<unsigned int>(octave));
            // Moving forward makes a landmark look larger, so it is sought at its old octave or
            // above; after moving backward, at that octave or below. Octave 3 of 8 levels gives 3
            // to 7 forward, 0 to 3 backward and 2 to 4 otherwise.
            const int min_level = forward ? octave : (backward ? 0 : octave - 1);
            const int max_level = forward ? num_levels - 1 : (backward ? octave : octave + 1);
            const auto indices = curr_frm.get_keypoints_in_area(static_cast<float>(reproj(0)),
                                                                static_cast<float>(reproj(1)), r, min_level, max_level);
            if (indices.empty()) {
                continue;
            }
            const cv::Mat lm_desc = lm->get_descriptor();
            auto& found = candidates[i];
            for (const unsigned int idx : indices) {
                if (!keypts.x_rights.empty() && keypts.x_rights.at(idx) > 0 &&
                    std::abs(x_right - keypts.x_rights.at(idx)) > r) {
                    continue;
                }
                if (!orientations_agree(last_keypt.angle, keypts.undist_keypts.at(idx).angle)) {
                    continue;
                }
                found.push_back({idx, hamming_distance(lm_desc.ptr<std::uint8_t>(),
                                                       keypts.descs.ptr<std::uint8_t>(static_cast<int>(idx)))});
            }
            last_lms[i] = std::move(lm);
        }
    });

    unsigned int num_matches = 0;
    for (unsigned int i = 0; i < num_last; ++i) {
        unsigned int best = 256;
        int best_idx = -1;
        for (const candidate& c : candidates[i]) {
            const auto& existing = curr_frm.get_landmark(c.idx);
            if (existing && existing->has_observation()) {
                continue;
            }
            if (c.dist < best) {
                best = c.dist;
                best_idx = static_cast<int>(c.idx);
            }
        }
        if (best_idx >= 0 && best <= hamming_dist_thr_high) {
            curr_frm.add_landmark(last_lms[i], static_cast<unsigned int>(best_idx));
            ++num_matches;
        }
    }
    return num_matches;
}

// Works on a copy of the frame's landmark vector, so the matches reach the frame only through
// set_landmarks at the end.
unsigned int projection::match_frame_and_keyframe(data::frame& curr_frm, const std::shared_ptr<data::keyframe>& keyfrm,
                                                  const data::landmark_set& already_matched_lms,
                                                  float margin, unsigned int hamm_dist_thr) const {
    auto landmarks = curr_frm.get_landmarks();
    const unsigned int num = match_frame_and_keyframe(curr_frm.get_pose_cw(), curr_frm.camera_, curr_frm.keypts_,
                                                      curr_frm.orb_params_, landmarks, keyfrm, already_matched_lms,
                                                      margin, hamm_dist_thr);
    curr_frm.set_landmarks(landmarks);
    return num;
}

// Writes the matches into frm_landmarks, which needs one entry per keypoint because the filter
// reads it with at(). Each landmark is searched and assigned before the next one starts, so no
// candidate lists are needed.
unsigned int projection::match_frame_and_keyframe(const Eigen::Matrix4d& cam_pose_cw, const camera::base* camera,
                                                  const data::frame_keypoints& frm_keypts,
                                                  const feature::orb_params* orb_params,
                                                  std::vector<std::shared_ptr<data::landmark>>& frm_landmarks,
                                                  const std::shared_ptr<data::keyframe>& keyfrm,
                                                  const data::landmark_set& already_matched_lms,
                                                  float margin, unsigned int hamm_dist_thr) const {
    unsigned int num_matches = 0;
    const Eigen::Matrix3d rot_cw = cam_pose_cw.block<3, 3>(0, 0);
    const Eigen::Vector3d trans_cw = cam_pose_cw.block<3, 1>(0, 3);
    const Eigen::Vector3d centre = -rot_cw.transpose() * trans_cw;
    const auto keyfrm_lms = keyfrm->get_landmarks();
    for (unsigned int i = 0; i < keyfrm_lms.size(); ++i) {
        const auto& lm = keyfrm_lms[i];
        if (!lm || lm->will_be_erased() || already_matched_lms.count(lm)) {
            continue;
        }
        const Eigen::Vector3d pos_w = lm->get_pos_in_world();
        Eigen::Vector2d reproj;
        float x_right;
        if (!camera->reproject_to_image(rot_cw, trans_cw, pos_w, reproj, x_right)) {
            continue;
        }
        const double dist = (pos_w - centre).norm();
        if (!within_distance_range(*lm, dist)) {
            continue;
        }
        // The level follows from the distance to this camera, not from the keyframe's keypoint,
        // since the two views may differ in distance. A level of 3 accepts octaves 2 to 4.
        const auto level = static_cast<int>(lm->predict_scale_level(
            static_cast<float>(dist), static_cast<float>(orb_params->num_levels_), orb_params->log_scale_));
        const float r = margin * orb_params->level_scales_.at(static_cast<unsigned int>(level));
        const auto indices = data::find_keypoints_in_area(camera, frm_keypts, static_cast<float>(reproj(0)),
                                                          static_cast<float>(reproj(1)), r, level - 1, level + 1);
        if (indices.empty()) {
            continue;
        }
        // Landmark slots and keypoints of the keyframe share the index i, so this is the angle at
        // which the keyframe saw the landmark.
        const float source_angle = keyfrm->frm_keypts_.undist_keypts.at(i).angle;
        const auto found = closest(lm->get_descriptor(), frm_keypts.descs, indices, [&](unsigned int idx) {
            // Here a landmark in the slot closes the keypoint with or without observations,
            // including one written earlier in this loop.
            return !frm_landmarks.at(idx) && orientations_agree(source_angle, frm_keypts.undist_keypts.at(idx).angle);
        });
        if (found.second >= 0 && found.first <= hamm_dist_thr) {
            frm_landmarks[found.second] = lm;
            ++num_matches;
        }
    }
    return num_matches;
}

// matched_lms_in_keyfrm is input and output: filled slots are kept, empty ones may be filled, and
// it needs one entry per keypoint. The return value counts only the new matches.
unsigned int projection::match_by_Sim3_transform(const std::shared_ptr<data::keyframe>& keyfrm,
                                                 const Eigen::Matrix4d& Sim3_cw,
                                                 const std::vector<std::shared_ptr<data::landmark>>& landmarks,
                                                 std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_keyfrm,
                                                 float margin) const {
    unsigned int num_matches = 0;
    // A rotation row has length 1, so the first row of the scaled rotation has the scale as its
    // length: (0, 2, 0) gives s = 2. Dividing the translation by s too scales all camera
    // coordinates equally, which leaves the projection unchanged and puts distances in world
    // units.
    const double s = Sim3_cw.block<1, 3>(0, 0).norm();
    const Eigen::Matrix3d rot_cw = Sim3_cw.block<3, 3>(0, 0) / s;
    const Eigen::Vector3d trans_cw = Sim3_cw.block<3, 1>(0, 3) / s;
    const Eigen::Vector3d centre = -rot_cw.transpose() * trans_cw;
    const data::landmark_set already(matched_lms_in_keyfrm.begin(), matched_lms_in_keyfrm.end());
    const auto* orb = keyfrm->orb_params_;
    for (const auto& lm : landmarks) {
        if (!lm || lm->will_be_erased() || already.count(lm)) {
            continue;
        }
        const Eigen::Vector3d pos_w = lm->get_pos_in_world();
        Eigen::Vector2d reproj;
        float x_right;
        if (!keyfrm->camera_->reproject_to_image(rot_cw, trans_cw, pos_w, reproj, x_right)) {
            continue;
        }
        const Eigen::Vector3d ray = pos_w - centre;
        const double dist = ray.norm();
        // With a unit mean normal the product is dist times the cosine of the angle between them,
        // so views more than 60 degrees off are rejected: at distance 4, a product of 1.5 fails
        // and 3 passes.
        if (!within_distance_range(*lm, dist) || ray.dot(lm->get_obs_mean_normal()) < 0.5 * dist) {
            continue;
        }
        const auto level = static_cast<int>(
            lm->predict_scale_level(static_cast<float>(dist), static_cast<float>(orb->num_levels_), orb->log_scale_));
        const float r = margin * orb->level_scales_.at(static_cast<unsigned int>(level));
        const auto indices = keyfrm->get_keypoints_in_cell(static_cast<float>(reproj(0)), static_cast<float>(reproj(1)), r);
        if (indices.empty()) {
            continue;
        }
        // The cell search was given no level range, so the filter limits the octaves: a level of 3
        // accepts 2 and 3.
        const auto found = closest(lm->get_descriptor(), keyfrm->frm_keypts_.descs, indices, [&](unsigned int idx) {
            const int octave = keyfrm->frm_keypts_.undist_keypts.at(idx).octave;
            return !matched_lms_in_keyfrm.at(idx) && level - 1 <= octave && octave <= level;
        });
        if (found.second >= 0 && found.first <= hamming_dist_thr_low) {
            matched_lms_in_keyfrm[found.second] = lm;
            ++num_matches;
        }
    }
    return num_matches;
}

// The transform maps camera 2 to camera 1: x1 = s_12 * rot_12 * x2 + trans_12. Entries already in
// matched_lms_in_keyfrm_1 serve as known pairs, and it needs at least one entry per landmark slot
// of keyframe 1. The return value counts only the pairs added here.
unsigned int projection::match_keyframes_by_Sim3(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                                 const std::shared_ptr<data::keyframe>& keyfrm_2,
                                                 std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_keyfrm_1,
                                                 float s_12, const Eigen::Matrix3d& rot_12,
                                                 const Eigen::Vector3d& trans_12, float margin) const {
    const Eigen::Matrix3d rot_1w = keyfrm_1->get_rotation();
    const Eigen::Vector3d trans_1w = keyfrm_1->get_translation();
    const Eigen::Matrix3d rot_2w = keyfrm_2->get_rotation();
    const Eigen::Vector3d trans_2w = keyfrm_2->get_translation();
    // Inverts the transform. With s_12 = 2, no rotation and trans_12 = (4, 0, 0), s_21 is 0.5 and
    // trans_21 is (-2, 0, 0): the point (1, 0, 0) goes to (6, 0, 0) and back.
    const double s_21 = 1.0 / s_12;
    const Eigen::Matrix3d rot_21 = rot_12.transpose();
    const Eigen::Vector3d trans_21 = -s_21 * rot_21 * trans_12;
    // World into camera 2 through camera 1, and into camera 1 through camera 2.
    const Eigen::Matrix3d rot_2w_via_1 = s_21 * rot_21 * rot_1w;
    const Eigen::Vector3d trans_2w_via_1 = s_21 * rot_21 * trans_1w + trans_21;
    const Eigen::Matrix3d rot_1w_via_2 = static_cast<double>(s_12) * rot_12 * rot_2w;
    const Eigen::Vector3d trans_1w_via_2 = static_cast<double>(s_12) * rot_12 * trans_2w + trans_12;

    const auto lms_1 = keyfrm_1->get_landmarks();
    const auto lms_2 = keyfrm_2->get_landmarks();
    std::vector<bool> matched_1(lms_1.size(), false);
    std::vector<bool> matched_2(lms_2.size(), false);
    for (std::size_t i = 0; i < lms_1.size(); ++i) {
        const auto& lm = matched_lms_in_keyfrm_1.at(i);
        if (!lm) {
            continue;
        }
        // Both ends of a known pair are flagged, so neither search starts from them. An index
        // outside lms_2 sets no flag, and that entry may then be replaced by a new match.
        const int j = lm->get_index_in_keyframe(keyfrm_2);
        if (0 <= j && static_cast<std::size_t>(j) < lms_2.size()) {
            matched_1[i] = true;
            matched_2[static_cast<std::size_t>(j)] = true;
        }
    }
    // Gives for each landmark the index of its nearest keypoint in target, or -1. Nothing is
    // reserved, so two landmarks may pick the same keypoint, or one of a known pair; the
    // comparison of both directions sorts this out, as a flagged landmark's own entry is -1.
    const auto search = [margin](const std::vector<std::shared_ptr<data::landmark>>& lms, const std::vector<bool>& flagged,
                                 const Eigen::Matrix3d& rot, const Eigen::Vector3d& trans,
                                 const std::shared_ptr<data::keyframe>& target) {
        std::vector<int> matches(lms.size(), -1);
        const auto* orb = target->orb_params_;
        for (std::size_t i = 0; i < lms.size(); ++i) {
            const auto& lm = lms[i];
            if (!lm || lm->will_be_erased() || flagged[i]) {
                continue;
            }
            const Eigen::Vector3d pos_w = lm->get_pos_in_world();
            Eigen::Vector2d reproj;
            float x_right;
            if (!target->camera_->reproject_to_image(rot, trans, pos_w, reproj, x_right)) {
                continue;
            }
            // rot includes the scale, so its transpose is not its inverse and the centre formula
            // of the other matchers would not hold. The length of the transformed point gives the
            // distance directly, in the target's scale.
            const double dist = (rot * pos_w + trans).norm();
            if (!within_distance_range(*lm, dist)) {
                continue;
            }
            const auto level = static_cast<int>(lm->predict_scale_level(
                static_cast<float>(dist), static_cast<float>(orb->num_levels_), orb->log_scale_));
            const float r = margin * orb->level_scales_.at(static_cast<unsigned int>(level));
            const auto indices =
                target->get_keypoints_in_cell(static_cast<float>(reproj(0)), static_cast<float>(reproj(1)), r);
            if (indices.empty()) {
                continue;
            }
            const auto found = closest(lm->get_descriptor(), target->frm_keypts_.descs, indices, [&](unsigned int idx) {
                const int octave = target->frm_keypts_.undist_keypts.at(idx).octave;
                return level - 1 <= octave && octave <= level;
            });
            if (found.second >= 0 && found.first <= hamming_dist_thr_high) {
                matches[i] = found.second;
            }
        }
        return matches;
    };
    const auto match_1_to_2 = search(lms_1, matched_1, rot_2w_via_1, trans_2w_via_1, keyfrm_2);
    const auto match_2_to_1 = search(lms_2, matched_2, rot_1w_via_2, trans_1w_via_2, keyfrm_1);
    unsigned int num_matches = 0;
    for (std::size_t i = 0; i < match_1_to_2.size(); ++i) {
        const int j = match_1_to_2[i];
        // The choice must be mutual: if landmark 3 picked keypoint 7, entry 7 of the other search
        // must be 3. Such an entry exists only for a landmark that is set, so no null pointer is
        // written.
        if (j >= 0 && match_2_to_1.at(static_cast<std::size_t>(j)) == static_cast<int>(i)) {
            matched_lms_in_keyfrm_1.at(i) = lms_2[static_cast<std::size_t>(j)];
            ++num_matches;
        }
    }
    return num_matches;
}

} // namespace match
} // namespace vslam
