// Whether a CUDA device can run the blenders: the first device of compute
// capability 1 or higher, logged, becomes the current device.
#pragma once

namespace cvn::cuda {

bool selectCudaDevice();

}  // namespace cvn::cuda
