#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "vslam/data/id_order.h"
#include "vslam/wordtree/bow_vector.h"

namespace wordtree {
class Vocabulary;
}

namespace vslam {
namespace data {

class keyframe;

// Inverted index from visual words to the keyframes whose BoW vectors hold them.
class bow_database {
public:
    explicit bow_database(const wordtree::Vocabulary* bow_vocab);
    ~bow_database();

    void add_keyframe(const std::shared_ptr<keyframe>& keyfrm);
    void erase_keyframe(const std::shared_ptr<keyframe>& keyfrm);
    void clear();

    // Keyframes sharing at least 80 % of the best shared-word count and scoring at least
    // min_score, best score first.
    std::vector<std::shared_ptr<keyframe>> get_candidate_keyframes(
        const wordtree::BowVector& bow_vec, float min_score,
        const keyframe_set& keyfrms_to_reject = {}) const;

    std::unordered_map<std::shared_ptr<keyframe>, unsigned int> count_shared_words(
        const wordtree::BowVector& bow_vec, const keyframe_set& keyfrms_to_reject) const;
    std::unordered_map<std::shared_ptr<keyframe>, float> score_candidates(
        const std::unordered_map<std::shared_ptr<keyframe>, unsigned int>& num_common_words,
        const wordtree::BowVector& bow_vec, unsigned int min_num_common_words_thr, float min_score,
        float& best_score) const;

private:
    mutable std::mutex database_mutex;
    std::unordered_map<unsigned int, std::vector<std::shared_ptr<keyframe>>> keyframes_in_word;
    const wordtree::Vocabulary* bow_vocab_;
};

} // namespace data
} // namespace vslam
