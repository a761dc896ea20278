#include "vslam/match/area.h"

#include "vslam/data/frame.h"
#include "vslam/match/hamming.h"

namespace vslam {
namespace match {

unsigned int area::match_in_consistent_area(const data::frame& frm_1, const data::frame& frm_2,
                                            std::vector<cv::Point2f>& last_positions,
                                            std::vector<int>& matched_indices, int margin) const {
    const auto& keypts_1 = frm_1.keypts_;
    const auto& keypts_2 = frm_2.keypts_;
    matched_indices.assign(keypts_1.undist_keypts.size(), -1);
    std::vector<int> matched_indices_1_in_frm_2(keypts_2.undist_keypts.size(), -1);
    std::vector<unsigned int> matched_dists_in_frm_2(keypts_2.undist_keypts.size(), 256);
    unsigned int num_matches = 0;

    for (unsigned int idx_1 = 0; idx_1 < keypts_1.undist_keypts.size(); ++idx_1) {
        const cv::KeyPoint& keypt_1 = keypts_1.undist_keypts[idx_1];
        if (keypt_1.octave != 0) {
            continue;
        }
        const cv::Point2f& last = last_positions.at(idx_1);
        const auto indices = frm_2.get_keypoints_in_area(last.x, last.y, static_cast<float>(margin), 0, 0);
        if (indices.empty()) {
            continue;
        }
        const cv::Mat desc_1 = keypts_1.descs.row(static_cast<int>(idx_1));
        unsigned int best = 256, second = 256;
        int best_idx = -1;
        for (const unsigned int idx_2 : indices) {
            if (!orientations_agree(keypt_1.angle, keypts_2.undist_keypts.at(idx_2).angle)) {
                continue;
            }
            const unsigned int dist = hamming_distance(desc_1, keypts_2.descs.row(static_cast<int>(idx_2)));
            // A later keypoint keeps its match unless a strictly closer initial keypoint claims it.
            if (matched_dists_in_frm_2.at(idx_2) <= dist) {
                continue;
            }
            if (dist < best) {
                second = best;
                best = dist;
                best_idx = static_cast<int>(idx_2);
            } else if (dist < second) {
                second = dist;
            }
        }
        if (best_idx < 0 || best > 50 || static_cast<float>(best) > lowe_ratio_ * static_cast<float>(second)) {
            continue;
        }
        const int previous = matched_indices_1_in_frm_2[best_idx];
        if (previous >= 0) {
            matched_indices[previous] = -1;
            --num_matches;
        }
        matched_indices[idx_1] = best_idx;
        matched_indices_1_in_frm_2[best_idx] = static_cast<int>(idx_1);
        matched_dists_in_frm_2[best_idx] = best;
        ++num_matches;
    }
    for (unsigned int idx_1 = 0; idx_1 < matched_indices.size(); ++idx_1) {
        const int idx_2 = matched_indices[idx_1];
        if (idx_2 >= 0) {
            last_positions.at(idx_1) = keypts_2.undist_keypts[idx_2].pt;
        }
    }
    return num_matches;
}

} // namespace match
} // namespace vslam
