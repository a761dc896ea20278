#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <string>

#include <opencv2/core/mat.hpp>

#include "vslam/wordtree/bow_vector.h"
#include "vslam/wordtree/cpu.h"

namespace wordtree {

// Read-only vocabulary tree: cluster-centre descriptors in fixed-size blocks, leaves carrying
// word ids and weights. Files are validated at load: a vocabulary that loads is a finite tree
// whose every reachable block and child index lies inside the node data.
class Vocabulary {
public:
    static constexpr std::uint64_t signature = 55824124;

    Vocabulary() = default;
    ~Vocabulary();
    Vocabulary(const Vocabulary&) = delete;
    Vocabulary& operator=(const Vocabulary&) = delete;

    void readFromFile(const std::string& path);
    void fromStream(std::istream& stream);

    // One word per row; the feature vector records each row under its node at the given level
    // (or under the deepest inner node it passed when its leaf lies above that level).
    void transform(const cv::Mat& features, unsigned int level, BowVector& bow_vector,
                   FeatureVector& feature_vector) const;

    bool empty() const { return data_ == nullptr; }
    std::int32_t descriptorType() const { return params_.desc_type; }
    std::int32_t descriptorSize() const { return params_.desc_size; }
    std::uint32_t branchingFactor() const { return params_.k; }

    // The parameter block at file offsets 8-127.
    struct parameters {
        std::uint8_t reserved_0[52];
        std::int32_t alignment;
        std::uint8_t reserved_1[8];
        std::uint64_t aligned_desc_size;
        std::uint64_t block_size;
        std::uint64_t child_desc_offset;
        std::uint64_t child_entry_offset;
        std::uint64_t node_data_size;
        std::int32_t desc_type;
        std::int32_t desc_size;
        std::uint32_t k;
        std::uint8_t reserved_2[4];
    };
    static_assert(sizeof(parameters) == 120, "parameter block layout");

private:
    struct aligned_free {
        void operator()(std::uint8_t* p) const;
    };
    void validate_parameters() const;
    void validate_tree() const;

    template <typename Functor>
    void descend(const cv::Mat& features, unsigned int level, BowVector& bow_vector, FeatureVector& feature_vector,
                 Functor& distance, typename Functor::distance_type start) const;
    const cpu& detected_cpu() const;

    parameters params_{};
    std::unique_ptr<std::uint8_t[], aligned_free> data_;
    unsigned int level_shift_ = 0;
    // Made by the first transform, once however many threads call it.
    mutable std::once_flag cpu_once_;
    mutable std::shared_ptr<const cpu> cpu_;
};

} // namespace wordtree
