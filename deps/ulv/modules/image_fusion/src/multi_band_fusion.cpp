#include "image_fusion/multi_band_fusion.h"

#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace ulv {

namespace {

// One image's Gaussian pyramid and its weight's, level 0 the inputs
// themselves; each level is the one before blurred (5 x 5) and halved
// (rounding up) with bilinear interpolation, down to 1 x 1.
void BuildPyramids(const cv::Mat& image, const cv::Mat& weight, std::vector<cv::Mat>& images,
                   std::vector<cv::Mat>& weights) {
  images.assign(1, image);
  weights.assign(1, weight);
  cv::Mat g = image.clone();
  cv::Mat v = weight.clone();
  do {
    cv::GaussianBlur(g, g, cv::Size(5, 5), 0, 0, cv::BORDER_REFLECT_101);
    cv::GaussianBlur(v, v, cv::Size(5, 5), 0, 0, cv::BORDER_REFLECT_101);
    const cv::Size half(std::max(1, (g.cols + 1) / 2), std::max(1, (v.rows + 1) / 2));
    cv::resize(g, g, half, 0, 0, cv::INTER_LINEAR);
    cv::resize(v, v, half, 0, 0, cv::INTER_LINEAR);
    images.push_back(g.clone());
    weights.push_back(v.clone());
  } while (g.rows != 1 || g.cols != 1);
}

// The Laplacian pyramid of one image, collapsed from the top with every
// level weighted by the weight pyramid's level of the same size.
cv::Mat FuseOne(const cv::Mat& image, const cv::Mat& weight) {
  std::vector<cv::Mat> gauss, weights;
  BuildPyramids(image, weight, gauss, weights);
  const size_t top = gauss.size() - 1;
  const int depth = CV_MAKETYPE(CV_32F, image.channels());
  std::vector<cv::Mat> laplace(gauss.size());
  for (size_t j = 0; j <= top; ++j) {
    gauss[j].convertTo(laplace[j], depth);
    if (j == top) break;
    // The enlargement happens in the level's own element type.
    cv::Mat up;
    cv::resize(gauss[j + 1], up, gauss[j].size(), 0, 0, cv::INTER_LINEAR);
    cv::Mat upFloat;
    up.convertTo(upFloat, depth);
    laplace[j] -= upFloat;
  }
  cv::Mat result;
  cv::multiply(laplace[top], weights[top], result, 1.0);
  for (size_t j = top; j-- > 0;) {
    cv::Mat up, level;
    cv::resize(result, up, laplace[j].size(), 0, 0, cv::INTER_LINEAR);
    cv::multiply(laplace[j], weights[j], level, 1.0);
    result = up + level;
  }
  return result;
}

// The square window of box filter p: 1, then 2 * floor(4^p / 2) + 1.
int BoxWindow(int p) {
  if (p == 0) return 1;
  const double power = std::pow(4.0, p);
  return 2 * static_cast<int>(static_cast<int64_t>(power) / 2) + 1;
}

cv::Mat Box(const cv::Mat& src, int window) {
  cv::Mat dst;
  cv::blur(src, dst, cv::Size(window, window), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  return dst;
}

// out += (a - b) * weight (b null: out += a * weight), per pixel and channel.
template <typename T>
void Accumulate(const cv::Mat& a, const cv::Mat* b, const cv::Mat& weight, cv::Mat& out) {
  const int channels = out.channels();
  const int rows = a.rows;
  const int cols = a.cols;
  tbb::parallel_for(tbb::blocked_range<int>(0, rows, 1), [&](const tbb::blocked_range<int>& range) {
    for (int y = range.begin(); y != range.end(); ++y) {
      const T* pa = a.ptr<T>(y);
      const T* pb = b ? b->ptr<T>(y) : nullptr;
      const float* pw = weight.ptr<float>(y);
      float* po = out.ptr<float>(y);
      for (int x = 0; x < cols; ++x) {
        const float w = pw[x];
        for (int c = 0; c < channels; ++c) {
          const int i = x * channels + c;
          const float band = pb ? static_cast<float>(pa[i]) - static_cast<float>(pb[i]) : static_cast<float>(pa[i]);
          po[i] += band * w;
        }
      }
    }
  });
}

bool FiniteValues(const cv::Mat& m) {
  return (m.depth() != CV_32F && m.depth() != CV_64F) || cv::checkRange(m, true);
}

// Refused before anything is added: a missing or mis-shaped weight would be
// read past its end, and one NaN weight or pixel would spread through every
// band into the whole output.
void CheckWeightedImage(const cv::Mat& image, const cv::Mat& weight, int weightChannels) {
  if (image.empty() || image.dims != 2) CV_Error(cv::Error::StsBadArg, "fusion: an image is empty");
  if (weight.size() != image.size() || weight.type() != CV_MAKETYPE(CV_32F, weightChannels)) {
    CV_Error(cv::Error::StsBadSize, "fusion: a weight map is not a float map of its image's size");
  }
  if (!FiniteValues(image) || !FiniteValues(weight)) {
    CV_Error(cv::Error::StsBadArg, "fusion: an image or weight map holds a value that is not finite");
  }
}

void CheckOutput(const cv::Mat& image, const cv::Mat& out) {
  if (out.size() != image.size() || out.type() != CV_MAKETYPE(CV_32F, image.channels())) {
    CV_Error(cv::Error::StsBadSize, "fusion: the output is not a float image of the images' size and channels");
  }
}

void CheckWeightCount(const std::vector<cv::Mat>& images, const std::vector<cv::Mat>& weights) {
  if (weights.size() < images.size()) CV_Error(cv::Error::StsBadArg, "fusion: fewer weight maps than images");
}

}  // namespace

void PyramidFusion(std::mutex& lock, const std::vector<cv::Mat>& images,
                   const std::vector<cv::Mat>& weights, cv::Mat& out) {
  const int n = static_cast<int>(images.size());
  if (n <= 0) return;
  CheckWeightCount(images, weights);
  for (int i = 0; i < n; ++i) {
    CheckWeightedImage(images[i], weights[i], images[i].channels());
    CheckOutput(images[i], out);
  }
  tbb::parallel_for(tbb::blocked_range<int>(0, n, 1), [&](const tbb::blocked_range<int>& range) {
    for (int i = range.begin(); i != range.end(); ++i) {
      const cv::Mat fused = FuseOne(images[i], weights[i]);
      std::lock_guard<std::mutex> guard(lock);
      // In place: `out` may be a view on memory its owner shares.
      cv::add(out, fused, out);
    }
  });
}

void BoxBandFusion(std::mutex& lock, const std::vector<cv::Mat>& images,
                   const std::vector<cv::Mat>& weights, cv::Mat& out) {
  CheckWeightCount(images, weights);
  for (size_t i = 0; i < images.size(); ++i) {
    CheckWeightedImage(images[i], weights[i], 1);
    if (images[i].size() != images.front().size() || images[i].channels() != images.front().channels()) {
      CV_Error(cv::Error::StsBadSize, "fusion: the images differ in size or channels");
    }
    CheckOutput(images[i], out);
  }
  out.setTo(0);
  for (size_t i = 0; i < images.size(); ++i) BoxBandFusionOne(lock, images[i], weights[i], out);
}

void BoxBandFusionOne(std::mutex& lock, const cv::Mat& image, const cv::Mat& weight, cv::Mat& out) {
  CheckWeightedImage(image, weight, 1);
  CheckOutput(image, out);
  using Band = void (*)(std::mutex&, const cv::Mat&, const cv::Mat&, const cv::Mat&, cv::Mat&);
  using Last = void (*)(std::mutex&, const cv::Mat&, const cv::Mat&, cv::Mat&);
  Band band = nullptr;
  Last last = nullptr;
  switch (image.depth()) {
    case CV_8U:
      band = AccumulateBand8U;
      last = AccumulateLast8U;
      break;
    case CV_16U:
      band = AccumulateBand16U;
      last = AccumulateLast16U;
      break;
    case CV_32F:
      band = AccumulateBand32F;
      last = AccumulateLast32F;
      break;
    default:
      return;  // other depths add nothing
  }
  const int limit = 2 * std::min(image.rows, image.cols);
  cv::Mat a, b;
  for (int p = 0; p < 100; ++p) {
    if (BoxWindow(p + 1) >= limit) {
      // The coarsest level: what the last band left, or the whole image when
      // it is too small for any band.
      last(lock, p == 0 ? image : b, Box(weight, BoxWindow(p)), out);
      return;
    }
    if (p == 0) {
      a = Box(image, 1);
    } else {
      std::swap(a, b);
    }
    b = Box(image, BoxWindow(p + 1));
    band(lock, a, b, Box(weight, BoxWindow(p)), out);
  }
}

void AccumulateBand8U(std::mutex&, const cv::Mat& A, const cv::Mat& B, const cv::Mat& weight,
                      cv::Mat& out) {
  Accumulate<uint8_t>(A, &B, weight, out);
}

void AccumulateLast8U(std::mutex&, const cv::Mat& A, const cv::Mat& weight, cv::Mat& out) {
  Accumulate<uint8_t>(A, nullptr, weight, out);
}

void AccumulateBand16U(std::mutex&, const cv::Mat& A, const cv::Mat& B, const cv::Mat& weight,
                       cv::Mat& out) {
  Accumulate<uint16_t>(A, &B, weight, out);
}

void AccumulateLast16U(std::mutex&, const cv::Mat& A, const cv::Mat& weight, cv::Mat& out) {
  Accumulate<uint16_t>(A, nullptr, weight, out);
}

void AccumulateBand32F(std::mutex&, const cv::Mat& A, const cv::Mat& B, const cv::Mat& weight,
                       cv::Mat& out) {
  Accumulate<float>(A, &B, weight, out);
}

void AccumulateLast32F(std::mutex&, const cv::Mat& A, const cv::Mat& weight, cv::Mat& out) {
  Accumulate<float>(A, nullptr, weight, out);
}

}  // namespace ulv
