/*
 * Computes gain maps that pull two overlapping images towards one seamless blend, by solving a
 * screened Poisson equation with cosine transforms. Init builds quarter-turn rotation maps;
 * GetRatioMap uses them to bring the seam onto the middle row, pads the sides, builds the
 * right-hand side in GetLaplacian, solves it in DCTSolve and rotates the resulting gains back. The
 * warped and padded images and the eigenvalue map are members reused from call to call, so calls
 * on one object must not overlap.
 */
#include "image_fusion/image_fusion_mlp_cpu.h"

#include <cmath>

#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "hpc/ulv_log.h"
#include "image_fusion/mlp_fusion_solve.h"

namespace ulv {

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kMargin = 0.1f;

// Weight of the first image on row r of the seam frame and on its two
// neighbours: 1 down to row h - 3, then 0.8, 0.6, 0.4, 0.2 on rows h - 2 ..
// h + 1, 0 from row h + 2.
struct RowWeights {
  float v, next, prev;
};

// next and prev are the weights of rows r + 1 and r - 1. With 8 rows, h is 4: row 2 gets v 0.8,
// next 0.6, prev 1.0, while row 1 has v 1 but next 0.8, and row 6 has v 0 but prev 0.2. Those two
// rows just outside the ramp need their own cases because one neighbour already lies on it.
RowWeights rowWeights(int r, int rows) {
  const int h = rows / 2, u = h - 2, t = h + 1;
  float v = static_cast<float>(t - r + 1) * 0.2f;
  RowWeights w{v, v - 0.2f, v + 0.2f};
  if (r < u) {
    w = {1.0f, r == u - 1 ? 1.0f - 0.2f : 1.0f, 1.0f};
  } else if (r > t) {
    w = {0.0f, 0.0f, r == t + 1 ? 0.2f : 0.0f};
  }
  return w;
}

}  // namespace

// The checks come before any assignment, so a rejected size leaves an earlier setup in force.
// cv::dct takes only even lengths, which is why an odd height is refused.
aError ImageFusionMLPCpu::Init(int width, int height) {
  static const char* fn = "ulv::ImageFusionMLPCpu::Init";
  ULV_FAIL_IF(height <= 0, -10, fn);
  ULV_FAIL_IF(width != 2 * height, -10, fn);
  ULV_FAIL_IF(height % 2 != 0, -10, fn);
  width_ = width;
  height_ = height;
  GetRotateMap(0, kHalfPi, 0, cv::Size(width, height), map_x_fwd_, map_y_fwd_);
  GetRotateMap(0, -kHalfPi, 0, cv::Size(width, height), map_x_inv_, map_y_inv_);
  return aError::Ok();
}

aError ImageFusionMLPCpu::GetRatioMap(cv::InputArray src1, cv::InputArray src2, cv::OutputArray ratio1,
                                      cv::OutputArray ratio2) {
  static const char* fn = "ulv::ImageFusionMLPCpu::GetRatioMap";
  // The maps exist only after a successful Init, so an empty one means Init has not been done.
  ULV_FAIL_IF(map_x_fwd_.empty(), -11, fn);
  const cv::Mat A = src1.getMat(), B = src2.getMat();
  // GetLaplacian reads the padded images through uint8_t pointers, so another depth would be
  // misread. The channel count is free as long as both images agree.
  ULV_FAIL_IF(CV_8U != A.depth(), -10, fn);
  ULV_FAIL_IF(CV_8U != B.depth(), -10, fn);
  ULV_FAIL_IF(A.size() != cv::Size(width_, height_), -10, fn);
  ULV_FAIL_IF(B.size() != A.size(), -10, fn);
  ULV_FAIL_IF(B.channels() != A.channels(), -10, fn);

  RemapExtend(A, map_x_fwd_, map_y_fwd_, warped1_);
  RemapExtend(B, map_x_fwd_, map_y_fwd_, warped2_);
  ExtendLeftRight(warped1_, padded1_, kMargin);
  ExtendLeftRight(warped2_, padded2_, kMargin);
  std::vector<cv::Mat> rhs;
  GetLaplacian(padded1_, padded2_, rhs);
  cv::Mat fused;
  DCTSolve(rhs, fused);
  // The solution still has the padded width; the margins must go before CalRatio can compare it
  // with the warped images pixel by pixel.
  FusionSideInPlace(fused);
  cv::Mat R1, R2;
  CalRatio(warped1_, warped2_, fused, R1, R2);
  BlurExtend(cv::Size(3, 11), R1);
  BlurExtend(cv::Size(3, 11), R2);
  ControlRatioMap(R1, R2);
  RemapExtendInPlace(R1, map_x_inv_, map_y_inv_);
  RemapExtendInPlace(R2, map_x_inv_, map_y_inv_);
  ControlLeftAndRight(R1);
  ControlLeftAndRight(R2);
  R1.copyTo(ratio1);
  R2.copyTo(ratio2);
  return aError::Ok();
}

