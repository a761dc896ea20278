#include "ods_flow/ods_flow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace ulv::flow {
namespace {

constexpr int kLevels = 20;

ulv::aError result(int32_t code) {
  ulv::aError e(code, std::string());
  e.module = "ulv";
  return e;
}

// Scharr derivative stored as 8 bits: 128 is no gradient.
cv::Mat scharr8(const cv::Mat& src, int dx, int dy) {
  cv::Mat out;
  cv::Scharr(src, out, CV_8U, dx, dy, 1.0 / 64.0, 128.0, cv::BORDER_REFLECT_101);
  return out;
}

// The level's images, read by the cost and its gradient.
struct Level {
  const cv::Mat *i0x, *i0y, *i1x, *i1y;
  cv::Mat i1xx, i1xy, i1yx, i1yy;
  const cv::Mat* reference;
  float lambda;
  int cols, rows;
};

struct Sample {
  int xi, yi, xn, yn;
  float w00, w01, w10, w11;
  float at(const cv::Mat& p) const {
    return p.at<uchar>(yi, xi) * w00 + p.at<uchar>(yi, xn) * w01 + p.at<uchar>(yn, xi) * w10 +
           p.at<uchar>(yn, xn) * w11;
  }
};

// The bilinear position of (x + u, y + v); kept inside the level, so that a
// vector handed down from the coarser level never reads outside it.
Sample sampleAt(const Level& l, int x, int y, float u, float v) {
  const float px = std::min(std::max(static_cast<float>(x) + u, 0.0f), static_cast<float>(l.cols - 1));
  const float py = std::min(std::max(static_cast<float>(y) + v, 0.0f), static_cast<float>(l.rows - 1));
  Sample s;
  s.xi = static_cast<int>(px);
  s.yi = static_cast<int>(py);
  const float fx = px - static_cast<float>(s.xi), fy = py - static_cast<float>(s.yi);
  s.xn = std::min(l.cols - 1, s.xi + 1);
  s.yn = std::min(l.rows - 1, s.yi + 1);
  s.w00 = (1 - fx) * (1 - fy);
  s.w01 = fx * (1 - fy);
  s.w10 = (1 - fx) * fy;
  s.w11 = fx * fy;
  return s;
}

float cost(const Level& l, int x, int y, float u, float v) {
  const Sample s = sampleAt(l, x, y, u, v);
  const cv::Vec2f b = l.reference->at<cv::Vec2f>(y, x);
  const float gy = static_cast<float>(l.i0y->at<uchar>(y, x)) - s.at(*l.i1y);
  const float gx = static_cast<float>(l.i0x->at<uchar>(y, x)) - s.at(*l.i1x);
  return gy * gy + gx * gx + l.lambda * (u - b[0]) * (u - b[0]) + l.lambda * (v - b[1]) * (v - b[1]);
}

cv::Vec2f costGradient(const Level& l, int x, int y, float u, float v) {
  const Sample s = sampleAt(l, x, y, u, v);
  const cv::Vec2f b = l.reference->at<cv::Vec2f>(y, x);
  const float gy = s.at(*l.i1y) - static_cast<float>(l.i0y->at<uchar>(y, x));
  const float gx = s.at(*l.i1x) - static_cast<float>(l.i0x->at<uchar>(y, x));
  const float gu = gy * 2 * (s.at(l.i1yx) - 128) + gx * 2 * (s.at(l.i1xx) - 128) + l.lambda * (u - b[0]);
  const float gv = gy * 2 * (s.at(l.i1yy) - 128) + gx * 2 * (s.at(l.i1xy) - 128) + l.lambda * (v - b[1]);
  return cv::Vec2f(gu, gv);
}

cv::Vec2f clampVector(cv::Vec2f f, int x, int y, int cols, int rows) {
  f[0] = std::min(std::max(f[0], -static_cast<float>(x)), static_cast<float>(cols - 1 - x));
  f[1] = std::min(std::max(f[1], -static_cast<float>(y)), static_cast<float>(rows - 1 - y));
  return f;
}

void clampField(cv::Mat& F) {
  for (int y = 0; y < F.rows; ++y) {
    cv::Vec2f* row = F.ptr<cv::Vec2f>(y);
    for (int x = 0; x < F.cols; ++x) row[x] = clampVector(row[x], x, y, F.cols, F.rows);
  }
}

void sweep(const Level& l, cv::Mat& F, int r) {
  const int offsets[6][2] = {{0, 2 * r}, {-2 * r, r}, {-2 * r, -r}, {0, -2 * r}, {2 * r, -r}, {2 * r, r}};
  for (int y = 0; y < l.rows; ++y) {
    cv::Vec2f* row = F.ptr<cv::Vec2f>(y);
    const uchar* gx0 = l.i0x->ptr<uchar>(y);
    const uchar* gy0 = l.i0y->ptr<uchar>(y);
    for (int x = 0; x < l.cols; ++x) {
      float best = cost(l, x, y, row[x][0], row[x][1]);
      for (const auto& o : offsets) {
        const int ny = y + o[0], nx = x + o[1];
        if (ny < 0 || ny >= l.rows || nx < 0 || nx >= l.cols) continue;
        const cv::Vec2f c = clampVector(F.at<cv::Vec2f>(ny, nx), x, y, l.cols, l.rows);
        const float cc = cost(l, x, y, c[0], c[1]);
        if (cc < best) {
          row[x] = c;
          best = cc;
        }
      }
      if (gx0[x] == 128 && gy0[x] == 128) continue;
      const cv::Vec2f g = costGradient(l, x, y, row[x][0], row[x][1]);
      const cv::Vec2f c = clampVector(row[x] - 0.3f * g, x, y, l.cols, l.rows);
      if (cost(l, x, y, c[0], c[1]) < best) row[x] = c;
    }
  }
}

class ODSFlowImpl final : public ODSFlow {
 public:
  ulv::aError calc(cv::InputArray I0, cv::InputArray I1, cv::OutputArray flow) override;
  ulv::aError setMask(cv::InputArray A, cv::InputArray B) override;
  ulv::aError reset() override {
    reset_ = true;
    return result(0);
  }

