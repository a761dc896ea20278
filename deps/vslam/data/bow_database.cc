/*
 * Maintains an inverted index from vocabulary words to the keyframes that contain them, and uses
 * it to find keyframes resembling a query. A query counts shared words under the lock, drops
 * keyframes sharing too few, scores the rest and returns them best first. Adding, erasing,
 * clearing and counting take database_mutex, whereas scoring and sorting work on the counted copy
 * after the lock is released.
 */
#include "vslam/data/bow_database.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "vslam/data/bow_vocabulary.h"
#include "vslam/data/keyframe.h"

namespace vslam {
namespace data {

bow_database::bow_database(const wordtree::Vocabulary* bow_vocab) : bow_vocab_(bow_vocab) {
    spdlog::debug("CONSTRUCT: data::bow_database");
}

bow_database::~bow_database() {
    clear();
    spdlog::debug("DESTRUCT: data::bow_database");
}

// There is no duplicate check: adding a keyframe twice would list it twice under each word and
// double its shared-word count.
void bow_database::add_keyframe(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(database_mutex);
    for (const auto& word : keyfrm->bow_vector_) {
        keyframes_in_word[word.first].push_back(keyfrm);
    }
}

// Visits only the words in the keyframe's current bow_vector_, so that vector must be the same as
// when it was added. Words absent from the index are skipped, which makes erasing an unknown
// keyframe harmless.
void bow_database::erase_keyframe(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(database_mutex);
    for (const auto& word : keyfrm->bow_vector_) {
        const auto it = keyframes_in_word.find(word.first);
        if (it == keyframes_in_word.end()) {
            continue;
        }
        auto& list = it->second;
        // Matches by id rather than by pointer and removes the first hit only. A word whose list
        // becomes empty keeps its entry.
        const auto found = std::find_if(list.begin(), list.end(), [&keyfrm](const std::shared_ptr<keyframe>& k) {
            return k->id_ == keyfrm->id_;
        });
        if (found != list.end()) {
            list.erase(found);
        }
    }
}

void bow_database::clear() {
    std::lock_guard<std::mutex> lock(database_mutex);
    spdlog::info("clear BoW database");
    keyframes_in_word.clear();
    // Asks for a table of at least 8 buckets now that it holds no entries.
    keyframes_in_word.rehash(8);
}

std::vector<std::shared_ptr<keyframe>> bow_database::get_candidate_keyframes(
    const wordtree::BowVector& bow_vec, float min_score, const keyframe_set& keyfrms_to_reject) const {
    const auto num_common_words = count_shared_words(bow_vec, keyfrms_to_reject);
    if (num_common_words.empty()) {
        return {};
    }
    unsigned int max_num_common_words = 0;
    for (const auto& entry : num_common_words) {
        max_num_common_words = std::max(max_num_common_words, entry.second);
    }
    // The threshold is 80 percent of the best count, truncated, and score_candidates demands
    // strictly more. A best count of 11 gives 8.8, then 8, so 9 shared words are needed; a best
    // count of 1 gives 0, so one word suffices.
    const auto min_num_common_words_thr = static_cast<unsigned int>(static_cast<float>(max_num_common_words) * 0.8f);
    float best_score = min_score;
    const auto scores = score_candidates(num_common_words, bow_vec, min_num_common_words_thr, min_score, best_score);
    std::vector<std::pair<float, std::shared_ptr<keyframe>>> ranked;
    ranked.reserve(scores.size());
    for (const auto& entry : scores) {
        ranked.emplace_back(entry.second, entry.first);
    }
    // Highest score first, with ties going to the lower id. Without the tie-break, equal scores
    // would come out in an order that depends on hash map iteration.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second->id_ < b.second->id_;
    });
    std::vector<std::shared_ptr<keyframe>> candidates;
    candidates.reserve(ranked.size());
    for (auto& entry : ranked) {
        candidates.push_back(std::move(entry.second));
    }
    return candidates;
}

// Returns a copy whose shared pointers keep the keyframes alive after the lock is gone, even if
// another thread erases them from the index meanwhile. Keyframes sharing no word never appear in
// it.
std::unordered_map<std::shared_ptr<keyframe>, unsigned int> bow_database::count_shared_words(
    const wordtree::BowVector& bow_vec, const keyframe_set& keyfrms_to_reject) const {
    std::lock_guard<std::mutex> lock(database_mutex);
    std::unordered_map<std::shared_ptr<keyframe>, unsigned int> counts;
    for (const auto& word : bow_vec) {
        const auto it = keyframes_in_word.find(word.first);
        if (it == keyframes_in_word.end()) {
            continue;
        }
        for (const auto& keyfrm : it->second) {
            if (keyfrms_to_reject.count(keyfrm)) {
                continue;
            }
            // A first encounter creates the entry at zero before it is incremented.
            ++counts[keyfrm];
        }
    }
    return counts;
}

std::unordered_map<std::shared_ptr<keyframe>, float> bow_database::score_candidates(
    const std::unordered_map<std::shared_ptr<keyframe>, unsigned int>& num_common_words,
    const wordtree::BowVector& bow_vec, unsigned int min_num_common_words_thr, float min_score,
    float& best_score) const {
    std::unordered_map<std::shared_ptr<keyframe>, float> scores;
    for (const auto& entry : num_common_words) {
        if (entry.second <= min_num_common_words_thr) {
            continue;
        }
        const float score = compute_bow_score(bow_vec, entry.first->bow_vector_);
        // A score equal to min_score is kept; only lower ones are dropped.
        if (min_score > score) {
            continue;
        }
        best_score = std::max(best_score, score);
        scores[entry.first] = score;
    }
    return scores;
}

} // namespace data
} // namespace vslam
