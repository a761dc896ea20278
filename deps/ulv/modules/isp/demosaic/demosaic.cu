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

using internal::RcdImage;

#define RCD_PIXEL                                      \
  const int x = blockIdx.x * blockDim.x + threadIdx.x; \
  const int y = blockIdx.y * blockDim.y + threadIdx.y; \
  if (x >= cols || y >= rows) return

__global__ void kernel_prepare(float* cfa, float* bgr, float* vh, float* pq, float* lpf, int cols, int rows,
                               unsigned filters, float eps_sq) {
  RCD_PIXEL;
  internal::RcdPrepareAt(RcdImage{cfa, bgr, vh, pq, lpf, cols, rows, filters}, x, y, eps_sq);
}
__global__ void kernel_computeGatRB(float* cfa, float* bgr, float* vh, float* lpf, int cols, int rows,
                                    unsigned filters, float eps) {
  RCD_PIXEL;
  internal::RcdGreenStepAt(RcdImage{cfa, bgr, vh, nullptr, lpf, cols, rows, filters}, x, y, eps);
}
__global__ void kernel_computeBRatRB(float* bgr, float* pq, int cols, int rows, unsigned filters, float eps) {
  RCD_PIXEL;
  internal::RcdOppositeStepAt(RcdImage{nullptr, bgr, nullptr, pq, nullptr, cols, rows, filters}, x, y, eps);
}
__global__ void kernel_computeRBatG(float* bgr, float* vh, int cols, int rows, unsigned filters, float eps) {
  RCD_PIXEL;
  internal::RcdColourAtGStepAt(RcdImage{nullptr, bgr, vh, nullptr, nullptr, cols, rows, filters}, x, y, eps);
}
__global__ void kernel_borderInterpolate(float* bgr, int border, int cols, int rows, unsigned filters) {
  RCD_PIXEL;
  internal::RcdBorderStepAt(RcdImage{nullptr, bgr, nullptr, nullptr, nullptr, cols, rows, filters}, x, y, border);
}

namespace {

// The entries no step writes near the edge, set as a host tile starts them.
__global__ void kernel_init(float* bgr, float* vh, float* pq, float* lpf, int cols, int rows) {
  RCD_PIXEL;
  internal::RcdInitAt(RcdImage{nullptr, bgr, vh, pq, lpf, cols, rows, 0u}, x, y);
}
// The working image from B, G, R to R, G, B in place.
__global__ void kernel_swap(float* bgr, int cols, int rows) {
  RCD_PIXEL;
  internal::RcdSwapAt(RcdImage{nullptr, bgr, nullptr, nullptr, nullptr, cols, rows, 0u}, x, y);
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
  const dim3 grid = Grid(cols, rows);
  if (status == cudaSuccess) {
    kernel_init<<<grid, kBlock, 0, stream>>>(b.bgr, b.vh, b.pq, b.lpf, cols, rows);
    kernel_prepare<<<grid, kBlock, 0, stream>>>(b.cfa, b.bgr, b.vh, b.pq, b.lpf, cols, rows, filters, eps_sq);
    kernel_computeGatRB<<<grid, kBlock, 0, stream>>>(b.cfa, b.bgr, b.vh, b.lpf, cols, rows, filters, eps);
    kernel_computeBRatRB<<<grid, kBlock, 0, stream>>>(b.bgr, b.pq, cols, rows, filters, eps);
    kernel_computeRBatG<<<grid, kBlock, 0, stream>>>(b.bgr, b.vh, cols, rows, filters, eps);
    kernel_borderInterpolate<<<grid, kBlock, 0, stream>>>(b.bgr, kRcdDeviceBorder, cols, rows, filters);
    if (output_rgb) kernel_swap<<<grid, kBlock, 0, stream>>>(b.bgr, cols, rows);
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
