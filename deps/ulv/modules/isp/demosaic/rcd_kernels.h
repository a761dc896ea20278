// The steps of the RCD device path, one call per pixel over whole-image dense
// buffers. The CUDA kernels run them one thread per pixel; RunRcdStepsOnHost
// runs the same sequence on the host, where no device exists.
#pragma once

#include <cstdint>

#include "isp/common/raw_type.h"
#include "isp/demosaic/rcd_math.h"

namespace ulv::isp::internal {

struct RcdImage {
  const float* cfa;  // normalised raw samples
  float* bgr;        // working image, B, G, R per pixel
  float* vh;
  float* pq;
  float* lpf;
  int cols, rows;
  uint32_t filters;
};

constexpr int kRcdDeviceBorder = 5;

// Entries that the later steps read near the edge but no step writes start as
// in a host tile: the working image at 0, the direction maps at no
// preference, the low-pass map at 0.
ISP_HOST_DEVICE inline void RcdInitAt(const RcdImage& im, int x, int y) {
  const int i = y * im.cols + x;
  im.bgr[3 * i] = im.bgr[3 * i + 1] = im.bgr[3 * i + 2] = 0.f;
  im.vh[i] = kRcdNoDirection;
  im.pq[i] = kRcdNoDirection;
  im.lpf[i] = 0.f;
}

ISP_HOST_DEVICE inline void RcdPrepareAt(const RcdImage& im, int x, int y, float eps_sq) {
  const int s = im.cols, i = y * s + x;
  const int fc = ColorAt(im.filters, y, x);
  im.bgr[3 * i + 2 - fc] = im.cfa[i];
  const bool inner4 = x >= 4 && x < im.cols - 4 && y >= 4 && y < im.rows - 4;
  if (inner4) im.vh[i] = RcdDirectionMap(im.cfa + i, s, 1, eps_sq);
  if (fc == 1) return;
  if (x >= 2 && x < im.cols - 2 && y >= 2 && y < im.rows - 2) im.lpf[i] = RcdLowPass(im.cfa + i, s);
  if (inner4) im.pq[i] = RcdDirectionMap(im.cfa + i, s + 1, s - 1, eps_sq);
}

ISP_HOST_DEVICE inline bool RcdInner(const RcdImage& im, int x, int y) {
  return x >= 4 && x < im.cols - 4 && y >= 4 && y < im.rows - 4;
}

ISP_HOST_DEVICE inline void RcdGreenStepAt(const RcdImage& im, int x, int y, float eps) {
  if (!RcdInner(im, x, y) || ColorAt(im.filters, y, x) == 1) return;
  const int i = y * im.cols + x;
  im.bgr[3 * i + 1] = RcdGreenAtRB(im.cfa + i, im.lpf + i, im.vh + i, im.cols, eps);
}

ISP_HOST_DEVICE inline void RcdOppositeStepAt(const RcdImage& im, int x, int y, float eps) {
  const int fc = ColorAt(im.filters, y, x);
  if (!RcdInner(im, x, y) || fc == 1) return;
  const int i = y * im.cols + x;
  im.bgr[3 * i + fc] = RcdOppositeAtRB(im.bgr + 3 * i, im.pq + i, im.cols, fc, eps);
}

ISP_HOST_DEVICE inline void RcdColourAtGStepAt(const RcdImage& im, int x, int y, float eps) {
  if (!RcdInner(im, x, y) || ColorAt(im.filters, y, x) != 1) return;
  const int i = y * im.cols + x;
  im.bgr[3 * i] = RcdColourAtG(im.bgr + 3 * i, im.vh + i, im.cols, 0, eps);
  im.bgr[3 * i + 2] = RcdColourAtG(im.bgr + 3 * i, im.vh + i, im.cols, 2, eps);
}

// The frame: the other colours as the mean of their own samples in the 3 x 3
// window, clipped at the image.
ISP_HOST_DEVICE inline void RcdBorderStepAt(const RcdImage& im, int x, int y, int border) {
  if (x >= border && x < im.cols - border && y >= border && y < im.rows - border) return;
  float sum[4] = {0.f, 0.f, 0.f, 0.f};
  int count[4] = {0, 0, 0, 0};
  for (int yy = y > 0 ? y - 1 : 0; yy <= y + 1 && yy < im.rows; ++yy)
    for (int xx = x > 0 ? x - 1 : 0; xx <= x + 1 && xx < im.cols; ++xx) {
      const int k = ColorAt(im.filters, yy, xx);
      sum[k] += im.bgr[3 * (yy * im.cols + xx) + 2 - k];
      count[k] += 1;
    }
  const int own = ColorAt(im.filters, y, x);
  float* px = im.bgr + 3 * (y * im.cols + x);
  for (int k = 0; k < 3; ++k)
    if (k != own && count[k] > 0) px[2 - k] = sum[k] / static_cast<float>(count[k]);
}

ISP_HOST_DEVICE inline void RcdSwapAt(const RcdImage& im, int x, int y) {
  float* px = im.bgr + 3 * (y * im.cols + x);
  const float t = px[0];
  px[0] = px[2];
  px[2] = t;
}

// The device sequence on host buffers (`cfa` filled, the others as they are).
void RunRcdStepsOnHost(const RcdImage& im, bool output_rgb);

}  // namespace ulv::isp::internal
