#include "image_fusion/image_fusion_mgp_cpu.h"

#include <cmath>

#include <tbb/parallel_for.h>

#include "hpc/ulv_log.h"

namespace ulv {

namespace {
constexpr float kHalfPi = 1.5707964f;
constexpr float kMargin = 0.03f;

int roundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// The columns of the seam over which the gains are measured: a twentieth of
// the seam's circle (18 degrees), odd so that it centres on its column.
int seamWindow(int width) { return (width / 20) | 1; }
bool IsColourImage(const cv::Mat& image, const cv::Size& size) {
  return image.type() == CV_8UC3 && image.size() == size;
}

}  // namespace

ImageFusionMGPCpu::ImageFusionMGPCpu() : solver_(std::make_shared<MGP2>(false)) {}

void ImageFusionMGPCpu::SetBandRatio(double ratio) {
  // Outside (0, 1] the band would leave the region or hold no row.
  if (!(ratio > 0.0 && ratio <= 1.0)) {
    llog::LogMessage(LLOG_FILE, "ulv::ImageFusionMGPCpu::SetBandRatio", __LINE__, llog::kSeverityWARNING).stream()
        << "ulv: invalid band ratio " << ratio << ", keeping " << solver_->GetBandRatio();
    return;
  }
  solver_->SetRatio(ratio);
}

aError ImageFusionMGPCpu::Init(int width, int height) {
  // Any panorama with room for the seam rows and a wrapped margin.
  ULV_FAIL_IF(width < 2 || height < 4, -10, ULV_FUNCTION_NAME("ImageFusionMGPCpu::Init"));
  width_ = width;
  height_ = height;
  GetRotateMap(0, kHalfPi, 0, cv::Size(width, height), map_x_fwd_, map_y_fwd_);
  GetRotateMap(0, -kHalfPi, 0, cv::Size(width, height), map_x_inv_, map_y_inv_);
  const int pad = static_cast<int>(std::nearbyint(static_cast<float>(width) * kMargin));
  solver_->Setup(width + 2 * pad, height, 6.0f);
  // Too few band rows for the seam window: nothing to fuse through.
  ULV_FAIL_IF(!solver_->SeamFitsBand(), -10, ULV_FUNCTION_NAME("ImageFusionMGPCpu::Init"));
  padded_.assign(2, cv::Mat());
  corrected_.assign(2, cv::Mat());
  restored_.assign(2, cv::Mat());
  gain1_ = cv::Mat(height, width, CV_32FC3, cv::Scalar::all(1.0));
  gain2_ = cv::Mat(height, width, CV_32FC3, cv::Scalar::all(1.0));
  gain_pad_ = cv::Mat::zeros(height, width + 2, CV_32FC3);
  return aError::Ok();
}

void ImageFusionMGPCpu::FillOutsideBand(cv::Mat& image, double ratio) const {
  const int R = image.rows;
  const int first = static_cast<int>(static_cast<float>(R - 1) * 0.5f - 2.0f) + 1;
  const int last = static_cast<int>(static_cast<float>(R - 1) * 0.5f + 2.0f);
  const int P = roundEven((1.0 - ratio) * R * 0.5);
  const int i0 = std::max(P - 1, 0);
  const int end = R - 1 - i0;
  for (int r = i0; r < first; ++r) image.row(first).copyTo(image.row(r));
  for (int r = last + 1; r <= end; ++r) image.row(last).copyTo(image.row(r));
}

void ImageFusionMGPCpu::FillRatioOutput(const cv::Mat& gain, int lo, int hi, cv::Mat& out) {
  const int W = width_, H = height_;
  gain.copyTo(gain_pad_.colRange(1, W + 1));
  gain.col(W - 1).copyTo(gain_pad_.col(0));
  gain.col(0).copyTo(gain_pad_.col(W + 1));
  tbb::parallel_for(0, out.rows, [&](int r) {
    cv::Vec3f* o = out.ptr<cv::Vec3f>(r);
    const float* my = map_y_inv_.ptr<float>(r);
    const float* mx = map_x_inv_.ptr<float>(r);
    for (int c = 0; c < out.cols; ++c) {
      const float ys = my[c];
      if (!(ys >= static_cast<float>(lo) && ys <= static_cast<float>(hi))) {
        o[c] = cv::Vec3f(1, 1, 1);
        continue;
      }
      const float xs = mx[c];
      const int x0 = std::clamp(static_cast<int>(xs), 0, W + 1);
      const int y0 = std::clamp(static_cast<int>(ys), 0, H - 1);
      const int x1 = std::min(x0 + 1, W + 1), y1 = std::min(y0 + 1, H - 1);
      const float fx = xs - x0, fy = ys - y0;
      const cv::Vec3f* q0 = gain_pad_.ptr<cv::Vec3f>(y0);
      const cv::Vec3f* q1 = gain_pad_.ptr<cv::Vec3f>(y1);
      o[c] = (1 - fx) * (1 - fy) * q0[x0] + fx * (1 - fy) * q0[x1] + (1 - fx) * fy * q1[x0] +
             fx * fy * q1[x1];
    }
  });
}

// Each band pixel's gain is the ratio of the means, over a window along the
// seam, of its corrected and its source rows. A pixel's own ratio follows the
// texture as that lens's region image sampled it, which the rendered pixels
// do not share; those gains add noise of their own (identical lenses were
// pushed apart) and, applied to other samples, miss the mean correction on
// textured content.
void ImageFusionMGPCpu::SeamMeanGains(const cv::Mat& A, const cv::Mat& B, int top, cv::Mat& G1,
                                      cv::Mat& G2) {
  const int first = top, end = A.rows - top;
  if (end <= first) return;
  const cv::Mat* images[4] = {&A, &B, &restored_[0], &restored_[1]};
  for (int i = 0; i < 4; ++i) {
    images[i]->rowRange(first, end).convertTo(means_[i], CV_32F);
    BlurExtend(cv::Size(seamWindow(width_), 1), means_[i]);
  }
  cv::Mat g1 = G1.rowRange(first, end), g2 = G2.rowRange(first, end);
  CalRatioPairBand(means_[0], means_[1], means_[2], means_[3], g1, g2, 0);
}

aError ImageFusionMGPCpu::GetRatioMapFast(cv::InputArray src1, cv::InputArray src2,
                                          cv::OutputArray ratio1, cv::OutputArray ratio2,
                                          const cv::Mat& mask) {
  ULV_FAIL_IF(map_x_inv_.empty(), -11, ULV_FUNCTION_NAME("ImageFusionMGPCpu::GetRatioMapFast"));
  cv::Mat A = src1.getMat(), B = src2.getMat();
  cv::Mat R1 = ratio1.getMat(), R2 = ratio2.getMat();
  // The maps of Init are read at every pixel of the images and ratio maps.
  const cv::Size size(width_, height_);
  const auto ratioFits = [&size](const cv::Mat& r) {
    return r.empty() || (r.type() == CV_32FC3 && r.size() == size);
  };
  ULV_FAIL_IF(!IsColourImage(A, size) || !IsColourImage(B, size) || !ratioFits(R1) || !ratioFits(R2), -10,
              ULV_FUNCTION_NAME("ImageFusionMGPCpu::GetRatioMapFast"));
  cv::Mat& G1 = gain1_;
  cv::Mat& G2 = gain2_;
  const double x = solver_->GetBandRatio();
  FillOutsideBand(A, x);
  FillOutsideBand(B, x);
  ExtendLeftRight(A, padded_[0], kMargin);
  ExtendLeftRight(B, padded_[1], kMargin);
  cv::Mat paddedMask;
  if (!mask.empty()) ExtendLeftRight(mask, paddedMask, kMargin);
  solver_->Run(padded_[0], padded_[1], corrected_[0], corrected_[1], paddedMask);

  const int N = corrected_[0].rows;
  const int P = roundEven((1.0 - x) * N * 0.5);
  const int top = std::max(P, 0);
  const int bottom = N - std::max(P, 1);
  FusionSideRows(corrected_[0], restored_[0], top, bottom, width_);
  FusionSideRows(corrected_[1], restored_[1], top, bottom, width_);
  SeamMeanGains(A, B, top, G1, G2);

  const int rows = G1.rows;
  const int U = rows / 20;
  const int up = std::max(top - U, 0);
  const int down = std::min(rows - 1, bottom + U);
  if (up < top) G1.rowRange(up, top).setTo(cv::Scalar::all(1.0));
  // With an odd row count the band gains end one row above `bottom`: every
  // row below the written gains is set, so no stale row is read.
  const int h = rows / 2;
  const int firstUnwritten = std::min(bottom, h + std::max(h - top, 0));
  if (firstUnwritten <= down) G2.rowRange(firstUnwritten, down + 1).setTo(cv::Scalar::all(1.0));

  const int n = roundEven(N * x);
  const int g1End = std::min(up + n, rows), g2Begin = std::max(down - n, 0);
  if (g1End > up) {
    cv::Mat view = G1.rowRange(up, g1End);
    BlurExtend(cv::Size(3, 11), view);
  }
  if (down > g2Begin) {
    cv::Mat view = G2.rowRange(g2Begin, down);
    BlurExtend(cv::Size(3, 11), view);
  }
  ControlRatioMap(G1, G2);
  if (!R1.empty()) FillRatioOutput(G1, up, up + n, R1);
  if (!R2.empty()) FillRatioOutput(G2, down - n, down, R2);
  return aError::Ok();
}

aError ImageFusionMGPCpu::GetRatioMap(cv::InputArray src1, cv::InputArray src2,
                                      cv::OutputArray ratio1, cv::OutputArray ratio2) {
  ULV_FAIL_IF(map_x_inv_.empty(), -11, ULV_FUNCTION_NAME("ImageFusionMGPCpu::GetRatioMap"));
  const cv::Mat A = src1.getMat(), B = src2.getMat();
  ULV_FAIL_IF(!IsColourImage(A, cv::Size(width_, height_)) || !IsColourImage(B, cv::Size(width_, height_)), -10,
              ULV_FUNCTION_NAME("ImageFusionMGPCpu::GetRatioMap"));
  RemapExtend(A, map_x_fwd_, map_y_fwd_, warped1_);
  RemapExtend(B, map_x_fwd_, map_y_fwd_, warped2_);
  ExtendLeftRight(warped1_, padded_[0], kMargin);
  ExtendLeftRight(warped2_, padded_[1], kMargin);
  solver_->Run(padded_[0], padded_[1], corrected_[0], corrected_[1], cv::Mat());
  FusionSide(corrected_[0], restored_[0], width_);
  FusionSide(corrected_[1], restored_[1], width_);
  cv::Mat R1, R2;
  CalRatioPair(warped1_, warped2_, restored_[0], restored_[1], R1, R2);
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

}  // namespace ulv
