// The per-pixel arithmetic of the RGB-to-YUV kernels, shared by the device
// code and the CPU tests: integer coefficient rows (Y, U, V; R, G, B
// weights), every result clamped to a byte (full-range blue and red would
// otherwise reach 256).
#pragma once

#include <cstdint>

#if defined(__CUDACC__)
#define OLMRENDER_HOST_DEVICE __host__ __device__
#else
#define OLMRENDER_HOST_DEVICE
#endif

namespace olmrender {
namespace rgb2yuv {

struct Table {
  int32_t k[9];
};

// Video range (luma 16..235, chroma 16..240) and full range, per standard;
// the rows as initialisers, so that the device code keeps its own copy in
// constant memory. BT.709's video-range U row sums to -1, so greys from 129
// up give U 127.
#define OLMRENDER_RGB2YUV_BT601_VIDEO {66, 129, 25, -38, -74, 112, 112, -94, -18}
#define OLMRENDER_RGB2YUV_BT709_VIDEO {47, 157, 16, -26, -87, 112, 112, -102, -10}
#define OLMRENDER_RGB2YUV_BT601_FULL {77, 150, 29, -43, -84, 127, 127, -106, -21}
#define OLMRENDER_RGB2YUV_BT709_FULL {54, 183, 19, -29, -99, 128, 128, -116, -12}

constexpr Table kRgb2Yuv_bt601_video_range = {OLMRENDER_RGB2YUV_BT601_VIDEO};
constexpr Table kRgb2Yuv_bt709_video_range = {OLMRENDER_RGB2YUV_BT709_VIDEO};
constexpr Table kRgb2Yuv_bt601_full_range = {OLMRENDER_RGB2YUV_BT601_FULL};
constexpr Table kRgb2Yuv_bt709_full_range = {OLMRENDER_RGB2YUV_BT709_FULL};

// The host's copy of a table.
inline const Table& SelectTable(bool fullRange, bool bt709) {
  if (fullRange) return bt709 ? kRgb2Yuv_bt709_full_range : kRgb2Yuv_bt601_full_range;
  return bt709 ? kRgb2Yuv_bt709_video_range : kRgb2Yuv_bt601_video_range;
}

OLMRENDER_HOST_DEVICE inline uint8_t ClampByte(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Arithmetic shifts: floor division by 256.
OLMRENDER_HOST_DEVICE inline uint8_t Luma(const Table& t, bool fullRange, int32_t r, int32_t g, int32_t b) {
  return ClampByte(((t.k[0] * r + t.k[1] * g + 128 + t.k[2] * b) >> 8) + (fullRange ? 0 : 16));
}
OLMRENDER_HOST_DEVICE inline uint8_t ChromaU(const Table& t, int32_t r, int32_t g, int32_t b) {
  return ClampByte(((t.k[3] * r + t.k[4] * g + 128 + t.k[5] * b) >> 8) + 128);
}
OLMRENDER_HOST_DEVICE inline uint8_t ChromaV(const Table& t, int32_t r, int32_t g, int32_t b) {
  return ClampByte(((t.k[6] * r + t.k[7] * g + 128 + t.k[8] * b) >> 8) + 128);
}

// One thread per pixel in blocks of 512: the grid covers every pixel and
// the kernels skip the threads past the last one.
constexpr int kThreadsPerBlock = 512;
OLMRENDER_HOST_DEVICE inline int BlockCount(int width, int height) {
  return (width * height + kThreadsPerBlock - 1) / kThreadsPerBlock;
}

}  // namespace rgb2yuv
}  // namespace olmrender
