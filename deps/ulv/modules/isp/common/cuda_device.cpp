#include "isp/common/cuda_device.h"

#include <opencv2/core/cuda.hpp>

#include "hpc/backend_support.h"
#include "isp/common/isp_log.h"

namespace ulv::isp {

aError CheckCudaDevice() {
  // Our kernels need the CUDA runtime; device matrices need OpenCV's CUDA build.
  if (ulv::CudaSupport() && cv::cuda::getCudaEnabledDeviceCount() > 0) return Success();
  ISP_LOG(kLogE) << "ulv: cuda error: no CUDA device";
  return aError(-1, "no CUDA device");
}

}  // namespace ulv::isp
