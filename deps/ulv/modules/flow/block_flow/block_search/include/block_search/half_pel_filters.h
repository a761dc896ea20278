// Half-sample planes of a padded 8-bit plane: half a sample to the right (H),
// below (V) or both (D). Each filter reads and writes the whole width x height
// area; near the right and bottom edges it falls back to the bilinear value and
// finally to a copy, near the left and top edges to the bilinear value.
#pragma once

#include <cstdint>

namespace ulv::block_flow {

// (a + b + 1) >> 1 between neighbours.
void HalfPelBilinearH(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                      int32_t width, int32_t height);
void HalfPelBilinearV(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                      int32_t width, int32_t height);
// The rounded mean of the 2x2 square; needs a width of at least 2.
void HalfPelBilinearD(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                      int32_t width, int32_t height);
// (-1, 9, 9, -1) / 16, clamped; needs at least 4 samples in its direction.
void HalfPelCubicH(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                   int32_t width, int32_t height);
void HalfPelCubicV(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                   int32_t width, int32_t height);
// (1, -5, 20, 20, -5, 1) / 32, clamped; needs at least 6 samples in its direction.
void HalfPelSixTapH(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                    int32_t width, int32_t height);
void HalfPelSixTapV(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                    int32_t width, int32_t height);

}  // namespace ulv::block_flow
