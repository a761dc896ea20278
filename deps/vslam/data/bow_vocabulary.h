#pragma once

#include <memory>
#include <string>

#include <opencv2/core/mat.hpp>

#include "vslam/wordtree/bow_vector.h"

namespace wordtree {
class Vocabulary;
}

namespace vslam {
namespace data {

// BoW and feature vectors of a descriptor matrix (feature vector at level 4).
void compute_bow(const wordtree::Vocabulary* bow_vocab, const cv::Mat& descriptors, wordtree::BowVector& bow_vec,
                 wordtree::FeatureVector& bow_feat_vec);
float compute_bow_score(const wordtree::BowVector& bow_vec1, const wordtree::BowVector& bow_vec2);

// Loads and validates a vocabulary file. Every failure is a std::runtime_error for the caller to
// report ("wrong path to vocabulary" when nothing was read); the process is never ended here.
std::unique_ptr<wordtree::Vocabulary> load_vocabulary(const std::string& path);

} // namespace data
} // namespace vslam