// lambda times the row-blended image minus the divergence of the row-blended
// gradient field; a neighbour clamped at the border adds a zero difference.
void ImageFusionMLPCpu::GetLaplacian(const cv::Mat& padded1, const cv::Mat& padded2,
                                     std::vector<cv::Mat>& rhs) const {
  const int R = padded1.rows, C = padded1.cols, n = padded1.channels();
  rhs.resize(n);
  for (cv::Mat& plane : rhs) plane.create(R, C, CV_32F);
  const float lambda = lambda_;
  tbb::parallel_for(0, n, [&](int k) {
    for (int r = 0; r < R; ++r) {
      const RowWeights w = rowWeights(r, R);
      // E weighs the step from row r to r + 1 and J the step from r - 1 to r, each as the mean of
      // its two rows' weights. On row h - 2 that gives E = 0.7 and J = 0.9; row h - 1 gets J =
      // 0.7, the same value for the shared step, so what leaves one row enters the next.
      const float E = (w.v + w.next) * 0.5f, J = (w.v + w.prev) * 0.5f;
      const uint8_t* a = padded1.ptr<uint8_t>(r);
      const uint8_t* aUp = padded1.ptr<uint8_t>(std::max(r - 1, 0));
      const uint8_t* aDown = padded1.ptr<uint8_t>(std::min(r + 1, R - 1));
      const uint8_t* b = padded2.ptr<uint8_t>(r);
      const uint8_t* bUp = padded2.ptr<uint8_t>(std::max(r - 1, 0));
      const uint8_t* bDown = padded2.ptr<uint8_t>(std::min(r + 1, R - 1));
      float* out = rhs[k].ptr<float>(r);
      for (int c = 0; c < C; ++c) {
        const int e = c * n + k;
        const int eL = std::max(c - 1, 0) * n + k, eR = std::min(c + 1, C - 1) * n + k;
        const float av = a[e], bv = b[e];
        const float down = (1.0f - E) * (bDown[e] - bv) + E * (aDown[e] - av);
        const float up = (1.0f - J) * (bv - bUp[e]) + J * (av - aUp[e]);
        const float across = w.v * (a[eL] + a[eR] - 2.0f * av) + (1.0f - w.v) * (b[eL] + b[eR] - 2.0f * bv);
        // The lambda term ties the result to the blended brightness; gradients alone would fix it
        // only up to a constant. With identical inputs the weights cancel and this is lambda times
        // the image minus its Laplacian.
        out[c] = lambda * ((1.0f - w.v) * bv + w.v * av) - ((down - up) + across);
      }
    }
  });
}

void ImageFusionMLPCpu::DCTSolve(const std::vector<cv::Mat>& rhs, cv::Mat& fused) {
  // The eigenvalues of lambda - Laplacian with mirror boundaries in the
  // cosine basis, for the padded size in force; the smallest is lambda.
  if (eigen_map_.size() != rhs[0].size()) eigen_map_ = MlpEigenMap(rhs[0].rows, rhs[0].cols, lambda_, eps_);
  std::vector<cv::Mat> planes(rhs.size());
  // The eigenvalue map is filled before the loop because the channel tasks share it and only read
  // it. It is renewed on a size change alone, so a change of lambda_ or eps_ at the same size
  // would need it cleared.
  tbb::parallel_for(0, static_cast<int>(rhs.size()), [&](int k) {
    cv::Mat D;
    cv::dct(rhs[k], D, 0);
    cv::divide(D, eigen_map_, D);
    cv::idct(D, planes[k], 0);
  });
  if (planes.size() == 1) {
    // convertTo rounds and saturates, so solver overshoot such as 260.3 becomes 255 instead of
    // wrapping.
    planes[0].convertTo(fused, CV_8U);
  } else {
    cv::Mat merged;
    cv::merge(planes, merged);
    merged.convertTo(fused, CV_MAKETYPE(CV_8U, static_cast<int>(planes.size())));
  }
}

