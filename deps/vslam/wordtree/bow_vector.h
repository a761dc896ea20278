#pragma once

#include <map>
#include <vector>

namespace wordtree {

using WordId = unsigned int;
// Held in double: the score's 1 - sqrt(1 - s) turns the rounding of float weights into a
// self-similarity near 0.9999 where a vector scored against itself must give 1.
using WordValue = double;
using NodeId = unsigned int;

// Word id to weight.
class BowVector : public std::map<WordId, WordValue> {
public:
    // Similarity of two normalised vectors: with s the sum of the weight products of the shared
    // words, 1 when s >= 1, else 1 - sqrt(1 - s).
    static double score(const BowVector& a, const BowVector& b);
};

// Vocabulary node id to the indices of the keypoints under it.
class FeatureVector : public std::map<NodeId, std::vector<unsigned int>> {};

} // namespace wordtree
