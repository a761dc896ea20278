// The dynamic stitcher's flow maps: the per-row flows are written into the
// middle band of columns of a coarse map at a tenth of the belt size, blended
// across each boundary between block rows (the belt is closed along its
// length), scaled up bilinearly into the left map and negated into the right.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "DynamicStitcher/dynamic_stitcher.h"

namespace cvn {

void DynamicSticher::prepareCoarseFlow() {
  const cv::Size size(leftFlow_.cols / 10, leftFlow_.rows / 10);
  if (coarseFlow_.size() != size || coarseFlow_.type() != CV_32FC2) coarseFlow_.create(size, CV_32FC2);
  coarseFlow_ = cv::Scalar::all(0);
}

// Boundary i joins block row i - 1 (flow a now, p before) to row i mod rows
// (b, q); without temporal averaging p and q are ignored.
void DynamicSticher::writeBoundary(int i, Flow a, Flow b, Flow p, Flow q, bool temporal) {
  const int R = coarseFlow_.rows, N = coarseFlow_.cols;
  if (R <= 0 || N <= 0) return;
  const float c = static_cast<float>(beltHeight_ / R);
  if (c <= 0) return;
  const float g = static_cast<float>(i * blockStep_) / c;
  const float e = i == blockRows_ ? static_cast<float>(blockStep_ + beltHeight_) / c
                                  : static_cast<float>((i + 1) * blockStep_) / c;
  const int j0 = static_cast<int>(static_cast<float>(N) * flowColumnBegin_);
  for (int h = static_cast<int>(g); static_cast<float>(h) < e; ++h) {
    float w = 2.0f * ((static_cast<float>(h) - g) / (e - g) - 0.5f) + 0.5f;
    if (w > 1) w = 1;
    if (!(w > 0)) w = 0;
    float x = a.first * (1 - w) + b.first * w;
    float y = a.second * (1 - w) + b.second * w;
    if (temporal) {
      x = 0.5f * x + 0.5f * (p.first * (1 - w) + q.first * w);
      y = 0.5f * y + 0.5f * (p.second * (1 - w) + q.second * w);
    }
    cv::Vec2f* row = coarseFlow_.ptr<cv::Vec2f>(((h % R) + R) % R);
    for (int j = std::max(j0, 0); j < N && static_cast<float>(j) < static_cast<float>(N) * flowColumnEnd_; ++j)
      row[j] = cv::Vec2f(x, y);
  }
}

void DynamicSticher::upscaleFlow() {
  if (coarseFlow_.empty()) {
    leftFlow_ = cv::Scalar::all(0);
  } else {
    cv::Mat up;
    cv::resize(coarseFlow_, up, leftFlow_.size(), 0, 0, cv::INTER_LINEAR);
    up.copyTo(leftFlow_);
  }
  cv::Mat negated = -leftFlow_;
  negated.copyTo(rightFlow_);
}

void DynamicSticher::videoFlowBuilder() {
  prepareCoarseFlow();
  if (frameCount_ == 0) {
    prevRowFlow_ = rowFlow_;
    prevInvalidRows_ = invalidRows_;
  }
  for (int i = 1; i <= blockRows_; ++i) {
    const int a = i - 1, b = i % blockRows_;
    if (invalidRows_[a] && invalidRows_[b] && prevInvalidRows_[a] && prevInvalidRows_[b]) continue;
    Flow A = rowFlow_[a], B = rowFlow_[b];
    if (invalidRows_[a]) A = rowFlow_[b];
    if (invalidRows_[b]) B = A;
    Flow P = prevRowFlow_[a], Q = prevRowFlow_[b];
    if (prevInvalidRows_[a]) P = prevRowFlow_[b];
    if (prevInvalidRows_[b]) Q = P;
    writeBoundary(i, A, B, P, Q, true);
  }
  prevRowFlow_ = rowFlow_;
  prevInvalidRows_ = invalidRows_;
  upscaleFlow();
}

void DynamicSticher::singleImageFlowBuilder() {
  if (excludedRowMask_.empty()) {
    excludedRowMask_.assign(rowFlow_.size(), false);
    for (int r : excludedRows_) {
      if (r >= 0 && r < static_cast<int>(excludedRowMask_.size())) excludedRowMask_[r] = true;
    }
  }
  prepareCoarseFlow();
  for (int i = 1; i <= blockRows_; ++i) {
    const int a = i - 1, b = i % blockRows_;
    if (invalidRows_[a] && invalidRows_[b]) continue;
    Flow A = rowFlow_[a], B = rowFlow_[b];
    if (invalidRows_[a] && !excludedRowMask_[a]) A = rowFlow_[b];
    if (invalidRows_[b] && !excludedRowMask_[b]) B = A;
    writeBoundary(i, A, B, A, B, false);
  }
  upscaleFlow();
}

}  // namespace cvn
