// The launches of a build without the CUDA kernels (SALVORA_CUDA_KERNELS
// off): no kernel can run, every launch reports cudaErrorNotSupported.
#include "ColorConvert/RgbToYuvKernels.h"

namespace olmrender {

namespace {
constexpr int kNotSupported = 801;  // cudaErrorNotSupported
}  // namespace

int convertRGBA2NV12(uint64_t, int, int, uint8_t*, int, uint8_t*, int, bool, bool) { return kNotSupported; }

int convertRGBA2YUV420P(uint64_t, int, int, uint8_t*, int, uint8_t*, int, uint8_t*, int, bool, bool) {
  return kNotSupported;
}

}  // namespace olmrender