 private:
  void buildPyramids(const cv::Mat& a, const cv::Mat& b);

  cv::Mat mask_;
  int width_ = 0, height_ = 0;
  std::vector<float> scales_;
  std::vector<cv::Mat> i0x_, i0y_, i1x_, i1y_, masks_;
  std::vector<cv::Mat> prevI0x_, prevI0y_;
  std::vector<cv::Mat> flows_, prevFlows_;
  bool reset_ = true;
};

void ODSFlowImpl::buildPyramids(const cv::Mat& a, const cv::Mat& b) {
  if (reset_) {
    width_ = a.cols;
    height_ = a.rows;
  }
  scales_.assign(1, 1.0f);
  for (int k = 1; k < kLevels; ++k) scales_.push_back(scales_.back() * 0.9f);
  for (auto* list : {&i0x_, &i0y_, &i1x_, &i1y_, &flows_, &prevI0x_, &prevI0y_, &prevFlows_})
    list->resize(kLevels);
  const bool useMask = !mask_.empty();
  if (useMask) masks_.resize(kLevels);
  cv::Mat levelA = a, levelB = b;
  for (int k = 0; k < kLevels; ++k) {
    const cv::Size size(static_cast<int>(static_cast<float>(width_) * scales_[k]),
                        static_cast<int>(static_cast<float>(height_) * scales_[k]));
    if (levelA.size() != size) {
      cv::Mat ra, rb;
      cv::resize(levelA, ra, size, 0, 0, cv::INTER_AREA);
      cv::resize(levelB, rb, size, 0, 0, cv::INTER_AREA);
      levelA = ra;
      levelB = rb;
    }
    i0x_[k] = scharr8(levelA, 1, 0);
    i0y_[k] = scharr8(levelA, 0, 1);
    i1x_[k] = scharr8(levelB, 1, 0);
    i1y_[k] = scharr8(levelB, 0, 1);
    if (!useMask) continue;
    cv::resize(mask_, masks_[k], size, 0, 0, cv::INTER_NEAREST);
    cv::erode(masks_[k], masks_[k], cv::Mat::ones(3, 3, CV_8U));
    const cv::Mat blank = masks_[k] == 0;
    for (cv::Mat* g : {&i0x_[k], &i0y_[k], &i1x_[k], &i1y_[k]}) g->setTo(128, blank);
  }
}

ulv::aError ODSFlowImpl::calc(cv::InputArray I0, cv::InputArray I1, cv::OutputArray flow) {
  if (I0.kind() != cv::_InputArray::MAT) return result(-10);
  const cv::Mat a = I0.getMat(), b = I1.getMat();
  if (a.empty() || b.empty() || a.type() != CV_8UC1 || b.type() != CV_8UC1 || a.size() != b.size())
    return result(-10);
  // The coarsest level must keep at least one pixel each way.
  float last = 1.0f;
  for (int k = 1; k < kLevels; ++k) last *= 0.9f;
  if (static_cast<int>(static_cast<float>(a.cols) * last) < 1 ||
      static_cast<int>(static_cast<float>(a.rows) * last) < 1)
    return result(-10);
  if (!mask_.empty() && mask_.size() != a.size()) return result(-10);
  buildPyramids(a, b);
  cv::Mat F;
  for (int t = kLevels - 1; t >= 0; --t) {
    Level l;
    l.cols = i0x_[t].cols;
    l.rows = i0x_[t].rows;
    const int r = std::max(1, static_cast<int>(std::log2(static_cast<double>(l.cols)) - 4.5));
    cv::Mat reference;
    if (t == kLevels - 1) {
      flows_[t].create(l.rows, l.cols, CV_32FC2);
      flows_[t] = cv::Scalar::all(0);
      F = flows_[t];
      l.reference = &F;  // follows every update of F
    } else {
      F = flows_[t];
      cv::blur(F, reference, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
      l.reference = &reference;
    }
    l.i0x = &i0x_[t];
    l.i0y = &i0y_[t];
    l.i1x = &i1x_[t];
    l.i1y = &i1y_[t];
    l.i1xx = scharr8(i1x_[t], 1, 0);
    l.i1xy = scharr8(i1x_[t], 0, 1);
    l.i1yx = scharr8(i1y_[t], 1, 0);
    l.i1yy = scharr8(i1y_[t], 0, 1);
    l.lambda = 10.0f / static_cast<float>(l.cols) / static_cast<float>(l.cols);
    for (int s = 0; s < t + 2; ++s) {
      sweep(l, F, r);
      cv::Mat median;
      cv::medianBlur(F, median, 5);
      median.copyTo(F);
      clampField(F);
    }
    if (t > 0) {
      cv::Mat up;
      cv::resize(F, up, i0x_[t - 1].size(), 0, 0, cv::INTER_LINEAR);
      flows_[t - 1] = up * (scales_[t - 1] / scales_[t]);
    }
    prevI0x_[t] = i0x_[t].clone();
    prevI0y_[t] = i0y_[t].clone();
    prevFlows_[t] = F.clone();
  }
  cv::Mat out;
  cv::resize(flows_[0], out, a.size(), 0, 0, cv::INTER_LANCZOS4);
  out *= 1.0 / scales_[0];
  out.copyTo(flow);
  return result(0);
}

ulv::aError ODSFlowImpl::setMask(cv::InputArray A, cv::InputArray B) {
  cv::Mat m;
  cv::min(A.getMat(), B.getMat(), m);
  cv::dilate(m, m, cv::Mat::ones(3, 3, CV_8U));
  cv::erode(m, m, cv::Mat::ones(7, 7, CV_8U));
  mask_ = m;
  return result(0);
}

}  // namespace

std::shared_ptr<ODSFlow> ODSFlow::create() { return std::make_shared<ODSFlowImpl>(); }

cv::Vec2f smoothFlowPixel(const cv::Mat& A, const cv::Mat& B, const cv::Mat& C, const cv::Mat& D,
                          const cv::Mat& P, int x, int y, const cv::Mat& F) {
  const int w = F.cols, h = F.rows;
  const int a = A.at<uchar>(y, x), b = B.at<uchar>(y, x);
  double su = F.at<cv::Vec2f>(y, x)[0], sv = F.at<cv::Vec2f>(y, x)[1];
  int n = 1;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const int nx = std::min(std::max(x + dx, 0), w - 1), ny = std::min(std::max(y + dy, 0), h - 1);
      if (std::abs(A.at<uchar>(ny, nx) - a) >= 5 || std::abs(B.at<uchar>(ny, nx) - b) >= 5) continue;
      su += F.at<cv::Vec2f>(ny, nx)[0];
      sv += F.at<cv::Vec2f>(ny, nx)[1];
      ++n;
    }
  }
  cv::Vec2f out(static_cast<float>(su / n), static_cast<float>(sv / n));
  if (!P.empty() && std::abs(C.at<uchar>(y, x) - a) < 5 && std::abs(D.at<uchar>(y, x) - b) < 5)
    out = 0.2f * out + 0.8f * P.at<cv::Vec2f>(y, x);
  return clampVector(out, x, y, w, h);
}

}  // namespace ulv::flow
