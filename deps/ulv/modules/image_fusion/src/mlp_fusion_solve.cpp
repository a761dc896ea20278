/*
 * Solves (lambda - Laplacian) f = rhs for each colour plane by dividing its DCT coefficients by
 * the operator's eigenvalues. The eigenvalue map depends only on size, lambda and eps, so one map
 * serves any number of images; its size must match the planes it divides.
 */
#include "image_fusion/mlp_fusion_solve.h"

#include <cmath>
#include <vector>

#include <tbb/parallel_for.h>

namespace ulv {

cv::Mat MlpEigenMap(int H, int Wp, float lambda, float eps) {
  // Doubling both sides makes DFT bin (r, c) equal lambda + 4 - 2cos(pi r / H) - 2cos(pi c / Wp),
  // the DCT eigenvalue; at (0, 0) that is lambda.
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
      // With lambda 0 the mean term is near zero; the clamp bounds the later division.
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

// Refused input leaves `fused` empty, which is the only sign of failure.
void MlpGradientSolve(const std::vector<cv::Mat>& field, const cv::Mat& eigen, float lambda, cv::Mat& fused) {
  fused.release();
  if (field.size() < 5 || field[0].empty() || field[0].depth() != CV_32F || field[0].size() != eigen.size() ||
      eigen.type() != CV_32FC1) {
    return;
  }
  for (size_t i = 1; i < 5; ++i) {
    if (field[i].size() != field[0].size() || field[i].type() != field[0].type()) return;
  }
  // div = (Gx - Gx shifted right) + (Gy - Gy shifted down).
  cv::Mat rhs = lambda * field[0] - ((field[1] - field[3]) + (field[2] - field[4]));
  std::vector<cv::Mat> planes;
  cv::split(rhs, planes);
  // Each task writes only its own plane and `eigen` is only read, so no lock is needed.
  tbb::parallel_for(0, static_cast<int>(planes.size()), [&](int k) {
    cv::Mat D;
    cv::dct(planes[k], D, 0);
    cv::divide(D, eigen, D);
    cv::idct(D, planes[k], 0);
  });
  cv::Mat merged;
  cv::merge(planes, merged);
  merged.convertTo(fused, CV_MAKETYPE(CV_8U, static_cast<int>(planes.size())));
}

}  // namespace ulv
