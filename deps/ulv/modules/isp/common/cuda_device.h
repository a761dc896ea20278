// The module's CUDA paths run only where a device answers.
#pragma once

#include "hpc/ulv_common.h"

namespace ulv::isp {

// Success when a CUDA device can run the module's device work; otherwise logs
// "ulv: cuda error: no CUDA device" and answers -1 with the message "no CUDA device".
aError CheckCudaDevice();

}  // namespace ulv::isp
