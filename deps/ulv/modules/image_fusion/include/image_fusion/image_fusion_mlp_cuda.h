// The "mlp" ratio-map fusion on CUDA: the CPU algorithm's steps as kernels on
// device images that Init allocates once, with the cosine-transform solve on
// the host. Inputs and outputs are GPU matrix headers; the outputs are
// headers over the fusion's own result images, valid until its next call.
#pragma once

#include <opencv2/core.hpp>

#include "cumat.h"
#include "image_fusion/image_fusion_base.h"

namespace ulv {

class MLPFusionMLPCUDA final : public ImageFusionBase {
 public:
  // -10 for a size the solve cannot take (H, W' and W' - W even, W' the
  // padded width); -70 when the device gives no memory.
  aError Init(int width, int height) override;
  // -10 for inputs that are not W x H three-channel GPU matrices or outputs
  // that are not GPU matrices; then -11 before a successful Init.
  aError GetRatioMap(cv::InputArray src1, cv::InputArray src2, cv::OutputArray ratio1,
                     cv::OutputArray ratio2) override;

 private:
  CUMat map_x_fwd_, map_y_fwd_, map_x_inv_, map_y_inv_;
  CUMat warped1_, warped2_, padded1_, padded2_;
  CUMat fused_padded_, fused_, rhs_;
  CUMat ratio1_, ratio2_, blurred1_, blurred2_;
  CUMat edges_;  // the first and last column of a result, before their fade
  CUMat result1_, result2_;
  cv::Mat eigen_map_;
  float lambda_ = 1e-4f;
  float eps_ = 1e-8f;
  int width_ = 200;
  int height_ = 100;
  int padded_width_ = 240;
  bool ready_ = false;
};

}  // namespace ulv
