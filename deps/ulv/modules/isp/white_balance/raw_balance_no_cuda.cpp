// Builds without the CUDA toolkit have no kernel to launch.
#include "isp/white_balance/raw_balance_kernels.h"

namespace ulv::isp::internal {

bool LaunchRawBalance(cv::cuda::PtrStepSz<uint16_t>, cv::cuda::PtrStepSz<uint16_t>, uint32_t, float, float,
                      const float (&)[3], bool, std::string* error) {
  *error = "no CUDA device";
  return false;
}

}  // namespace ulv::isp::internal
