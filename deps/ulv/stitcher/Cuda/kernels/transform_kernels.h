// The CUDA transform kernels' host entry: a stacked two-lens map rewritten in
// place for one side-by-side image.
#pragma once

#include <cuda_runtime_api.h>

#include "Cuda/Device/device_mat.h"

namespace cvn::cudaTransform {

// The upper half of a CV_32FC2 map's rows into the left half of the image,
// the lower half into the right; the status of the closing device wait.
cudaError_t convertFisheye2SphereMap_57KTo4K(cuda::DeviceMat& map);

}  // namespace cvn::cudaTransform
