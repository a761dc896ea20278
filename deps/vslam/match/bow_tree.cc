/*
 * Matches descriptors between a keyframe and a frame, or between two keyframes, comparing only
 * keypoints filed under the same vocabulary node. Both matchers walk the shared nodes, take for
 * each landmark-bearing keypoint the closest descriptor that is still free, and accept it by an
 * absolute limit and a ratio test. Assignment is greedy: a target once taken is not given to a
 * later, closer keypoint.
 */
#include "vslam/match/bow_tree.h"

#include "vslam/data/frame.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"
#include "vslam/match/hamming.h"

namespace vslam {
namespace match {

namespace {

// Largest distance still accepted; 50 itself passes.
constexpr unsigned int hamming_dist_thr = 50;

// Walks two feature vectors by node id and calls f(indices_1, indices_2) for every shared node.
template <typename F>
void for_each_shared_node(const wordtree::FeatureVector& a, const wordtree::FeatureVector& b, F f) {
    // Both vectors are ordered by node id, so the side that is behind can jump forward. With nodes
    // {2, 5, 9} and {5, 7, 9}, a jumps from 2 to 5, f runs for 5, b jumps from 7 to 9, and f runs
    // for 9.
    auto it_a = a.begin();
    auto it_b = b.begin();
    while (it_a != a.end() && it_b != b.end()) {
        if (it_a->first == it_b->first) {
            f(it_a->second, it_b->second);
            ++it_a;
            ++it_b;
        } else if (it_a->first < it_b->first) {
            it_a = a.lower_bound(it_b->first);
        } else {
            it_b = b.lower_bound(it_a->first);
        }
    }
}

} // namespace

// The result has one slot per frame keypoint, holding the keyframe's landmark or null; earlier
// contents are discarded. Returns the number of filled slots.
unsigned int bow_tree::match_frame_and_keyframe(const std::shared_ptr<data::keyframe>& keyfrm, const data::frame& frm,
                                                std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_frm) const {
    matched_lms_in_frm.assign(frm.keypts_.n_keypts, nullptr);
    const auto keyfrm_lms = keyfrm->get_landmarks();
    unsigned int num_matches = 0;
    for_each_shared_node(keyfrm->bow_feature_vector_, frm.bow_feature_vector_, [&](const auto& keyfrm_indices, const auto& frm_indices) {
        for (const unsigned int idx_1 : keyfrm_indices) {
            const auto& lm = keyfrm_lms.at(idx_1);
            if (!lm || lm->will_be_erased()) {
                continue;
            }
            const cv::Mat desc_1 = keyfrm->frm_keypts_.descs.row(static_cast<int>(idx_1));
            const float angle_1 = keyfrm->frm_keypts_.undist_keypts.at(idx_1).angle;
            unsigned int best = 256, second = 256;
            int best_idx = -1;
            for (const unsigned int idx_2 : frm_indices) {
                // A filled slot doubles as the mark that this frame keypoint is taken. Skipped
                // keypoints do not count towards the second-best distance either.
                if (matched_lms_in_frm.at(idx_2)) {
                    continue;
                }
                if (!orientations_agree(angle_1, frm.keypts_.undist_keypts.at(idx_2).angle)) {
                    continue;
                }
                const unsigned int d = hamming_distance(desc_1, frm.keypts_.descs.row(static_cast<int>(idx_2)));
                if (d < best) {
                    second = best;
                    best = d;
                    best_idx = static_cast<int>(idx_2);
                } else {
                    // A tie with the best lands here and makes both distances equal, so for a
                    // ratio below 1 the match fails unless the distance is 0.
                    second = std::min(second, d);
                }
            }
            // With a ratio of 0.75, best 30 and second 40 just pass, while 31 and 40 fail. If one
            // candidate was compared, second is still 256.
            if (best_idx >= 0 && best <= hamming_dist_thr &&
                static_cast<float>(best) <= lowe_ratio_ * static_cast<float>(second)) {
                matched_lms_in_frm[best_idx] = lm;
                ++num_matches;
            }
        }
    });
    return num_matches;
}

// The result is indexed by the keypoints of keyfrm_1 but holds landmarks of keyfrm_2. Both
// keypoints of a pair must carry a landmark that is not about to be erased.
unsigned int bow_tree::match_keyframes(const std::shared_ptr<data::keyframe>& keyfrm_1,
                                       const std::shared_ptr<data::keyframe>& keyfrm_2,
                                       std::vector<std::shared_ptr<data::landmark>>& matched_lms_in_keyfrm_1) const {
    const auto lms_1 = keyfrm_1->get_landmarks();
    const auto lms_2 = keyfrm_2->get_landmarks();
    matched_lms_in_keyfrm_1.assign(lms_1.size(), nullptr);
    // The output is indexed by the first keyframe, so it cannot show which keypoints of the second
    // are taken; this list keeps each of them to one match.
    std::vector<bool> is_already_matched(lms_2.size(), false);
    unsigned int num_matches = 0;
    for_each_shared_node(keyfrm_1->bow_feature_vector_, keyfrm_2->bow_feature_vector_, [&](const auto& indices_1, const auto& indices_2) {
        for (const unsigned int idx_1 : indices_1) {
            const auto& lm_1 = lms_1.at(idx_1);
            if (!lm_1 || lm_1->will_be_erased()) {
                continue;
            }
            const cv::Mat desc_1 = keyfrm_1->frm_keypts_.descs.row(static_cast<int>(idx_1));
            const float angle_1 = keyfrm_1->frm_keypts_.undist_keypts.at(idx_1).angle;
            unsigned int best = 256, second = 256;
            int best_idx = -1;
            for (const unsigned int idx_2 : indices_2) {
                const auto& lm_2 = lms_2.at(idx_2);
                if (!lm_2 || lm_2->will_be_erased() || is_already_matched.at(idx_2)) {
                    continue;
                }
                if (!orientations_agree(angle_1, keyfrm_2->frm_keypts_.undist_keypts.at(idx_2).angle)) {
                    continue;
                }
                const unsigned int d = hamming_distance(desc_1, keyfrm_2->frm_keypts_.descs.row(static_cast<int>(idx_2)));
                if (d < best) {
                    second = best;
                    best = d;
                    best_idx = static_cast<int>(idx_2);
                } else {
                    second = std::min(second, d);
                }
            }
            if (best_idx >= 0 && best <= hamming_dist_thr &&
                static_cast<float>(best) <= lowe_ratio_ * static_cast<float>(second)) {
                // Result and mark are set together, before the next idx_1 is tried, so later
                // keypoints in this node already see the target as taken.
                matched_lms_in_keyfrm_1[idx_1] = lms_2[best_idx];
                is_already_matched[best_idx] = true;
                ++num_matches;
            }
        }
    });
    return num_matches;
}

} // namespace match
} // namespace vslam
