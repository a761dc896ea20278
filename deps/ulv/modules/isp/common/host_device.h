// Per-pixel arithmetic shared by the host loops and the CUDA kernels.
#pragma once

#ifdef __CUDACC__
#define ISP_HOST_DEVICE __host__ __device__
#else
#define ISP_HOST_DEVICE
#endif
