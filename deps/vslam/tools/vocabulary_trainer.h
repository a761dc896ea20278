#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace vslam {
namespace tools {

struct vocabulary_training {
    unsigned int branching_factor = 10;
    unsigned int levels = 4;
    unsigned int kmeans_iterations = 10;
    unsigned int seed = 1;
};

// Trains a vocabulary of 32-byte binary descriptors (one matrix per training image) by
// hierarchical k-means with majority centres, weights the words by their inverse document
// frequency and writes it in the vocabulary file layout. False when the file cannot be written.
bool train_vocabulary(const std::vector<cv::Mat>& descriptors_per_image, const vocabulary_training& settings,
                      const std::string& path);

} // namespace tools
} // namespace vslam
