/*
 * Seeds random engines and draws distinct indices by oversampling, removing duplicates and topping
 * up.
 */
#include "vslam/util/random_array.h"

#include <algorithm>
#include <array>

namespace vslam {
namespace util {

std::mt19937 make_random_engine(bool use_fixed_seed) {
    if (use_fixed_seed) {
        return std::mt19937();
    }
    std::random_device device;
    std::array<unsigned int, 10> values;
    for (auto& v : values) {
        v = device();
    }
    std::seed_seq seq(values.begin(), values.end());
    return std::mt19937(seq);
}

std::vector<unsigned int> draw_random_indices(unsigned int count, int min, int max, std::mt19937& random_engine) {
    // The surplus makes up for duplicates: count 10 draws 12, while count 4 gives 4.8, cut to 4,
    // with no surplus.
    const auto target = static_cast<std::size_t>(1.2 * count);
    std::uniform_int_distribution<int> dist(0, max - min);
    std::vector<unsigned int> indices;
    indices.reserve(target + count);
    // Needs max - min + 1 >= count, as the loop ends only at exactly count distinct values.
    while (indices.size() != count) {
        while (indices.size() < target) {
            indices.push_back(static_cast<unsigned int>(min + dist(random_engine)));
        }
        // std::unique drops only adjacent equals, so the sort must come first.
        std::sort(indices.begin(), indices.end());
        indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
        if (indices.size() > count) {
            indices.resize(count);
        }
    }
    std::shuffle(indices.begin(), indices.end(), random_engine);
    return indices;
}

} // namespace util
} // namespace vslam
