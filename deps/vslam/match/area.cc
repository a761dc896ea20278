#include "vslam/match/area.h"

#include <opencv2/core/utility.hpp>

#include "vslam/data/frame.h"
#include "vslam/match/hamming.h"

namespace vslam {
namespace match {

unsigned int area::match_in_consistent_area(const data::frame& frm_1, const data::frame& frm_2,
                                            std::vector<cv::Point2f>& prev_matched_pts,
                                            std::vector<int>& matched_indices_2_in_frm_1, int margin) const {
    const auto& keypts_1 = frm_1.keypts_;
    const auto& keypts_2 = frm_2.keypts_;
    matched_indices_2_in_frm_1.assign(keypts_1.undist_keypts.size(), -1);
    std::vector<int> matched_indices_1_in_frm_2(keypts_2.undist_keypts.size(), -1);
    std::vector<unsigned int> matched_dists_in_frm_2(keypts_2.undist_keypts.size(), 256);
    unsigned int num_matches = 0;

    // The window's keypoints of each level-0 keypoint whose orientation agrees, with their
    // distances, found for all keypoints at once; then taken in keypoint order, where each match
    // can take a keypoint of frame 2 from an earlier one.
    struct candidate {
        unsigned int idx_2;
        unsigned int dist;
    };
    std::vector<std::vector<candidate>> candidates(keypts_1.undist_keypts.size());
    cv::parallel_for_(cv::Range(0, static_cast<int>(keypts_1.undist_keypts.size())), [&](const cv::Range& range) {
        for (int idx_1 = range.start; idx_1 < range.end; ++idx_1) {
            const cv::KeyPoint& keypt_1 = keypts_1.undist_keypts[idx_1];
            if (keypt_1.octave != 0) {
                continue;
            }
            const cv::Point2f& last = prev_matched_pts.at(idx_1);
            const auto indices = frm_2.get_keypoints_in_area(last.x, last.y, static_cast<float>(margin), 0, 0);
            // Row pointers, not row headers: a header's reference count would be shared by
            // every thread.
            const std::uint8_t* desc_1 = keypts_1.descs.ptr<std::uint8_t>(idx_1);
            candidates[idx_1].reserve(indices.size());
            for (const unsigned int idx_2 : indices) {
                if (orientations_agree(keypt_1.angle, keypts_2.undist_keypts.at(idx_2).angle)) {
                    candidates[idx_1].push_back(
                        {idx_2, hamming_distance(desc_1, keypts_2.descs.ptr<std::uint8_t>(static_cast<int>(idx_2)))});
                }
            }
        }
    });

    for (unsigned int idx_1 = 0; idx_1 < keypts_1.undist_keypts.size(); ++idx_1) {
        unsigned int best = 256, second = 256;
        int best_idx = -1;
        for (const candidate& c : candidates[idx_1]) {
            if (matched_dists_in_frm_2.at(c.idx_2) <= c.dist) {
                continue;
            }
            if (c.dist < best) {
                second = best;
                best = c.dist;
                best_idx = static_cast<int>(c.idx_2);
            } else if (c.dist < second) {
                second = c.dist;
            }
        }
        if (best_idx < 0 || best > 50 || static_cast<float>(best) > lowe_ratio_ * static_cast<float>(second)) {
            continue;
        }
        const int previous = matched_indices_1_in_frm_2[best_idx];
        if (previous >= 0) {
            matched_indices_2_in_frm_1[previous] = -1;
            --num_matches;
        }
        matched_indices_2_in_frm_1[idx_1] = best_idx;
        matched_indices_1_in_frm_2[best_idx] = static_cast<int>(idx_1);
        matched_dists_in_frm_2[best_idx] = best;
        ++num_matches;
    }
    for (unsigned int idx_1 = 0; idx_1 < matched_indices_2_in_frm_1.size(); ++idx_1) {
        const int idx_2 = matched_indices_2_in_frm_1[idx_1];
        if (idx_2 >= 0) {
            prev_matched_pts.at(idx_1) = keypts_2.undist_keypts[idx_2].pt;
        }
    }
    return num_matches;
}

} // namespace match
} // namespace vslam
