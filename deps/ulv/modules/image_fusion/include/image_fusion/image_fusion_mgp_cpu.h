// The "mgp" ratio-map fusion on the CPU: the two images in the seam frame,
// matched by the MGP2 solver on a band around the seam, turned into gain maps
// and resampled back.
#pragma once

#include <memory>
#include <vector>

#include "image_fusion/image_fusion_base.h"
#include "image_fusion/mgp2.h"

namespace ulv {

class ImageFusionMGPCpu final : public ImageFusionBase {
 public:
  ImageFusionMGPCpu();

  aError Init(int width, int height) override;
  aError GetRatioMap(cv::InputArray src1, cv::InputArray src2, cv::OutputArray ratio1,
                     cv::OutputArray ratio2) override;
  aError GetRatioMapFast(cv::InputArray src1, cv::InputArray src2, cv::OutputArray ratio1,
                         cv::OutputArray ratio2, const cv::Mat& mask) override;
  void SetMeshMode(bool enable) override { solver_->EnableMesh(enable); }
  void SetIterations(int count) override { solver_->SetIterationCount(count); }
  // A share of the height in (0, 1]; any other value keeps the ratio.
  void SetBandRatio(double ratio) override;
  void SetFirstFrame() override { solver_->MarkFirstFrame(); }

 private:
  void FillOutsideBand(cv::Mat& image, double ratio) const;
  void FillRatioOutput(const cv::Mat& gain, int lo, int hi, cv::Mat& out);
  void SeamMeanGains(const cv::Mat& A, const cv::Mat& B, int top, cv::Mat& G1, cv::Mat& G2);

  int width_ = 200;
  int height_ = 100;
  std::shared_ptr<MGP2> solver_;
  cv::Mat map_x_fwd_, map_y_fwd_;
  cv::Mat map_x_inv_, map_y_inv_;
  cv::Mat warped1_, warped2_;
  cv::Mat gain1_, gain2_;
  cv::Mat gain_pad_;
  std::vector<cv::Mat> padded_;
  std::vector<cv::Mat> corrected_;
  std::vector<cv::Mat> restored_;
  cv::Mat means_[4];  // the band rows of both sources and both targets, averaged along the seam
};

}  // namespace ulv
