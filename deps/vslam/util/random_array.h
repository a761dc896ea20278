#pragma once

#include <random>
#include <vector>

namespace vslam {
namespace util {

// A Mersenne twister: seeded with 5489 when fixed, from the random device otherwise.
std::mt19937 make_random_engine(bool use_fixed_seed);

// count distinct integers in [min, max] in random order.
std::vector<unsigned int> draw_random_indices(unsigned int count, int min, int max, std::mt19937& random_engine);

} // namespace util
} // namespace vslam
