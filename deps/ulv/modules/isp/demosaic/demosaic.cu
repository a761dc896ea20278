// The demosaic kernels: re-mosaicing, and the RCD steps over the whole image,
// one thread per pixel in 32 x 16 blocks.
#include <cuda_runtime.h>

#include "isp/demosaic/demosaic_kernels.h"
#include "isp/demosaic/rcd_kernels.h"

namespace ulv::isp {

__global__ void kernel_mosaic(internal::DeviceView<const uint16_t> bgr, internal::DeviceView<uint16_t> raw, int width,
                              int height, uint32_t filters) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || y >= height) return;
  const auto* in = reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(bgr.data) + y * bgr.step);
  auto* out = reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(raw.data) + y * raw.step);
  out[x] = in[3 * x + 2 - ColorAt(filters, y, x)];
}

namespace {

using internal::RcdImage;

#define RCD_PIXEL                                    \
  const int x = blockIdx.x * blockDim.x + threadIdx.x; \
  const int y = blockIdx.y * blockDim.y + threadIdx.y; \
  if (x >= im.cols || y >= im.rows) return

__global__ void kernel_init(RcdImage im) {
  RCD_PIXEL;
  internal::RcdInitAt(im, x, y);
}
__global__ void kernel_prepare(RcdImage im, float eps_sq) {
  RCD_PIXEL;
  internal::RcdPrepareAt(im, x, y, eps_sq);
}
__global__ void kernel_computeGatRB(RcdImage im, float eps) {
  RCD_PIXEL;
  internal::RcdGreenStepAt(im, x, y, eps);
}
__global__ void kernel_computeBRatRB(RcdImage im, float eps) {
  RCD_PIXEL;
  internal::RcdOppositeStepAt(im, x, y, eps);
}
__global__ void kernel_computeRBatG(RcdImage im, float eps) {
  RCD_PIXEL;
  internal::RcdColourAtGStepAt(im, x, y, eps);
}
__global__ void kernel_borderInterpolate(RcdImage im, int border) {
  RCD_PIXEL;
  internal::RcdBorderStepAt(im, x, y, border);
}
__global__ void kernel_swap(RcdImage im) {
  RCD_PIXEL;
  internal::RcdSwapAt(im, x, y);
}
__global__ void kernel_upload(internal::DeviceView<const uint16_t> raw, float* cfa, float scale) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= raw.cols || y >= raw.rows) return;
  const auto* in = reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(raw.data) + y * raw.step);
  cfa[y * raw.cols + x] = in[x] * scale;
}
__global__ void kernel_download(const float* bgr, internal::DeviceView<uint16_t> out, float scale) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= out.cols || y >= out.rows) return;
  auto* row = reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(out.data) + y * out.step);
  for (int k = 0; k < 3; ++k) {
    const float v = rintf(bgr[3 * (y * out.cols + x) + k] * scale);
    row[3 * x + k] = static_cast<uint16_t>(v < 0.f ? 0.f : (v > 65535.f ? 65535.f : v));
  }
}

dim3 Grid(int cols, int rows) { return dim3((cols + 31) / 32, (rows + 15) / 16); }
const dim3 kBlock(32, 16);

bool Status(cudaError_t status, std::string* error) {
  if (status == cudaSuccess) return true;
  const char* text = cudaGetErrorString(status);
  *error = text != nullptr ? text : "null";
  return false;
}

}  // namespace

namespace internal {

void LaunchMosaic(DeviceView<const uint16_t> bgr, DeviceView<uint16_t> raw, uint32_t filters) {
  kernel_mosaic<<<Grid(raw.cols, raw.rows), kBlock>>>(bgr, raw, raw.cols, raw.rows, filters);
}

bool AllocateRcdBuffers(int rows, int cols, RcdDeviceBuffers* b, std::string* error) {
  const size_t n = static_cast<size_t>(rows) * cols * sizeof(float);
  float** planes[5] = {&b->cfa, &b->bgr, &b->vh, &b->pq, &b->lpf};
  for (int i = 0; i < 5; ++i) {
    if (!Status(cudaMalloc(reinterpret_cast<void**>(planes[i]), i == 1 ? 3 * n : n), error)) {
      FreeRcdBuffers(b);
      return false;
    }
  }
  return true;
}

void FreeRcdBuffers(RcdDeviceBuffers* b) {
  for (float* p : {b->cfa, b->bgr, b->vh, b->pq, b->lpf})
    if (p != nullptr) cudaFree(p);
  *b = RcdDeviceBuffers();
}

bool UploadRcdInput(DeviceView<const uint16_t> raw, const RcdDeviceBuffers& b, float white, std::string* error) {
  kernel_upload<<<Grid(raw.cols, raw.rows), kBlock>>>(raw, b.cfa, 1.f / white);
  return Status(cudaGetLastError(), error);
}

bool RunRcdKernels(const RcdDeviceBuffers& b, int rows, int cols, uint32_t filters, float eps, float eps_sq,
                   bool output_rgb, std::string* error) {
  cudaStream_t stream;
  if (!Status(cudaStreamCreate(&stream), error)) return false;
  // The stream runs after the upload on the default stream.
  cudaError_t status = cudaDeviceSynchronize();
  const RcdImage im{b.cfa, b.bgr, b.vh, b.pq, b.lpf, cols, rows, filters};
  const dim3 grid = Grid(cols, rows);
  if (status == cudaSuccess) {
    kernel_init<<<grid, kBlock, 0, stream>>>(im);
    kernel_prepare<<<grid, kBlock, 0, stream>>>(im, eps_sq);
    kernel_computeGatRB<<<grid, kBlock, 0, stream>>>(im, eps);
    kernel_computeBRatRB<<<grid, kBlock, 0, stream>>>(im, eps);
    kernel_computeRBatG<<<grid, kBlock, 0, stream>>>(im, eps);
    kernel_borderInterpolate<<<grid, kBlock, 0, stream>>>(im, kRcdDeviceBorder);
    if (output_rgb) kernel_swap<<<grid, kBlock, 0, stream>>>(im);
    status = cudaGetLastError();
    if (status == cudaSuccess) status = cudaStreamSynchronize(stream);
  }
  cudaStreamDestroy(stream);
  return Status(status, error);
}

bool DownloadRcdOutput(const RcdDeviceBuffers& b, DeviceView<uint16_t> bgr, float white, std::string* error) {
  kernel_download<<<Grid(bgr.cols, bgr.rows), kBlock>>>(b.bgr, bgr, white);
  cudaError_t status = cudaGetLastError();
  if (status == cudaSuccess) status = cudaDeviceSynchronize();
  return Status(status, error);
}

}  // namespace internal

}  // namespace ulv::isp
