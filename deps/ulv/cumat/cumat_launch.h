// Launch shape of the image matrix's kernels: 16 x 16 threads per block,
// the grid rounded up over the image.
#pragma once

#include <cuda_runtime.h>

namespace ulv {

inline dim3 cumatBlock() { return dim3(16, 16); }
inline dim3 cumatGrid(int cols, int rows) { return dim3((cols + 15) / 16, (rows + 15) / 16); }

}  // namespace ulv
