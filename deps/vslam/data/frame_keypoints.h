#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "vslam/camera/base.h"

namespace vslam {
namespace data {

// The keypoint set of one image, shared in form by frames and keyframes.
struct frame_keypoints {
    unsigned int n_keypts = 0;
    cv::Mat descs;
    std::vector<cv::KeyPoint> undist_keypts;
    camera::eigen_alloc_vector_3d bearings;
    std::vector<float> x_rights;
    std::vector<float> depths;
    // [cell column][cell row] -> keypoint indices
    std::vector<std::vector<std::vector<unsigned int>>> cell_indices;
};

} // namespace data
} // namespace vslam
