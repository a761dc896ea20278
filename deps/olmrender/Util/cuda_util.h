// The process's CUDA set-up: the NVIDIA test with the once-only driver
// initialisation, contexts, and the context of a CUDA hardware frame.
#pragma once

#include <cuda.h>

struct AVFrame;

namespace olmrender {

class CudaUtil {
 public:
  // Without an NVIDIA adapter only logs; otherwise binds the tables and runs
  // cuInit once per process.
  static void SureInitCuda();
  // Both the driver and the runtime tables are bound.
  static bool IsCudaAvailable();
  // A new context on device 0, not left current; the caller owns it.
  static CUcontext CreateCudaContext();
  // False only when the driver is not bound; the driver's answer is not reported.
  static bool PushCudaContext(CUcontext context);
  // Pops the calling thread's current context; always false.
  static bool PopCudaContext();
  static CUcontext GetCurrentCudaContext();
  // The context behind a CUDA frame's frames context; null for other frames.
  static CUcontext GetFrameCudaContext(const AVFrame* frame);
};

}  // namespace olmrender
