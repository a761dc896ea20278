// A stand-in for the CUDA device, linked into the worker test in place of
// the runtime's memory, stream and object calls and of the HDR kernels'
// launchers: memory is host memory, copies and launches do nothing, and the
// KernelHdr launches are recorded. A test can hold the worker inside its
// next stream wait.
#pragma once

#include <cstdint>
#include <vector>

namespace cuda_stand_in {

struct HdrLaunch {
  int32_t width;
  int32_t height;
  int32_t pitch;
};

// The KernelHdr launches so far, in order.
std::vector<HdrLaunch> HdrLaunches();

// The next stream wait blocks until Release; WaitUntilHeld returns once a
// wait is blocked there.
void HoldNextStreamWait();
void WaitUntilHeld();
void Release();

}  // namespace cuda_stand_in
