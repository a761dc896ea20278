// One thread per output pixel; threads outside the image do nothing. The
// arithmetic is the shared per-pixel functions the CPU tests check.
#include "hdr_cuda_kernels.h"

#include "hdr_single_image/hdr_cuda_pixel.h"

namespace ulv {
namespace hdr_cuda {

namespace {

__device__ bool Outside(int32_t x, int32_t y, int32_t width, int32_t height) { return x >= width || y >= height; }

__device__ int32_t ThreadX() { return static_cast<int32_t>(blockIdx.x * blockDim.x + threadIdx.x); }
__device__ int32_t ThreadY() { return static_cast<int32_t>(blockIdx.y * blockDim.y + threadIdx.y); }

__global__ void KernelHdr(const uint8_t* src, cudaTextureObject_t grey, cudaTextureObject_t map, uint8_t* dst,
                          float level, int32_t pitch, int32_t width, int32_t height) {
  const int32_t x = ThreadX(), y = ThreadY();
  if (Outside(x, y, width, height)) return;
  const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
  const float gain = HdrGain(tex2D<float>(grey, u, v), tex2D<float>(map, u, v));
  const size_t at = static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 3;
  for (int c = 0; c < 3; ++c) dst[at + c] = HdrChannel(static_cast<float>(src[at + c]), gain, level);
}

__global__ void KernelHdrToSurface(cudaTextureObject_t src, cudaTextureObject_t grey, cudaTextureObject_t map,
                                   cudaSurfaceObject_t dst, float level, int32_t step, int32_t width,
                                   int32_t height, int32_t surface_width, int32_t surface_height) {
  const int32_t x = ThreadX(), y = ThreadY();
  if (Outside(x, y, width, height) || !InsideSurface(x, y, step, surface_width, surface_height)) return;
  const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
  const float4 s = tex2D<float4>(src, u, v);
  const float gain = HdrGain(tex2D<float>(grey, u, v), tex2D<float>(map, u, v));
  const uchar4 out = make_uchar4(HdrChannel(s.x * 255.0f, gain, level), HdrChannel(s.y * 255.0f, gain, level),
                                 HdrChannel(s.z * 255.0f, gain, level), static_cast<uint8_t>(s.w * 255.0f));
  surf2Dwrite(out, dst, x * step, y);
}

__global__ void KernelScaleArea(cudaTextureObject_t src, cudaSurfaceObject_t dst, int32_t sw, int32_t sh, int32_t dw,
                                int32_t dh, int32_t /*bgra*/) {
  const int32_t x = ThreadX(), y = ThreadY();
  if (Outside(x, y, dw, dh)) return;
  const AreaWindow columns = AreaWindowOf(x, sw, dw);
  const AreaWindow rows = AreaWindowOf(y, sh, dh);
  float4 sum = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  int32_t count = 0;
  for (int32_t j = rows.first; j < rows.last; ++j) {
    for (int32_t i = columns.first; i < columns.last; ++i) {
      const float4 t = tex2D<float4>(src, (i + 0.5f) / sw, (j + 0.5f) / sh);
      sum.x += t.x * 255.0f;
      sum.y += t.y * 255.0f;
      sum.z += t.z * 255.0f;
      sum.w += t.w * 255.0f;
      ++count;
    }
  }
  if (count == 0) {
    // An enlarging reduction: no source pixel lies under this one.
    const float4 t = tex2D<float4>(src, (x + 0.5f) / dw, (y + 0.5f) / dh);
    sum = make_float4(t.x * 255.0f, t.y * 255.0f, t.z * 255.0f, t.w * 255.0f);
    count = 1;
  }
  surf2Dwrite(make_uchar4(AreaMean(sum.x, count), AreaMean(sum.y, count), AreaMean(sum.z, count),
                          AreaMean(sum.w, count)),
              dst, x * 4, y);
}

__global__ void KernelBgrToGrayWithSkin(cudaSurfaceObject_t src, cudaSurfaceObject_t skin, cudaSurfaceObject_t grey,
                                        int32_t width, int32_t height, int32_t /*bgra*/, int32_t with_skin) {
  const int32_t x = ThreadX(), y = ThreadY();
  if (Outside(x, y, width, height)) return;
  const uchar4 p = surf2Dread<uchar4>(src, x * 4, y);
  const float b = p.x, g = p.y, r = p.z;
  surf2Dwrite(GreyOfBgr(b, g, r), grey, x, y);
  if (with_skin != 0) surf2Dwrite(SkinOfBgr(b, g, r), skin, x * 4, y);
}

}  // namespace

const void* KernelHdrFunction() { return reinterpret_cast<const void*>(&KernelHdr); }
const void* KernelHdrToSurfaceFunction() { return reinterpret_cast<const void*>(&KernelHdrToSurface); }

cudaError_t LaunchKernelHdr(dim3 grid, dim3 block, cudaStream_t stream, const uint8_t* src, uint64_t grey,
                            uint64_t map, uint8_t* dst, float level, int32_t pitch, int32_t width, int32_t height) {
  KernelHdr<<<grid, block, 0, stream>>>(src, grey, map, dst, level, pitch, width, height);
  return cudaGetLastError();
}

cudaError_t LaunchKernelHdrToSurface(dim3 grid, dim3 block, cudaStream_t stream, uint64_t src, uint64_t grey,
                                     uint64_t map, uint64_t dst, float level, int32_t step, int32_t width,
                                     int32_t height, int32_t surface_width, int32_t surface_height) {
  KernelHdrToSurface<<<grid, block, 0, stream>>>(src, grey, map, dst, level, step, width, height, surface_width,
                                                 surface_height);
  return cudaGetLastError();
}

cudaError_t LaunchKernelScaleArea(dim3 grid, dim3 block, cudaStream_t stream, uint64_t src, uint64_t dst,
                                  int32_t src_width, int32_t src_height, int32_t dst_width, int32_t dst_height,
                                  int32_t bgra) {
  KernelScaleArea<<<grid, block, 0, stream>>>(src, dst, src_width, src_height, dst_width, dst_height, bgra);
  return cudaGetLastError();
}

cudaError_t LaunchKernelBgrToGrayWithSkin(dim3 grid, dim3 block, cudaStream_t stream, uint64_t src, uint64_t skin,
                                          uint64_t grey, int32_t width, int32_t height, int32_t bgra,
                                          int32_t with_skin) {
  KernelBgrToGrayWithSkin<<<grid, block, 0, stream>>>(src, skin, grey, width, height, bgra, with_skin);
  return cudaGetLastError();
}

}  // namespace hdr_cuda
}  // namespace ulv
