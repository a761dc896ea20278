// The seamless blender's CUDA kernels' host wrappers: a lens's belt map
// composed from its part of the fisheye-to-sphere map, the cut of both belt
// maps at the lens wrap, and the bend of a lens map along the seam flow.
#pragma once

#include <cuda_runtime_api.h>

#include "Cuda/Device/device_mat.h"

namespace cvn::cuda_cvn_seamless {

// dst(x, y) = table sampled at coords(x, y), over W x H; waits for the device.
void mapMerge(const cuda::DeviceMat& coords, const cuda::DeviceMat& table, cuda::DeviceMat& dst, int W, int H,
              int tableW, int tableH);
// Cuts lens 0's belt map right of its middle and lens 1's left of it at the
// first jump of x by more than 0.005; the status of the final device wait.
cudaError_t filterFisheye2LineMap(cuda::DeviceMat& left, cuda::DeviceMat& right);
// Bends the W x H lens map inside the blend band; waits only on the null stream.
void gpu_getLineSphereMap(const cuda::DeviceMat& beltMap, const cuda::DeviceMat& flow, const cuda::DeviceMat& alpha,
                          const cuda::DeviceMat& line2Sphere, cuda::DeviceMat& dst, int Wb, int Hb, int W, int H,
                          cudaStream_t stream);

// dst (CV_8UC1, allocated) = the grey of the CV_8UC3 BGR src; default stream.
void bgrToGrey(const cuda::DeviceMat& src, cuda::DeviceMat& dst);
// image (CV_8UC1) = 0 where mask (CV_8UC1, same size) is not 0; default stream.
void zeroWhereMasked(cuda::DeviceMat& image, const cuda::DeviceMat& mask);

}  // namespace cvn::cuda_cvn_seamless
