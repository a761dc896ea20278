#pragma once

#include <vector>

namespace vslam {
namespace util {

// The elements at the given indices, in index order; an index past the end raises std::out_of_range.
template <typename T, typename Alloc>
std::vector<T, Alloc> select_by_indices(const std::vector<T, Alloc>& source, const std::vector<unsigned int>& indices) {
    std::vector<T, Alloc> selected;
    selected.reserve(source.size());
    for (const unsigned int idx : indices) {
        selected.push_back(source.at(idx));
    }
    return selected;
}

// The values whose flag is set; a flag vector shorter than the values raises std::out_of_range.
std::vector<unsigned int> select_by_flags(const std::vector<unsigned int>& values, const std::vector<bool>& flags);

} // namespace util
} // namespace vslam
