// The "mlp" ratio-map fusion on the CPU: in the seam frame, one fused target
// made by a screened Poisson blend that follows the first image above the
// seam and the second below it, with values and gradients cross-faded over a
// few rows at the seam, solved with cosine transforms; each image's gain is
// the ratio of the target to it.
#pragma once

#include <vector>

#include "image_fusion/image_fusion_base.h"

namespace ulv {

class ImageFusionMLPCpu final : public ImageFusionBase {
 public:
  // A 2:1 panorama (the rotation and the side cross-fade cover the whole
  // sphere) of an even height (the solver's transforms take even lengths).
  aError Init(int width, int height) override;
  // 8-bit panoramas of the size given to Init, of one channel count; the maps
  // are 32-bit float with that channel count.
  aError GetRatioMap(cv::InputArray src1, cv::InputArray src2, cv::OutputArray ratio1,
                     cv::OutputArray ratio2) override;

 private:
  // Reached by the test of the gradient-field members.
  friend struct MlpGradientFieldAccess;

  // The right-hand side of the blend, one 32-bit plane per channel.
  void GetLaplacian(const cv::Mat& padded1, const cv::Mat& padded2, std::vector<cv::Mat>& rhs) const;
  // Solves (lambda - Laplacian) u = rhs with mirror boundaries; the 8-bit result.
  void DCTSolve(const std::vector<cv::Mat>& rhs, cv::Mat& fused);

  // A gradient-field form of the blend; nothing in the program calls it.
  // The five planes of GetGradients of each image, each blended by a mask
  // that is 1 in the upper half and 0 in the lower, softened over 5 rows.
  static void BlendGradients(const cv::Mat& image1, const cv::Mat& image2, std::vector<cv::Mat>& blended);
  // The image (as it is), its forward differences across and down (the last
  // column or row 0), and those differences shifted one column right and one
  // row down, wrapping around.
  static void GetGradients(const cv::Mat& img, std::vector<cv::Mat>& gradients);
  // dst(y, x) = src((y - rowShift) mod rows, (x - colShift) mod cols); the
  // shifts are brought into range in place.
  static void CircShift(const cv::Mat& src, int& rowShift, int& colShift, cv::Mat& dst);
  // mask * A + (1 - mask) * B per pixel and channel: A and B 32-bit float,
  // the mask one 32-bit channel.
  static cv::Mat& BlendByMask(cv::Mat& dst, const cv::Mat& A, const cv::Mat& B, const cv::Mat& mask);

  int width_ = 200;
  int height_ = 100;
  float lambda_ = 1e-4f;
  float eps_ = 1e-8f;
  cv::Mat eigen_map_;  // eigenvalues of the solver, for the padded size in force
  cv::Mat map_x_fwd_, map_y_fwd_;
  cv::Mat map_x_inv_, map_y_inv_;
  cv::Mat warped1_, warped2_;
  cv::Mat padded1_, padded2_;
};

}  // namespace ulv
