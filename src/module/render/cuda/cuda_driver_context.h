// The driver side of the export pipeline's CUDA context. Built over the bound
// CUDA driver where the toolkit is present, and as an answer of "no context"
// where the program is built without it.
#pragma once

namespace repair {

// A floating context on device 0 (current on no thread); null when none can be made.
void* CreateCudaDriverContext();
void DestroyCudaDriverContext(void* context);

}  // namespace repair
