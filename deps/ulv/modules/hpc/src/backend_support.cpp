/*
 * Answers whether each back-end is usable; builds without ULV_WITH_CUDA always refuse CUDA.
 */
#include "hpc/backend_support.h"

#ifdef ULV_WITH_CUDA
#include "cuda_layer/cud_device.h"
#endif

namespace ulv {

bool CudaSupport() {
#ifdef ULV_WITH_CUDA
  return cud::CudDevice::DeviceCount() > 0;
#else
  return false;
#endif
}

bool OpenCLSupport() { return false; }

}  // namespace ulv