// The five-row box blur of a half-and-half mask gives 0.8, 0.6, 0.4, 0.2 on rows h - 2 to h + 1,
// the same ramp as rowWeights.
void ImageFusionMLPCpu::BlendGradients(const cv::Mat& image1, const cv::Mat& image2,
                                       std::vector<cv::Mat>& blended) {
  cv::Mat mask = cv::Mat::zeros(image1.size(), CV_32F);
  mask.rowRange(0, image1.rows / 2).setTo(1.0f);
  cv::blur(mask, mask, cv::Size(1, 5), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  cv::Mat f1, f2;
  image1.convertTo(f1, CV_MAKETYPE(CV_32F, image1.channels()), 1, 0);
  image2.convertTo(f2, CV_MAKETYPE(CV_32F, image2.channels()), 1, 0);
  std::vector<cv::Mat> g1, g2;
  GetGradients(f1, g1);
  GetGradients(f2, g2);
  blended.resize(5);
  for (size_t k = 0; k < 5; ++k) BlendByMask(blended[k], g1[k], g2[k], mask);
}

// Appends five matrices: the image itself (sharing its pixels), forward differences in x and y,
// and those differences shifted by one. For a row 3, 5, 9 gx is 2, 4, 0 and sx is 0, 2, 4, so gx -
// sx is the second difference. The zero in the last column matters: the circular shift moves it to
// the front.
void ImageFusionMLPCpu::GetGradients(const cv::Mat& img, std::vector<cv::Mat>& gradients) {
  gradients.reserve(gradients.size() + 5);
  gradients.push_back(img);
  cv::Mat gx = cv::Mat::zeros(img.size(), img.type()), gy = cv::Mat::zeros(img.size(), img.type());
  if (img.cols > 1)
    cv::subtract(img.colRange(1, img.cols), img.colRange(0, img.cols - 1), gx.colRange(0, img.cols - 1));
  if (img.rows > 1)
    cv::subtract(img.rowRange(1, img.rows), img.rowRange(0, img.rows - 1), gy.rowRange(0, img.rows - 1));
  gradients.push_back(gx);
  gradients.push_back(gy);
  cv::Mat sx, sy;
  int rows = 0, cols = 1;
  CircShift(gx, rows, cols, sx);
  rows = 1;
  cols = 0;
  CircShift(gy, rows, cols, sy);
  gradients.push_back(sx);
  gradients.push_back(sy);
}

// The shifts are references and come back reduced to the image size: -1 on 5 rows becomes 4. dst
// must not share pixels with src, since blocks are written while others are still to be read.
void ImageFusionMLPCpu::CircShift(const cv::Mat& src, int& rowShift, int& colShift, cv::Mat& dst) {
  if (dst.size() != src.size() || dst.type() != src.type()) dst.create(src.size(), src.type());
  if (src.empty()) return;
  rowShift = ((rowShift % src.rows) + src.rows) % src.rows;
  colShift = ((colShift % src.cols) + src.cols) % src.cols;
  const int r = rowShift, c = colShift, R = src.rows, C = src.cols;
  // Up to four blocks: the source's bottom-right corner lands top-left.
  auto block = [&](int sy, int sx, int h, int w, int dy, int dx) {
    if (h > 0 && w > 0) src(cv::Rect(sx, sy, w, h)).copyTo(dst(cv::Rect(dx, dy, w, h)));
  };
  block(R - r, C - c, r, c, 0, 0);
  block(R - r, 0, r, C - c, 0, c);
  block(0, C - c, R - r, c, r, 0);
  block(0, 0, R - r, C - c, r, c);
}

cv::Mat& ImageFusionMLPCpu::BlendByMask(cv::Mat& dst, const cv::Mat& A, const cv::Mat& B, const cv::Mat& mask) {
  dst = cv::Mat::zeros(A.size(), A.type());
  const int n = A.channels();
  const int total = static_cast<int>(A.total());
  // The loop walks all pixels with one flat index, which needs rows without gaps; a clone packs
  // them.
  const cv::Mat a = A.isContinuous() ? A : A.clone(), b = B.isContinuous() ? B : B.clone();
  const cv::Mat m = mask.isContinuous() ? mask : mask.clone();
  tbb::parallel_for(tbb::blocked_range<int>(0, total), [&](const tbb::blocked_range<int>& range) {
    const float* pa = a.ptr<float>();
    const float* pb = b.ptr<float>();
    const float* pm = m.ptr<float>();
    float* pd = dst.ptr<float>();
    for (int p = range.begin(); p < range.end(); ++p)
      for (int k = 0; k < n; ++k)
        pd[p * n + k] = pm[p] * pa[p * n + k] + (1.0f - pm[p]) * pb[p * n + k];
  });
  return dst;
}

}  // namespace ulv
