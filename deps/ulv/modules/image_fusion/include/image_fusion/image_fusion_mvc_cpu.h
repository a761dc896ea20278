// The "mvc" ratio-map fusion on the CPU: the colour difference of the two
// images along the seam, rated per seam column by how much the images
// resemble each other there, spread over the region as a smooth membrane by
// a distance-weighted interpolation; each image moves half-way towards the
// other with it, and the corrected images become gain maps.
#pragma once

#include <vector>

#include "image_fusion/image_fusion_base.h"

namespace ulv {

class ImageFusionMVCCpu final : public ImageFusionBase {
 public:
  // Half of the two images' difference across the seam, per padded column.
  using SeamDiff = std::vector<cv::Vec3f>;

  // Any panorama at least 2 rows high.
  aError Init(int width, int height) override;
  // 8-bit three-channel panoramas of the size given to Init; other channel
  // counts are left uncorrected (the maps stay 1 away from the margins).
  aError GetRatioMap(cv::InputArray src1, cv::InputArray src2, cv::OutputArray ratio1,
                     cv::OutputArray ratio2) override;

  // The steps of the fusion on the padded pair in the seam frame.
  void MVCFusion(cv::Mat& padded1, cv::Mat& padded2);
  void GetSeamDiff(const cv::Mat& padded1, const cv::Mat& padded2, SeamDiff& difference) const;
  void CalSeamSimilarity(const cv::Mat& padded1, const cv::Mat& padded2, std::vector<float>& similarity) const;
  void InterpolateMembrane(const std::vector<cv::Point>& boundary, const SeamDiff& difference,
                           const std::vector<float>& similarity, cv::Mat& membrane) const;
  void ApplyMembrane(const cv::Mat& membrane, cv::Mat& padded1, cv::Mat& padded2) const;

  // Neither is called in the program. The membrane of InterpolateMembrane
  // with the grey level as a third weight (8-bit BGR images), into the
  // membrane member:
  void InterpolateMembraneGuided(const std::vector<float>& similarity, const SeamDiff& difference,
                                 const std::vector<cv::Point>& boundary, const cv::Mat& image1,
                                 const cv::Mat& image2);
  // image1 above the middle row into image2 below it, over 4 rows; `result`
  // must already be an 8-bit three-channel image of image1's size.
  static void AlphaBlend(const cv::Mat& image1, const cv::Mat& image2, cv::Mat& result);

  const std::vector<cv::Point>& boundary() const { return boundary_; }
  const cv::Mat& membrane() const { return membrane_; }

 private:
  int width_ = 200;
  int height_ = 100;
  std::vector<cv::Point> boundary_;  // the seam points, (i, height / 2)
  std::vector<float> grey_weights_;  // by grey-level difference, for the guided membrane
  int boundary_count_ = 0;
  cv::Mat map_x_fwd_, map_y_fwd_;
  cv::Mat map_x_inv_, map_y_inv_;
  cv::Mat rotated1_, rotated2_;
  cv::Mat padded1_, padded2_;
  cv::Mat membrane_;
  cv::Mat corrected1_, corrected2_;
  cv::Mat distance_weights_;  // by vertical (rows) and horizontal (columns) distance to a seam point
};

}  // namespace ulv
