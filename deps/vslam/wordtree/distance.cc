/*
 * Computes the distance from the feature buffered in Lx to one vocabulary node. Bit strings are
 * XORed word by word and their set bits counted; floats sum squared differences eight, four or one
 * at a time. set_feature must run before distanceTo, and the node must have num_words_ whole words
 * to read.
 */
#include "vslam/wordtree/distance.h"

#include <immintrin.h>

#include <array>

namespace wordtree {

namespace {

// Set bits of every byte value.
constexpr std::array<std::uint8_t, 256> make_bit_counts() {
    std::array<std::uint8_t, 256> counts{};
    for (int v = 0; v < 256; ++v) {
        counts[v] = static_cast<std::uint8_t>((v & 1) + ((v >> 1) & 1) + ((v >> 2) & 1) + ((v >> 3) & 1) +
                                              ((v >> 4) & 1) + ((v >> 5) & 1) + ((v >> 6) & 1) + ((v >> 7) & 1));
    }
    return counts;
}
// Built at compile time; entry 0x0b, binary 1011, is 3.
constexpr std::array<std::uint8_t, 256> bit_counts = make_bit_counts();

// Adds the table entries of the word's bytes: 0x0103 gives 1 + 2 = 3.
template <typename Word>
unsigned int bits_of(Word w) {
    unsigned int n = 0;
    for (std::size_t b = 0; b < sizeof(Word); ++b) {
        n += bit_counts[(w >> (8 * b)) & 0xff];
    }
    return n;
}

} // namespace

std::uint32_t L1_x32::distanceTo(const std::uint8_t* node) const {
    std::uint32_t d = 0;
    for (int i = 0; i < num_words_; ++i) {
        std::uint32_t w;
        // memcpy lets the node start at an address not aligned for the word.
        std::memcpy(&w, node + 4 * i, 4);
        d += bits_of(feature()[i] ^ w);
    }
    return d;
}

std::uint64_t L1_x64::distanceTo(const std::uint8_t* node) const {
    std::uint64_t d = 0;
    // Padding is compared too: 61 bytes are read as 8 words, 64 bytes. The feature's padding is
    // zero, so the node's must be zero as well to add nothing.
    for (int i = 0; i < num_words_; ++i) {
        std::uint64_t w;
        std::memcpy(&w, node + 8 * i, 8);
        d += bits_of(feature()[i] ^ w);
    }
    return d;
}

// The attribute enables AVX for this function alone, so it may run only where processor and system
// support it, which choose_distance checks.
__attribute__((target("avx"))) float L2_avx_generic::distanceTo(const std::uint8_t* node) const {
    __m256 sum = _mm256_setzero_ps();
    const auto* n = reinterpret_cast<const float*>(node);
    const auto* f = reinterpret_cast<const float*>(feature());
    for (int i = 0; i < num_words_; ++i) {
        // These loads need addresses divisible by 32: Lx aligns the feature buffer, and the caller
        // must align the nodes.
        const __m256 diff = _mm256_sub_ps(_mm256_load_ps(f + 8 * i), _mm256_load_ps(n + 8 * i));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(diff, diff));
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, sum);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7];
}

float L2_se3_generic::distanceTo(const std::uint8_t* node) const {
    __m128 sum = _mm_setzero_ps();
    const auto* n = reinterpret_cast<const float*>(node);
    const auto* f = reinterpret_cast<const float*>(feature());
    for (int i = 0; i < num_words_; ++i) {
        // As in the AVX version, but with 16-byte alignment.
        const __m128 diff = _mm_sub_ps(_mm_load_ps(f + 4 * i), _mm_load_ps(n + 4 * i));
        sum = _mm_add_ps(sum, _mm_mul_ps(diff, diff));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, sum);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// The fallback when alignment or processor rules out vector loads; its order of additions differs,
// so the last digits may too.
float L2_generic::distanceTo(const std::uint8_t* node) const {
    float d = 0.0f;
    for (int i = 0; i < num_words_; ++i) {
        float w;
        std::memcpy(&w, node + 4 * i, 4);
        const float diff = feature()[i] - w;
        d += diff * diff;
    }
    return d;
}

} // namespace wordtree
