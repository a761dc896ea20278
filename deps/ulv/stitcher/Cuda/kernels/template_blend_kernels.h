// The CUDA template blend kernels' host wrappers: the alpha blend of N
// fisheye images into a panorama in one pass, the panorama's direction table
// and the mirror of a lens map. They queue their work on the given stream.
#pragma once

#include <cuda_runtime_api.h>

#include <vector>

#include <opencv2/core.hpp>

#include "Cuda/Device/device_mat.h"

namespace cvn::cuda_cvn_template {

// One output of CV_8UC1..3 or CV_16UC1..3; any other type prints
// "not support alphaBlendAll type" and launches nothing. `rotation` is a
// device 3 x 3 CV_32F matrix; any other size turns nothing. Returns 0.
int alphaBlendAll(const std::vector<cuda::DeviceMat>& sources, cuda::DeviceMat& dst, const cuda::DeviceMat& map,
                  const cuda::DeviceMat& alpha, const cuda::DeviceMat& mask, const cuda::DeviceMat& sphereTable,
                  const cuda::DeviceMat& rotation, const cuda::DeviceMat& gain, bool applyGain,
                  const cuda::DeviceMat& vr180Alpha, const cv::Scalar& maxVal, const cv::Scalar& blackVal, int W,
                  int H, int srcW, int srcH, cudaStream_t stream);
// Fills a W x H CV_32FC4 table with the cells' unit directions.
void getSphereMap(cuda::DeviceMat& table, cudaStream_t stream);
// x becomes 0.5 - x in every element of a CV_32FC2 map (default stream).
void flipLeftMap(cuda::DeviceMat& map);

}  // namespace cvn::cuda_cvn_template
