// ULV_HOST_DEVICE: a function compiled for the CUDA device and for the host,
// so that the CPU checks the per-pixel arithmetic the kernels run.
#pragma once

#ifdef __CUDACC__
#define ULV_HOST_DEVICE __host__ __device__
#else
#define ULV_HOST_DEVICE
#endif
