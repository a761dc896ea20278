#pragma once

#include <cstdint>
#include <cstring>

#include <opencv2/core/mat.hpp>

namespace vslam {
namespace match {

// Number of differing bits of two 256-bit descriptors (one 32-byte row each), 0 to 256.
inline unsigned int hamming_distance(const cv::Mat& a, const cv::Mat& b) {
    const std::uint8_t* pa = a.ptr<std::uint8_t>();
    const std::uint8_t* pb = b.ptr<std::uint8_t>();
    unsigned int dist = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint64_t wa;
        std::uint64_t wb;
        std::memcpy(&wa, pa + 8 * i, 8);
        std::memcpy(&wb, pb + 8 * i, 8);
        dist += static_cast<unsigned int>(__builtin_popcountll(wa ^ wb));
    }
    return dist;
}

} // namespace match
} // namespace vslam
