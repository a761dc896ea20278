// Launches of the MLP fusion's CUDA kernels on the default stream.
#pragma once

#include <opencv2/core/types.hpp>

#include "image_fusion/mlp_fusion_cuda_math.h"

namespace ulv::mlp_cuda {

void RemapExtend(const Image8& src1, const Image8& src2, const Plane& mapX, const Plane& mapY, const Image8& out1,
                 const Image8& out2, const Image8& padded1, const Image8& padded2);
void Laplacian(const Image8& padded1, const Image8& padded2, const Gains& rhs, float lambda);
void FusionSide(const Image8& fusedPadded, const Image8& fused);
void CalRatio(const Image8& warped1, const Image8& warped2, const Image8& fused, const Gains& ratio1,
              const Gains& ratio2);
// ratio -> blurred over a window of `window` columns x rows (odd sizes), both maps.
void Blur(const Gains& ratio1, const Gains& ratio2, const Gains& blurred1, const Gains& blurred2,
          const cv::Size& window);
void ControlRatioMap(const Gains& ratio1, const Gains& ratio2, int rows);
void RemapConstant(const Gains& src, const Plane& mapX, const Plane& mapY, const Gains& dst);
// `edges` holds the ratio's first and last column as they are before.
void ControlLeftAndRight(const Gains& ratio, const Gains& edges, int columns);

}  // namespace ulv::mlp_cuda
