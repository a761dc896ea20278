// The row loop shared by the blend kernels: output pixel (x, y) is taken at
// template point (x W / cols, y (H - 1) / (rows - 1)), turned by the stitch
// rotation when there is one; rows run in parallel and a row whose worker
// finds the blender cancelled stays as it was.
#pragma once

#include <atomic>
#include <cmath>

#include <opencv2/core.hpp>

#include "ColorAdjustment/parallel_rows.h"

namespace cvn::stitcher::blendrows {

// Bits of the lenses that may contribute around a template point: the OR of
// the four neighbouring mask bytes, x wrapping and y clamped.
inline uchar lensBits(const cv::Mat& mask, float tx, float ty) {
  const int Wm = mask.cols, Hm = mask.rows;
  const int y0 = static_cast<int>(ty);
  const int y1 = static_cast<int>(ty + 1.0f) < Hm ? static_cast<int>(ty + 1.0f) : Hm - 1;
  int x0 = static_cast<int>(tx);
  if (x0 == Wm) x0 = 0;
  const int x1 = static_cast<int>(tx + 1.0f) < Wm ? static_cast<int>(tx + 1.0f) : 0;
  const uchar* r0 = mask.ptr<uchar>(y0);
  const uchar* r1 = mask.ptr<uchar>(y1);
  return static_cast<uchar>(r0[x0] | r0[x1] | r1[x0] | r1[x1]);
}

// The fisheye mask or alpha position of a lens position: with both lenses
// side by side in one frame, u is folded into the lens's own half.
inline float foldU(float u, int separateLensImages) {
  if (separateLensImages != 0) return u;
  return u > 0.5f ? static_cast<float>(2.0 * (u - 0.5)) : 2.0f * u;
}

// Truncating store: v + 0.5 cut toward zero, the low bits kept.
template <typename T>
inline T truncated(float v) {
  return static_cast<T>(static_cast<int>(v + 0.5f));
}

// Saturating store: v + 0.5 rounded half to even and clamped.
template <typename T>
inline T saturated(float v) {
  return cv::saturate_cast<T>(v + 0.5f);
}

// pixel(tx, ty, outPixel) for every output pixel; rotate(tx, ty) when set.
template <typename Pixel, typename Rotate>
void forEachOutputPixel(cv::Mat& out, int W, int H, bool rotated, const std::atomic<int32_t>& cancel,
                        const Rotate& rotate, const Pixel& pixel, int rowsRun = -1,
                        int rowSpan = -1) {
  const int rows = rowsRun < 0 ? out.rows : rowsRun;
  const int span = rowSpan < 0 ? rows : rowSpan;
  const float sx = static_cast<float>(W) / static_cast<float>(out.cols);
  const float sy = static_cast<float>(H - 1) / static_cast<float>(span - 1);
  parallelRows(0, rows, [&](int y) {
    if (cancel.load() != 0) return;
    for (int x = 0; x < out.cols; ++x) {
      float tx = static_cast<float>(x) * sx;
      float ty = static_cast<float>(y) * sy;
      if (rotated) rotate(tx, ty);
      pixel(tx, ty, y, x);
    }
  });
}

}  // namespace cvn::stitcher::blendrows
