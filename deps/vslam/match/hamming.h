#pragma once

#include <cstdint>
#include <cstring>

#include <opencv2/core/mat.hpp>

namespace vslam {
namespace match {

// Set bits of a 32-bit word by the branch-free parallel count: sums of adjacent bits, of bit
// pairs, of nibbles, then the four byte sums added by one multiplication into the top byte.
inline unsigned int bit_count(std::uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0f0f0f0fu;
    return (v * 0x01010101u) >> 24;
}

// Number of differing bits of two 256-bit descriptors given by their 32 bytes, 0 to 256.
inline unsigned int hamming_distance(const std::uint8_t* a, const std::uint8_t* b) {
    unsigned int dist = 0;
    for (int i = 0; i < 8; ++i) {
        std::uint32_t wa;
        std::uint32_t wb;
        std::memcpy(&wa, a + 4 * i, 4);
        std::memcpy(&wb, b + 4 * i, 4);
        dist += bit_count(wa ^ wb);
    }
    return dist;
}

// Number of differing bits of two 256-bit descriptors (one 32-byte row each), 0 to 256.
inline unsigned int hamming_distance(const cv::Mat& a, const cv::Mat& b) {
    return hamming_distance(a.ptr<std::uint8_t>(), b.ptr<std::uint8_t>());
}

} // namespace match
} // namespace vslam
