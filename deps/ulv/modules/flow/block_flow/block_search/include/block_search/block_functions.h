// The block-matching primitives of the block search, one fixed-size member per
// block size, and the tables that hand them out by size.
#pragma once

#include <cstdint>

namespace ulv::block_flow {

// (source block, source pitch in bytes, reference block, reference pitch) -> cost.
using BlockCostFunction = uint32_t (*)(const uint8_t* src, int32_t srcPitch, const uint8_t* ref,
                                       int32_t refPitch);
// (destination block, destination pitch, source block, source pitch).
using BlockCopyFunction = void (*)(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                                   int32_t srcPitch);

// Processor levels of the SAD table.
constexpr int32_t kPortableLevel = 0;
constexpr int32_t kSse2Level = 2;

// The SAD member for a block size, bits per sample (10 to 15 are looked up as
// 16) and processor level; null when the table has none. Size 0 x 0 at level 0
// is `ZeroBlockCost`.
BlockCostFunction GetBlockSadFunction(int32_t width, int32_t height, int32_t bitsPerSample,
                                      int32_t level);
// The 8-bit copy member for a block size (bytes per sample 1), or null.
BlockCopyFunction GetBlockCopyFunction(int32_t width, int32_t height, int32_t bytesPerSample);
// The 4x4-Hadamard cost member for a block size and 1 or 2 bytes per sample, or null.
BlockCostFunction GetBlockTransformCostFunction(int32_t width, int32_t height,
                                                int32_t bytesPerSample);

// Returns 0 for any block; the chroma cost when chroma takes no part.
uint32_t ZeroBlockCost(const uint8_t* src, int32_t srcPitch, const uint8_t* ref,
                       int32_t refPitch);

// The two kernels of the transform-cost family: half the sum of the absolute
// 4x4 Walsh-Hadamard coefficients of the difference, per 4x4 tile.
uint32_t HadamardCost4x4(const uint8_t* src, int32_t srcPitch, const uint8_t* ref,
                         int32_t refPitch);
uint32_t HadamardCost8x4(const uint8_t* src, int32_t srcPitch, const uint8_t* ref,
                         int32_t refPitch);
// The same for 16-bit little-endian samples (pitches still in bytes).
uint32_t HadamardCost4x4_16(const uint8_t* src, int32_t srcPitch, const uint8_t* ref,
                             int32_t refPitch);
uint32_t HadamardCost8x4_16(const uint8_t* src, int32_t srcPitch, const uint8_t* ref,
                             int32_t refPitch);

}  // namespace ulv::block_flow
