/*
 * Keeps the values whose flag at the same position is set, in their original order; flags beyond
 * the last value are not read.
 */
#include "vslam/util/select.h"

namespace vslam {
namespace util {

std::vector<unsigned int> select_by_flags(const std::vector<unsigned int>& values, const std::vector<bool>& flags) {
    std::vector<unsigned int> selected;
    selected.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (flags.at(i)) {
            selected.push_back(values[i]);
        }
    }
    return selected;
}

} // namespace util
} // namespace vslam
