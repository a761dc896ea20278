#include "image_fusion/mlp_fusion_solve.h"

#include <cmath>
#include <vector>

namespace ulv {

cv::Mat MlpEigenMap(int H, int Wp, float lambda, float eps) {
  cv::Mat K = cv::Mat::zeros(2 * H, 2 * Wp, CV_32FC2);
  K.at<cv::Vec2f>(H, Wp)[0] = lambda + 4;
  K.at<cv::Vec2f>(H, Wp - 1)[0] = K.at<cv::Vec2f>(H, Wp + 1)[0] = -1;
  K.at<cv::Vec2f>(H - 1, Wp)[0] = K.at<cv::Vec2f>(H + 1, Wp)[0] = -1;
  cv::Mat F;
  cv::dft(K, F);
  cv::Mat eigen(H, Wp, CV_32F);
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < Wp; ++c) {
      // The stencil sits at (H, Wp): the transform carries the sign (-1)^(r + c).
      float v = F.at<cv::Vec2f>(r, c)[0] * ((r + c) % 2 == 0 ? 1.0f : -1.0f);
      if (std::fabs(v) < eps) v = v > 0 ? eps : -eps;
      eigen.at<float>(r, c) = v;
    }
  }
  return eigen;
}

void MlpDctSolve(const cv::Mat& rhs, const cv::Mat& eigen, cv::Mat& fused) {
  std::vector<cv::Mat> planes;
  cv::split(rhs, planes);
  for (cv::Mat& p : planes) {
    cv::Mat D;
    cv::dct(p, D, 0);
    cv::divide(D, eigen, D);
    cv::idct(D, p, 0);
  }
  cv::Mat merged;
  cv::merge(planes, merged);
  merged.convertTo(fused, CV_8UC3);
}

}  // namespace ulv
