// Built without the CUDA toolkit: the driver is never bound and no context is made.
#include "render/cuda/cuda_driver_context.h"

#include "llog/llog.h"

namespace repair {

void* CreateCudaDriverContext() {
  LLOG(WARNING) << "This build has no CUDA support.";
  return nullptr;
}

void DestroyCudaDriverContext(void*) {}

}  // namespace repair
