/*
 * Fits a 3x3 model to matched keypoints by random sampling, leaving the model-specific steps to
 * four callables given by the caller. Matches are drawn as positions in matches_12, whose pairs
 * then pick points from the two normalised lists. A model is fitted to those points, brought back
 * to pixel coordinates and scored, and the cheapest one with enough inliers is kept. With
 * refit_with_inliers set, a last estimate over the winner's inliers replaces it.
 */
#pragma once

#include <limits>
#include <random>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

#include "vslam/solve/common.h"
#include "vslam/util/random_array.h"

namespace vslam {
namespace solve {

// The RANSAC loop the homography and fundamental solvers share: normalise both frames, draw
// 8-match sets, estimate in normalised coordinates, denormalise, keep the cheapest hypothesis.
// The current frame's side of the denormalisation (the inverse or the transpose of its
// transform) is formed once, before the iterations.
template <typename Estimate, typename CurrentSide, typename Denormalise, typename Score>
bool ransac_8point(const std::vector<cv::KeyPoint>& keypts_1, const std::vector<cv::KeyPoint>& keypts_2,
                   const std::vector<std::pair<int, int>>& matches_12, unsigned int max_num_iter,
                   bool refit_with_inliers, std::mt19937& random_engine, Estimate estimate, CurrentSide current_side,
                   Denormalise denormalise,
                   Score score, Eigen::Matrix3d& best_model, float& best_cost, std::vector<bool>& is_inlier_match) {
    std::vector<cv::Point2f> pts_1;
    std::vector<cv::Point2f> pts_2;
    Eigen::Matrix3d transform_1;
    Eigen::Matrix3d transform_2;
    if (!normalize_keypoints(keypts_1, pts_1, transform_1) || !normalize_keypoints(keypts_2, pts_2, transform_2)) {
        return false;
    }
    const Eigen::Matrix3d side_2 = current_side(transform_2);
    const auto num_matches = static_cast<unsigned int>(matches_12.size());
    constexpr unsigned int min_set_size = 8;
    // This return, like the one above, comes before the outputs are written, so the caller's
    // model, cost and flags keep their old contents.
    if (num_matches < min_set_size) {
        return false;
    }
    // The largest float doubles as the mark for "nothing accepted yet": a cost still equal to it
    // after the loop means failure.
    constexpr float max_cost = std::numeric_limits<float>::max();
    best_cost = max_cost;
    is_inlier_match.assign(num_matches, false);

    std::vector<cv::Point2f> min_set_1(min_set_size);
    std::vector<cv::Point2f> min_set_2(min_set_size);
    std::vector<bool> is_inlier_in_sac;
    float cost_in_sac = 0.0f;
    for (unsigned int iter = 0; iter < max_num_iter; ++iter) {
        // The bounds are the first and last positions in matches_12, so 20 matches give 0 and 19.
        const auto indices =
            util::draw_random_indices(min_set_size, 0, static_cast<int>(num_matches) - 1, random_engine);
        for (unsigned int i = 0; i < min_set_size; ++i) {
            const auto& match = matches_12.at(indices[i]);
            min_set_1[i] = pts_1.at(match.first);
            min_set_2[i] = pts_2.at(match.second);
        }
        const Eigen::Matrix3d model = denormalise(estimate(min_set_1, min_set_2), transform_1, side_2);
        const unsigned int num_inliers = score(model, is_inlier_in_sac, cost_in_sac);
        // The comparison is strict: a hypothesis that explains just 8 matches, no more than the
        // size of its own sample, is dropped, and 9 is the least that passes. On equal cost the
        // earlier hypothesis stays.
        if (min_set_size < num_inliers && cost_in_sac < best_cost) {
            best_cost = cost_in_sac;
            best_model = model;
            is_inlier_match = is_inlier_in_sac;
        }
    }
    const bool valid = best_cost < max_cost;
    if (!refit_with_inliers || !valid) {
        return valid;
    }
    std::vector<cv::Point2f> inlier_1;
    std::vector<cv::Point2f> inlier_2;
    inlier_1.reserve(num_matches);
    inlier_2.reserve(num_matches);
    // The winner has at least 9 inliers, so the refit gets more points than a minimal set.
    for (unsigned int i = 0; i < num_matches; ++i) {
        if (is_inlier_match[i]) {
            inlier_1.push_back(pts_1.at(matches_12[i].first));
            inlier_2.push_back(pts_2.at(matches_12[i].second));
        }
    }
    best_model = denormalise(estimate(inlier_1, inlier_2), transform_1, side_2);
    // Rescoring makes the flags and the cost describe the refitted model, not the sampled one it
    // replaced.
    score(best_model, is_inlier_match, best_cost);
    return true;
}

} // namespace solve
} // namespace vslam
