// The tables of CUDA driver ("libcuda.so.1") and runtime ("libcudart.so")
// entry points that the export's context binds at run time for itself.
#pragma once

#include "Util/cuda_functions.h"

namespace repair {

using CudaDriverTable = olmrender::CudaDriverFunctions;
using CudaRuntimeTable = olmrender::CudaRuntimeFunctions;

// 0 when the library and every entry point were found; otherwise "Cannot
// load <name>" on the standard error, the table released, -1.
inline int LoadCudaDriverTable(CudaDriverTable** table) { return olmrender::LoadCudaDriverFunctions(table); }
inline int LoadCudaRuntimeTable(CudaRuntimeTable** table) { return olmrender::LoadCudaRuntimeFunctions(table); }
// Releases the library and the table and clears the pointer; nothing for a null one.
inline void FreeCudaDriverTable(CudaDriverTable** table) { olmrender::FreeCudaFunctions(table); }
inline void FreeCudaRuntimeTable(CudaRuntimeTable** table) { olmrender::FreeCudaFunctions(table); }

}  // namespace repair
