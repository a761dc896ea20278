// The CUDA launches of the demosaic topic; builds without the CUDA toolkit
// answer that no device exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ulv::isp::internal {

// A device image: first element, row step in bytes, columns and rows.
template <typename T>
struct DeviceView {
  T* data;
  size_t step;
  int cols, rows;
};

// kernel_mosaic on the default stream, 32 x 16 blocks; returns without waiting.
void LaunchMosaic(DeviceView<const uint16_t> bgr, DeviceView<uint16_t> raw, uint32_t filters);

// The device buffers of one RCD run, dense: rows x cols floats each, the
// working image three floats per pixel.
struct RcdDeviceBuffers {
  float* cfa = nullptr;
  float* bgr = nullptr;
  float* vh = nullptr;
  float* pq = nullptr;
  float* lpf = nullptr;
};

bool AllocateRcdBuffers(int rows, int cols, RcdDeviceBuffers* buffers, std::string* error);
void FreeRcdBuffers(RcdDeviceBuffers* buffers);

// The 16-bit input into `cfa` scaled by 1 / white, on the default stream.
bool UploadRcdInput(DeviceView<const uint16_t> raw, const RcdDeviceBuffers& buffers, float white,
                    std::string* error);
// The RCD kernels over the whole image on a stream of their own, waiting at the end.
bool RunRcdKernels(const RcdDeviceBuffers& buffers, int rows, int cols, uint32_t filters, float eps,
                   float eps_sq, bool output_rgb, std::string* error);
// The working image into the 16-bit output scaled by white, rounded and saturated.
bool DownloadRcdOutput(const RcdDeviceBuffers& buffers, DeviceView<uint16_t> bgr, float white,
                       std::string* error);

}  // namespace ulv::isp::internal
