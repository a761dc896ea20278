// The typed bilinear samplers of the stitching code: one function per
// element type, border mode and coordinate mode, all of one signature so that
// the variants of a type fit one function object. Variant = border mode +
// 4 x normalised flag; border mode 0 clamps both axes, 1 wraps y, 2 wraps x,
// 3 wraps both. Normalised variant 4 scales by the image size, 5 to 7 by the
// size minus one. Integer results are truncated, never rounded or saturated.
#pragma once

#include <array>
#include <cmath>
#include <functional>

#include <opencv2/core.hpp>

namespace cvn::stitcher {

template <typename T, int N>
using Sampler = std::function<void(const cv::Mat&, const cv::Vec2f&, cv::Vec<T, N>&, int)>;

namespace sampling {

inline float clampAxis(float x, int size) {
  const float hi = static_cast<float>(size - 1);
  if (!(x < hi)) x = hi;
  if (!(x > 0.0f)) x = 0.0f;
  return x;
}

// A coordinate that is not a number reads position 0.
inline float wrapAxis(float x, int size) {
  const float s = static_cast<float>(size);
  if (x < 0.0f) {
    x = std::fmod(x, s) + s;
  } else if (x >= s) {
    x = std::fmod(x, s);
  } else if (std::isnan(x)) {
    x = 0.0f;
  }
  return x < s ? x : 0.0f;
}

template <typename T>
inline T storeSample(float v) {
  if constexpr (std::is_floating_point_v<T>) {
    return v;
  } else {
    return static_cast<T>(static_cast<int>(v));
  }
}

}  // namespace sampling

// The image a sampler reads: rows of `step` bytes from `data`.
struct SampleSource {
  const uchar* data = nullptr;
  size_t step = 0;
  int cols = 0;
  int rows = 0;
  SampleSource() = default;
  explicit SampleSource(const cv::Mat& m)
      : data(m.data), step(m.step[0]), cols(m.cols), rows(m.rows) {}
};

// Inlined into the per-pixel loops of the kernels, which call it directly
// (with the source fetched once per row).
template <typename T, int N, int Variant>
[[gnu::always_inline]] inline void bilinearSample(const SampleSource& src, const cv::Vec2f& p,
                                                  cv::Vec<T, N>& out, int channels) {
  static_assert(Variant >= 0 && Variant < 8, "eight variants");
  const int W = src.cols;
  const int H = src.rows;
  if (W == 0 || H == 0) return;
  constexpr bool wrapX = (Variant & 3) == 2 || (Variant & 3) == 3;
  constexpr bool wrapY = (Variant & 3) == 1 || (Variant & 3) == 3;
  float x = p[0];
  float y = p[1];
  if constexpr (Variant == 4) {
    x *= static_cast<float>(W);
    y *= static_cast<float>(H);
  } else if constexpr (Variant > 4) {
    x *= static_cast<float>(W - 1);
    y *= static_cast<float>(H - 1);
  }
  x = wrapX ? sampling::wrapAxis(x, W) : sampling::clampAxis(x, W);
  y = wrapY ? sampling::wrapAxis(y, H) : sampling::clampAxis(y, H);
  const int x0 = static_cast<int>(x);
  const int y0 = static_cast<int>(y);
  const int x1 = wrapX ? (x0 + 1 < W ? x0 + 1 : 0) : std::min(x0 + 1, W - 1);
  const int y1 = wrapY ? (y0 + 1 < H ? y0 + 1 : 0) : std::min(y0 + 1, H - 1);
  const float a = 1.0f - (x - static_cast<float>(x0));
  const float b = 1.0f - (y - static_cast<float>(y0));
  const float w00 = a * b;
  const float w01 = b - w00;
  const float w10 = a - w00;
  const float w11 = 1.0f - a - b + w00;
  const T* r0 = reinterpret_cast<const T*>(src.data + src.step * static_cast<size_t>(y0));
  const T* r1 = reinterpret_cast<const T*>(src.data + src.step * static_cast<size_t>(y1));
  const T* p00 = r0 + static_cast<size_t>(x0) * N;
  const T* p01 = r0 + static_cast<size_t>(x1) * N;
  const T* p10 = r1 + static_cast<size_t>(x0) * N;
  const T* p11 = r1 + static_cast<size_t>(x1) * N;
  for (int c = 0; c < channels && c < N; ++c) {
    const float v = w00 * static_cast<float>(p00[c]) + w01 * static_cast<float>(p01[c]) +
                    w10 * static_cast<float>(p10[c]) + w11 * static_cast<float>(p11[c]);
    out[c] = sampling::storeSample<T>(v);
  }
}

template <typename T, int N, int Variant>
[[gnu::always_inline]] inline void bilinearSample(const cv::Mat& src, const cv::Vec2f& p,
                                                  cv::Vec<T, N>& out, int channels) {
  bilinearSample<T, N, Variant>(SampleSource(src), p, out, channels);
}

// The eight variants of one element type, in variant order.
template <typename T, int N>
std::array<Sampler<T, N>, 8> samplerTable() {
  using Fn = void (*)(const cv::Mat&, const cv::Vec2f&, cv::Vec<T, N>&, int);
  return {Fn(bilinearSample<T, N, 0>), Fn(bilinearSample<T, N, 1>), Fn(bilinearSample<T, N, 2>),
          Fn(bilinearSample<T, N, 3>), Fn(bilinearSample<T, N, 4>), Fn(bilinearSample<T, N, 5>),
          Fn(bilinearSample<T, N, 6>), Fn(bilinearSample<T, N, 7>)};
}

#define CVN_STITCHER_SAMPLER(name, T, N, variant)                                        \
  inline void name(const cv::Mat& src, const cv::Vec2f& p, cv::Vec<T, N>& out, int ch) { \
    bilinearSample<T, N, variant>(src, p, out, ch);                                     \
  }

#define CVN_STITCHER_SAMPLER_FAMILY(code, T, N)                  \
  CVN_STITCHER_SAMPLER(bilinearSample##code##Pixel, T, N, 0)      \
  CVN_STITCHER_SAMPLER(bilinearSample##code##WrapY, T, N, 1)      \
  CVN_STITCHER_SAMPLER(bilinearSample##code##WrapX, T, N, 2)      \
  CVN_STITCHER_SAMPLER(bilinearSample##code##WrapXY, T, N, 3)     \
  CVN_STITCHER_SAMPLER(bilinearSample##code, T, N, 4)             \
  CVN_STITCHER_SAMPLER(bilinearSample##code##NormWrapY, T, N, 5)  \
  CVN_STITCHER_SAMPLER(bilinearSample##code##NormWrapX, T, N, 6)  \
  CVN_STITCHER_SAMPLER(bilinearSample##code##NormWrapXY, T, N, 7)

CVN_STITCHER_SAMPLER_FAMILY(8UC1, uchar, 1)
CVN_STITCHER_SAMPLER_FAMILY(8UC3, uchar, 3)
CVN_STITCHER_SAMPLER_FAMILY(16UC1, ushort, 1)
CVN_STITCHER_SAMPLER_FAMILY(32FC1, float, 1)
CVN_STITCHER_SAMPLER_FAMILY(32FC2, float, 2)
CVN_STITCHER_SAMPLER_FAMILY(32FC3, float, 3)
CVN_STITCHER_SAMPLER(bilinearSample8UC2WrapX, uchar, 2, 2)
CVN_STITCHER_SAMPLER(bilinearSample8UC2, uchar, 2, 4)
CVN_STITCHER_SAMPLER(bilinearSample16SC1, short, 1, 4)
CVN_STITCHER_SAMPLER(bilinearSample16UC3, ushort, 3, 4)

#undef CVN_STITCHER_SAMPLER_FAMILY
#undef CVN_STITCHER_SAMPLER

}  // namespace cvn::stitcher
