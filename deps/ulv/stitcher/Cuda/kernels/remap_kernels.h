// The CUDA remap kernels' host wrapper: a normalised map applied to a lens
// image on the caller's stream.
#pragma once

#include <cuda_runtime_api.h>

#include "Cuda/Device/device_mat.h"

namespace cvn::cuda_cvn {

// dst (8-bit, the source's channels, allocated by the caller) = src sampled
// through the normalised CV_32FC2 map; 16-bit sources are scaled by `scale`.
// Any other source type prints "not supported mapImageNorm type" and
// launches nothing. Waits for the device only on the null stream.
void mapImageNorm(const cuda::DeviceMat& src, cuda::DeviceMat& dst, const cuda::DeviceMat& map, float scale,
                  cudaStream_t stream);

}  // namespace cvn::cuda_cvn
