/*
 * Thin helpers over the wordtree vocabulary: one loads it from a file, one turns a descriptor
 * matrix into word and feature vectors, and one compares two word vectors.
 */
#include "vslam/data/bow_vocabulary.h"

#include <stdexcept>

#include <spdlog/spdlog.h>

#include "vslam/wordtree/vocabulary.h"

namespace vslam {
namespace data {

void compute_bow(const wordtree::Vocabulary* bow_vocab, const cv::Mat& descriptors, wordtree::BowVector& bow_vec,
                 wordtree::FeatureVector& bow_feat_vec) {
    bow_vocab->transform(descriptors, 4, bow_vec, bow_feat_vec);
}

float compute_bow_score(const wordtree::BowVector& bow_vec1, const wordtree::BowVector& bow_vec2) {
    return static_cast<float>(wordtree::BowVector::score(bow_vec1, bow_vec2));
}

std::unique_ptr<wordtree::Vocabulary> load_vocabulary(const std::string& path) {
    auto bow_vocab = std::make_unique<wordtree::Vocabulary>();
    bow_vocab->readFromFile(path);
    // A failed read shows up here as an empty vocabulary; it is logged and thrown, so a pointer
    // that is returned holds a vocabulary with content.
    if (bow_vocab->empty()) {
        spdlog::critical("wrong path to vocabulary");
        throw std::runtime_error("wrong path to vocabulary");
    }
    return bow_vocab;
}

} // namespace data
} // namespace vslam
