// A stand-in for the CUDA device, linked into the worker test in place of
// the runtime's memory, stream and object calls and of the HDR kernels'
// launchers: memory is host memory, copies and launches do nothing, and the
// KernelHdr launches are recorded. A test can hold the worker inside its
// next stream wait.
//
// For the OpenGL-shared route each device array holds one number for its
// picture: a registered OpenGL texture holds its own name, an upload takes
// the first byte of its host image, a download fills its host image with
// the number, and the route's kernels carry it along (a scaled source, its
// grey, the enhanced destination). A failed launch writes nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace cuda_stand_in {

struct HdrLaunch {
  int32_t width;
  int32_t height;
  int32_t pitch;
  int grey;  // the number the full-size grey texture held
};

// The KernelHdr launches so far, in order.
std::vector<HdrLaunch> HdrLaunches();

// A KernelHdrToSurface launch: the numbers of the source texture and of the
// full-size grey it read.
struct SurfaceLaunch {
  int source;
  int grey;
};

// The KernelHdrToSurface launches so far, in order.
std::vector<SurfaceLaunch> SurfaceLaunches();

// The next registration of that OpenGL texture is refused.
void FailNextRegistrationOf(uint32_t gl_texture);
// The next KernelScaleArea launch fails.
void FailNextScaleArea();
// The next copy between host memory and a device buffer fails.
void FailNextBufferCopy();

// The next stream wait blocks until Release; WaitUntilHeld returns once a
// wait is blocked there.
void HoldNextStreamWait();
void WaitUntilHeld();
void Release();

}  // namespace cuda_stand_in
