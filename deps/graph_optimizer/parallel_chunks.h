#pragma once

#include <algorithm>
#include <cstddef>

#include <opencv2/core/utility.hpp>

namespace graphopt {

// Calls fn(begin, end) over [0, count) in chunks of a fixed size, on the worker threads when
// there are more than 512 items (fewer take longer to hand out than to do). The chunks do not
// depend on the thread count.
template <typename Fn>
void for_each_chunk(std::size_t count, Fn fn) {
    constexpr std::size_t chunk = 128;
    constexpr std::size_t min_parallel = 512;
    const std::size_t num_chunks = (count + chunk - 1) / chunk;
    const auto run = [&](const cv::Range& chunks) {
        const auto begin = static_cast<std::size_t>(chunks.start) * chunk;
        fn(begin, std::min(count, static_cast<std::size_t>(chunks.end) * chunk));
    };
    if (count > min_parallel) {
        cv::parallel_for_(cv::Range(0, static_cast<int>(num_chunks)), run);
    } else if (count > 0) {
        run(cv::Range(0, static_cast<int>(num_chunks)));
    }
}

} // namespace graphopt
