/*
 * Matches keypoints in two passes: a parallel one that collects candidates with their descriptor
 * distances, and a sequential one that assigns them. In the second pass a closer keypoint can take
 * a target from an earlier one, so the result depends on keypoint order. The final matches then
 * move last_positions, which the next call can use as its search centres.
 */
#include "vslam/match/area.h"

#include <stdexcept>

#include <opencv2/core/utility.hpp>

#include "vslam/data/frame.h"
#include "vslam/match/candidate.h"
#include "vslam/match/hamming.h"

namespace vslam {
namespace match {

unsigned int area::match_in_consistent_area(const data::frame& frm_1, const data::frame& frm_2,
                                            std::vector<cv::Point2f>& last_positions,
                                            std::vector<int>& matched_indices, int margin) const {
    const auto& keypts_1 = frm_1.keypts_;
    const auto& keypts_2 = frm_2.keypts_;
    const auto num_1 = static_cast<unsigned int>(keypts_1.undist_keypts.size());
    matched_indices.assign(num_1, -1);
    // Checked before the parallel pass, which indexes last_positions without a bounds check.
    // Keypoints of other levels may lack a position because they are never searched.
    for (unsigned int idx_1 = static_cast<unsigned int>(last_positions.size()); idx_1 < num_1; ++idx_1) {
        if (keypts_1.undist_keypts[idx_1].octave == 0) {
            throw std::out_of_range("match_in_consistent_area: a level-0 keypoint without its last position");
        }
    }

    // The window search and the distances of each initial keypoint do not depend on the matches
    // made before it: they run in parallel. Whether a candidate is still free does, so the
    // keypoints then take their matches in order.
    candidate_lists candidates(num_1);
    // Each index writes to its own candidate list alone, so the workers need no lock.
    cv::parallel_for_(cv::Range(0, static_cast<int>(num_1)), [&](const cv::Range& range) {
        for (int k = range.start; k < range.end; ++k) {
            const auto idx_1 = static_cast<unsigned int>(k);
            const cv::KeyPoint& keypt_1 = keypts_1.undist_keypts[idx_1];
            if (keypt_1.octave != 0) {
                continue;
            }
            const cv::Point2f& last = last_positions[idx_1];
            const auto indices = frm_2.get_keypoints_in_area(last.x, last.y, static_cast<float>(margin), 0, 0);
            const std::uint8_t* desc_1 = keypts_1.descs.ptr<std::uint8_t>(k);
            auto& found = candidates[idx_1];
            found.reserve(indices.size());
            for (const unsigned int idx_2 : indices) {
                if (!orientations_agree(keypt_1.angle, keypts_2.undist_keypts.at(idx_2).angle)) {
                    continue;
                }
                found.push_back({idx_2, hamming_distance(desc_1, keypts_2.descs.ptr<std::uint8_t>(static_cast<int>(idx_2)))});
            }
        }
    });

    std::vector<int> matched_indices_1_in_frm_2(keypts_2.undist_keypts.size(), -1);
    // 256 marks a target nobody holds yet: any smaller distance can claim it.
    std::vector<unsigned int> matched_dists_in_frm_2(keypts_2.undist_keypts.size(), 256);
    unsigned int num_matches = 0;
    for (unsigned int idx_1 = 0; idx_1 < num_1; ++idx_1) {
        unsigned int best = 256, second = 256;
        int best_idx = -1;
        for (const candidate& c : candidates[idx_1]) {
            // A later keypoint keeps its match unless a strictly closer initial keypoint claims it.
            if (matched_dists_in_frm_2[c.idx] <= c.dist) {
                continue;
            }
            if (c.dist < best) {
                second = best;
                best = c.dist;
                best_idx = static_cast<int>(c.idx);
            } else if (c.dist < second) {
                second = c.dist;
            }
        }
        // With a ratio of 0.9, best 40 and second 44 fail, since 40 exceeds 39.6. A lone candidate
        // leaves second at 256 and is then limited by the threshold of 50 alone.
        if (best_idx < 0 || best > 50 || static_cast<float>(best) > lowe_ratio_ * static_cast<float>(second)) {
            continue;
        }
        // If keypoint 3 holds target 7 at distance 30 and keypoint 5 reaches it at 20, keypoint 3
        // goes back to -1 and the count stays level. Keypoint 3 is not tried again with its other
        // candidates.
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
    // Done after all assignments, so a match that was later taken away moves nothing. Unmatched
    // keypoints keep their old search position.
    for (unsigned int idx_1 = 0; idx_1 < num_1; ++idx_1) {
        const int idx_2 = matched_indices[idx_1];
        if (idx_2 >= 0) {
            last_positions[idx_1] = keypts_2.undist_keypts[idx_2].pt;
        }
    }
    return num_matches;
}

} // namespace match
} // namespace vslam
