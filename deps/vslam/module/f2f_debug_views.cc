/*
 * Renders matches and RANSAC results onto fresh colour copies, so the caller's pictures stay
 * unchanged. Both drawing functions convert the input first, skip indices that do not fit the
 * keypoint lists and return an empty picture for unusable input.
 */
#include "vslam/module/f2f_debug_views.h"

#include <string>

#include <opencv2/imgproc.hpp>

namespace vslam {
namespace module {

namespace {

// Channel order is blue, green, red, as OpenCV draws it.
const cv::Scalar green(0, 255, 0);
const cv::Scalar blue(255, 0, 0);
const cv::Scalar red(0, 0, 255);
const cv::Scalar yellow(0, 255, 255);

cv::Mat to_colour(const cv::Mat& image) {
    cv::Mat colour;
    if (image.channels() == 1) {
        cv::cvtColor(image, colour, cv::COLOR_GRAY2BGR);
    } else {
        // Copying a cv::Mat header shares its pixels, so without the clone the drawing would land
        // in the caller's picture.
        colour = image.clone();
    }
    return colour;
}

bool holds(const std::vector<cv::KeyPoint>& keypts, int idx) {
    // The sign is tested before the cast, which would turn -1 into a huge unsigned value.
    return 0 <= idx && static_cast<std::size_t>(idx) < keypts.size();
}

} // namespace

cv::Mat draw_area_matches(const cv::Mat& prev_image, const cv::Mat& cur_image,
                          const std::vector<cv::KeyPoint>& prev_keypts, const std::vector<cv::KeyPoint>& cur_keypts,
                          const std::vector<std::pair<int, int>>& matched_pairs, bool vertical) {
    // Concatenation needs equal types and an equal shared side: widths when stacking vertically,
    // heights when side by side.
    if (prev_image.empty() || cur_image.empty() || prev_image.type() != cur_image.type() ||
        (vertical ? prev_image.cols != cur_image.cols : prev_image.rows != cur_image.rows)) {
        return {};
    }
    cv::Mat stacked;
    if (vertical) {
        cv::vconcat(to_colour(prev_image), to_colour(cur_image), stacked);
    } else {
        cv::hconcat(to_colour(prev_image), to_colour(cur_image), stacked);
    }
    // Moves current keypoints into their half of the stack: with a previous picture 480 rows high,
    // (100, 50) is drawn at (100, 530).
    const cv::Point2f offset = vertical ? cv::Point2f(0.0f, static_cast<float>(prev_image.rows))
                                        : cv::Point2f(static_cast<float>(prev_image.cols), 0.0f);
    for (const auto& pair : matched_pairs) {
        if (!holds(prev_keypts, pair.first) || !holds(cur_keypts, pair.second)) {
            continue;
        }
        const cv::Point2f from = prev_keypts[pair.first].pt;
        const cv::Point2f to = cur_keypts[pair.second].pt + offset;
        cv::line(stacked, from, to, yellow, 1, cv::LINE_AA);
        cv::circle(stacked, from, 2, red, cv::FILLED);
        cv::circle(stacked, to, 2, red, cv::FILLED);
    }
    return stacked;
}

cv::Mat draw_ransac_inliers(const cv::Mat& cur_image, const std::vector<cv::KeyPoint>& cur_keypts,
                            const std::vector<std::pair<int, int>>& matched_pairs,
                            const std::vector<std::uint8_t>& inlier_mask) {
    if (cur_image.empty()) {
        return {};
    }
    cv::Mat view = to_colour(cur_image);
    unsigned int num_inliers = 0, num_outliers = 0;
    for (std::size_t k = 0; k < matched_pairs.size(); ++k) {
        // Pairs beyond the end of a short mask count as outliers.
        const bool inlier = k < inlier_mask.size() && inlier_mask[k] != 0;
        inlier ? ++num_inliers : ++num_outliers;
        // Counting happens before this check, so the totals cover every pair, including those not
        // drawn.
        if (holds(cur_keypts, matched_pairs[k].second)) {
            cv::circle(view, cur_keypts[matched_pairs[k].second].pt, 2, inlier ? green : blue, cv::FILLED);
        }
    }
    cv::putText(view, "inliers: " + std::to_string(num_inliers) + "  |  outliers: " + std::to_string(num_outliers),
                cv::Point(10, 20), cv::FONT_HERSHEY_SIMPLEX, 0.5, green, 1, cv::LINE_AA);
    return view;
}

} // namespace module
} // namespace vslam
