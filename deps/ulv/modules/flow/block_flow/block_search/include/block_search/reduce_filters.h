// Reduce-by-two filters: a W x H destination from the first 2W x 2H samples of
// the source. The separable kernels filter down the columns into 2W
// intermediate samples per destination row (so the destination pitch must be
// at least 2W and the planes must not overlap), then reduce each row in place.
#pragma once

#include <cstdint>

namespace ulv::block_flow {

// The (1, 3, 3, 1) / 8 kernel over the whole plane; the row range is ignored.
// The horizontal pass runs its rows in parallel; the call returns when all are done.
void ReduceBy2Kernel1331(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                         int32_t width, int32_t height, int32_t firstRow, int32_t endRow);
// Its passes alone: the vertical one over `intermediateWidth` (2W) columns,
// the parallel horizontal one in place over the destination rows.
void ReduceBy2Kernel1331Vertical(uint8_t* dst, const uint8_t* src, int32_t dstPitch,
                                 int32_t srcPitch, int32_t intermediateWidth, int32_t height);
void ReduceBy2Kernel1331Horizontal(uint8_t* dst, int32_t dstPitch, int32_t width,
                                   int32_t height);

// The rounded mean of each 2x2 square, over the whole plane or over the
// destination rows [firstRow, endRow).
void ReduceBy2Box(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                  int32_t width, int32_t height);
void ReduceBy2Box(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                  int32_t width, int32_t height, int32_t firstRow, int32_t endRow);

// The (1, 2, 1) / 4, (1, 9, 22, 22, 9, 1) / 64 and (1, 5, 10, 10, 5, 1) / 32
// kernels over the destination rows [firstRow, endRow), both passes; disjoint
// ranges may run on different threads.
void ReduceBy2Kernel121(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                        int32_t width, int32_t height, int32_t firstRow, int32_t endRow);
void ReduceBy2Kernel64(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                       int32_t width, int32_t height, int32_t firstRow, int32_t endRow);
void ReduceBy2Kernel32(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch,
                       int32_t width, int32_t height, int32_t firstRow, int32_t endRow);
// Their passes alone over a row range (the horizontal pass ignores `height`).
void ReduceBy2Kernel121Vertical(uint8_t* dst, const uint8_t* src, int32_t dstPitch,
                                int32_t srcPitch, int32_t intermediateWidth, int32_t height,
                                int32_t firstRow, int32_t endRow);
void ReduceBy2Kernel121Horizontal(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t height,
                                  int32_t firstRow, int32_t endRow);
void ReduceBy2Kernel64Vertical(uint8_t* dst, const uint8_t* src, int32_t dstPitch,
                               int32_t srcPitch, int32_t intermediateWidth, int32_t height,
                               int32_t firstRow, int32_t endRow);
void ReduceBy2Kernel64Horizontal(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t height,
                                 int32_t firstRow, int32_t endRow);
void ReduceBy2Kernel32Vertical(uint8_t* dst, const uint8_t* src, int32_t dstPitch,
                               int32_t srcPitch, int32_t intermediateWidth, int32_t height,
                               int32_t firstRow, int32_t endRow);
void ReduceBy2Kernel32Horizontal(uint8_t* dst, int32_t dstPitch, int32_t width, int32_t height,
                                 int32_t firstRow, int32_t endRow);

// (a + b + 1) >> 1 of two planes of one pitch.
void AveragePlanes(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t pitch,
                   int32_t width, int32_t height);

}  // namespace ulv::block_flow
