// Whether the CUDA and OpenCL back-ends are usable in this process.
#pragma once

namespace ulv {

// True when the CUDA runtime reports at least one device; asked anew on every call.
bool CudaSupport();
// No OpenCL back-end exists.
bool OpenCLSupport();

}  // namespace ulv
