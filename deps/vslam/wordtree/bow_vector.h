#pragma once

#include <map>
#include <vector>

namespace wordtree {

using WordId = unsigned int;
using WordValue = double;
using NodeId = unsigned int;

// Word id to weight.
class BowVector : public std::map<WordId, WordValue> {};

// Vocabulary node id to the indices of the keypoints under it.
class FeatureVector : public std::map<NodeId, std::vector<unsigned int>> {};

// Similarity of two normalised vectors: with s the sum of the weight products of the shared
// words, 1 when s >= 1, else 1 - sqrt(1 - s).
double score_bow_vectors(const BowVector& a, const BowVector& b);

} // namespace wordtree
