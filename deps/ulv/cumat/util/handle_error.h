// The CUDA status reporter of the image matrix module.
#pragma once

#include <cuda_runtime_api.h>

namespace ulv {

// A failed status is logged at error severity as "<runtime text> in <file>
// at line <n>" and cleared from the runtime; the caller carries on.
void HandleError(cudaError_t status, const char* file, int line);

}  // namespace ulv

#define ULV_CUMAT_HANDLE(call) ::ulv::HandleError((call), __FILE__, __LINE__)
