#include "ColorConvert/RgbToYuvKernels.h"

#include <cuda_runtime.h>

#include "ColorConvert/RgbToYuvKernelMath.h"

namespace olmrender {

namespace {

// The device's copies of the tables.
__constant__ rgb2yuv::Table kRgb2Yuv_bt601_video_range = {OLMRENDER_RGB2YUV_BT601_VIDEO};
__constant__ rgb2yuv::Table kRgb2Yuv_bt601_full_range = {OLMRENDER_RGB2YUV_BT601_FULL};
__constant__ rgb2yuv::Table kRgb2Yuv_bt709_video_range = {OLMRENDER_RGB2YUV_BT709_VIDEO};
__constant__ rgb2yuv::Table kRgb2Yuv_bt709_full_range = {OLMRENDER_RGB2YUV_BT709_FULL};

__device__ const rgb2yuv::Table& TableOf(bool fullRange, bool bt709) {
  if (fullRange) return bt709 ? kRgb2Yuv_bt709_full_range : kRgb2Yuv_bt601_full_range;
  return bt709 ? kRgb2Yuv_bt709_video_range : kRgb2Yuv_bt601_video_range;
}

__device__ bool PixelOf(int width, int height, int* x, int* y) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i >= width * height) return false;
  *x = i % width;
  *y = i / width;
  return true;
}

template <bool FullRange>
__device__ void ToNv12(uint8_t* yPlane, uint8_t* uvPlane, cudaTextureObject_t tex, int width, int height, int yPitch,
                       int uvPitch, bool bt709) {
  int x, y;
  if (!PixelOf(width, height, &x, &y)) return;
  const uchar4 c = tex2D<uchar4>(tex, x, y);
  const rgb2yuv::Table& t = TableOf(FullRange, bt709);
  yPlane[y * yPitch + x] = rgb2yuv::Luma(t, FullRange, c.x, c.y, c.z);
  if ((x & 1) || (y & 1)) return;
  uint8_t* uv = uvPlane + (y / 2) * uvPitch + x;
  uv[0] = rgb2yuv::ChromaU(t, c.x, c.y, c.z);
  uv[1] = rgb2yuv::ChromaV(t, c.x, c.y, c.z);
}

template <bool FullRange>
__device__ void ToYuv420p(uint8_t* yPlane, uint8_t* uPlane, uint8_t* vPlane, cudaTextureObject_t tex, int width,
                          int height, int yPitch, int uPitch, int vPitch, bool bt709) {
  int x, y;
  if (!PixelOf(width, height, &x, &y)) return;
  const uchar4 c = tex2D<uchar4>(tex, x, y);
  const rgb2yuv::Table& t = TableOf(FullRange, bt709);
  yPlane[y * yPitch + x] = rgb2yuv::Luma(t, FullRange, c.x, c.y, c.z);
  if ((x & 1) || (y & 1)) return;
  uPlane[(y / 2) * uPitch + x / 2] = rgb2yuv::ChromaU(t, c.x, c.y, c.z);
  vPlane[(y / 2) * vPitch + x / 2] = rgb2yuv::ChromaV(t, c.x, c.y, c.z);
}

// Chroma of every even column on every row: a 4:2:2 frame.
__device__ void ToYuv422p(uint8_t* yPlane, uint8_t* uPlane, uint8_t* vPlane, cudaTextureObject_t tex, int width,
                          int height, int yPitch, int uPitch, int vPitch, bool bt709) {
  int x, y;
  if (!PixelOf(width, height, &x, &y)) return;
  const uchar4 c = tex2D<uchar4>(tex, x, y);
  const rgb2yuv::Table& t = TableOf(false, bt709);
  yPlane[y * yPitch + x] = rgb2yuv::Luma(t, false, c.x, c.y, c.z);
  if (x & 1) return;
  uPlane[y * uPitch + x / 2] = rgb2yuv::ChromaU(t, c.x, c.y, c.z);
  vPlane[y * vPitch + x / 2] = rgb2yuv::ChromaV(t, c.x, c.y, c.z);
}

__global__ void rgb2nv12(uint8_t* yPlane, uint8_t* uvPlane, cudaTextureObject_t tex, int width, int height,
                         int yPitch, int uvPitch, bool bt709) {
  ToNv12<false>(yPlane, uvPlane, tex, width, height, yPitch, uvPitch, bt709);
}

__global__ void rgb2nv12_fullrange(uint8_t* yPlane, uint8_t* uvPlane, cudaTextureObject_t tex, int width, int height,
                                   int yPitch, int uvPitch, bool bt709) {
  ToNv12<true>(yPlane, uvPlane, tex, width, height, yPitch, uvPitch, bt709);
}

__global__ void rgb2yuv420p(uint8_t* yPlane, uint8_t* uPlane, uint8_t* vPlane, cudaTextureObject_t tex, int width,
                            int height, int yPitch, int uPitch, int vPitch, bool bt709) {
  ToYuv420p<false>(yPlane, uPlane, vPlane, tex, width, height, yPitch, uPitch, vPitch, bt709);
}

__global__ void rgb2yuvj420p(uint8_t* yPlane, uint8_t* uPlane, uint8_t* vPlane, cudaTextureObject_t tex, int width,
                             int height, int yPitch, int uPitch, int vPitch, bool bt709) {
  ToYuv420p<true>(yPlane, uPlane, vPlane, tex, width, height, yPitch, uPitch, vPitch, bt709);
}

}  // namespace

// Registered with the module beside the four above; no launcher starts it.
__global__ void rgb2yuv422p(uint8_t* yPlane, uint8_t* uPlane, uint8_t* vPlane, cudaTextureObject_t tex, int width,
                            int height, int yPitch, int uPitch, int vPitch, bool bt709) {
  ToYuv422p(yPlane, uPlane, vPlane, tex, width, height, yPitch, uPitch, vPitch, bt709);
}

int convertRGBA2NV12(uint64_t texture, int width, int height, uint8_t* y, int yPitch, uint8_t* uv, int uvPitch,
                   bool fullRange, bool bt709) {
  const int blocks = rgb2yuv::BlockCount(width, height);
  if (blocks > 0) {
    if (fullRange)
      rgb2nv12_fullrange<<<blocks, rgb2yuv::kThreadsPerBlock>>>(y, uv, texture, width, height, yPitch, uvPitch, bt709);
    else
      rgb2nv12<<<blocks, rgb2yuv::kThreadsPerBlock>>>(y, uv, texture, width, height, yPitch, uvPitch, bt709);
  }
  cudaDeviceSynchronize();
  return static_cast<int>(cudaGetLastError());
}

int convertRGBA2YUV420P(uint64_t texture, int width, int height, uint8_t* y, int yPitch, uint8_t* u, int uPitch,
                      uint8_t* v, int vPitch, bool fullRange, bool bt709) {
  const int blocks = rgb2yuv::BlockCount(width, height);
  if (blocks > 0) {
    if (fullRange)
      rgb2yuvj420p<<<blocks, rgb2yuv::kThreadsPerBlock>>>(y, u, v, texture, width, height, yPitch, uPitch, vPitch,
                                                         bt709);
    else
      rgb2yuv420p<<<blocks, rgb2yuv::kThreadsPerBlock>>>(y, u, v, texture, width, height, yPitch, uPitch, vPitch,
                                                        bt709);
  }
  cudaDeviceSynchronize();
  return static_cast<int>(cudaGetLastError());
}

}  // namespace olmrender
