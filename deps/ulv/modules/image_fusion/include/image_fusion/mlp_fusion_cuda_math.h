// The per-pixel arithmetic of the MLP fusion's CUDA kernels, callable from
// the device and from the host so that the CPU checks what the kernels
// compute: the turn into the seam frame with wrapped margins, the right-hand
// side of the screened Poisson blend, the side cross-fade, the gains, their
// box blur and fades, and the turn back.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "hpc/host_device.h"

namespace ulv::mlp_cuda {

// One image of C interleaved values of T per pixel, rows of `step` bytes.
template <typename T, int C>
struct View {
  unsigned char* data = nullptr;
  size_t step = 0;
  int cols = 0, rows = 0;

  ULV_HOST_DEVICE T* at(int y, int x) const {
    return reinterpret_cast<T*>(data + step * static_cast<size_t>(y)) + static_cast<size_t>(x) * C;
  }
};

using Image8 = View<uint8_t, 3>;
using Gains = View<float, 3>;
using Plane = View<float, 1>;

// Padded width W' of a W-column panorama and its left margin.
ULV_HOST_DEVICE inline int paddedWidth(int W) { return static_cast<int>(static_cast<float>(W) * 1.20001f); }
ULV_HOST_DEVICE inline int leftMargin(int W) { return (paddedWidth(W) - W) / 2; }

// kernel_remap_extend for one source: the bilinear sample at (mapX, mapY)
// with both axes wrapping, truncated; false (nothing written) for a position
// outside [-1, W) x [-1, H). The sample goes to out(y, x) and to its padded
// copies: column x + pad, and its wrapped partner in a margin.
ULV_HOST_DEVICE inline bool remapExtendPixel(const Image8& src, const Plane& mapX, const Plane& mapY, int x,
                                             int y, const Image8& out, const Image8& padded) {
  const int W = src.cols, H = src.rows, pad = leftMargin(W);
  const float mx = *mapX.at(y, x), my = *mapY.at(y, x);
  if (mx < -1.0f || mx >= static_cast<float>(W) || my < -1.0f || my >= static_cast<float>(H)) return false;
  const int x0 = static_cast<int>(mx), y0 = static_cast<int>(my);
  const int xa = (x0 + W) % W, xb = (xa + 1) % W, ya = (y0 + H) % H, yb = (ya + 1) % H;
  const float fx = mx - static_cast<float>(x0), fy = my - static_cast<float>(y0);
  uint8_t v[3];
  for (int c = 0; c < 3; ++c) {
    const float s = (1 - fx) * (1 - fy) * src.at(ya, xa)[c] + fx * (1 - fy) * src.at(ya, xb)[c] +
                    (1 - fx) * fy * src.at(yb, xa)[c] + fx * fy * src.at(yb, xb)[c];
    v[c] = static_cast<uint8_t>(s);
  }
  for (int c = 0; c < 3; ++c) {
    out.at(y, x)[c] = v[c];
    padded.at(y, x + pad)[c] = v[c];
    if (x < pad) padded.at(y, x + pad + W)[c] = v[c];
    if (x >= W - pad) padded.at(y, x + pad - W)[c] = v[c];
  }
  return true;
}

// Weight of image 1 on row r of H rows: 1 above the seam, 0.8 .. 0.2 over
// the four rows m - 2 .. m + 1, 0 below.
ULV_HOST_DEVICE inline float firstImageWeight(int r, int H) {
  const int m = H / 2;
  if (r < m - 2) return 1.0f;
  if (r > m + 1) return 0.0f;
  return static_cast<float>(m + 2 - r) * 0.2f;
}

// kernel_GetLaplacian at (x, y) of the padded images: lambda times the
// row-blended image minus the divergence of the row-blended gradients.
ULV_HOST_DEVICE inline void laplacianPixel(const Image8& p1, const Image8& p2, int x, int y, float lambda,
                                           float out[3]) {
  const int Wp = p1.cols, H = p1.rows;
  const float a = firstImageWeight(y, H);
  const float aS = (a + firstImageWeight(y + 1, H)) / 2, aN = (a + firstImageWeight(y - 1, H)) / 2;
  const int xl = x - 1 > 0 ? x - 1 : 0, xr = x + 1 < Wp - 1 ? x + 1 : Wp - 1;
  const int yu = y - 1 > 0 ? y - 1 : 0, yd = y + 1 < H - 1 ? y + 1 : H - 1;
  for (int c = 0; c < 3; ++c) {
    const int c1 = p1.at(y, x)[c], c2 = p2.at(y, x)[c];
    const float hx = a * static_cast<float>(p1.at(y, xl)[c] - 2 * c1 + p1.at(y, xr)[c]) +
                     (1 - a) * static_cast<float>(p2.at(y, xl)[c] - 2 * c2 + p2.at(y, xr)[c]);
    const float gS = aS * static_cast<float>(p1.at(yd, x)[c] - c1) + (1 - aS) * static_cast<float>(p2.at(yd, x)[c] - c2);
    const float gN = aN * static_cast<float>(c1 - p1.at(yu, x)[c]) + (1 - aN) * static_cast<float>(c2 - p2.at(yu, x)[c]);
    out[c] = lambda * (a * static_cast<float>(c1) + (1 - a) * static_cast<float>(c2)) - hx - (gS - gN);
  }
}

// kernelFusionSide at (x, y): the W-column cut of the padded solution, its
// first and last margin columns cross-faded with the other copy.
ULV_HOST_DEVICE inline void fusionSidePixel(const Image8& s, int W, int x, int y, uint8_t out[3]) {
  const int e = s.cols - W, pad = e / 2;
  for (int c = 0; c < 3; ++c) {
    float v;
    if (x < pad) {
      const float t = static_cast<float>(x + pad) / static_cast<float>(e);
      v = t * s.at(y, x + pad)[c] + (1 - t) * s.at(y, x + e + W - pad)[c];
    } else if (x < W - pad) {
      v = s.at(y, x + pad)[c];
    } else {
      const float t = static_cast<float>(x - (W - pad)) / static_cast<float>(e);
      v = t * s.at(y, x - (W - pad))[c] + (1 - t) * s.at(y, x + pad)[c];
    }
    out[c] = static_cast<uint8_t>(v);
  }
}

// kernel_calRatio at (x, y): each gain on its own image's half, continued
// beyond the seam with its last row before it.
ULV_HOST_DEVICE inline void ratioPixel(const Image8& a, const Image8& b, const Image8& f, int x, int y,
                                       float r1[3], float r2[3]) {
  const int m = a.rows / 2;
  const int y1 = y < m ? y : m - 1, y2 = y < m ? m : y;
  for (int c = 0; c < 3; ++c) {
    r1[c] = (f.at(y1, x)[c] + 255.0f) / (a.at(y1, x)[c] + 255.0f);
    r2[c] = (f.at(y2, x)[c] + 255.0f) / (b.at(y2, x)[c] + 255.0f);
  }
}

// kernel_blur at (x, y): the mean over the window clipped to the image.
ULV_HOST_DEVICE inline void boxMeanPixel(const Gains& r, int x, int y, int kx, int ky, float out[3]) {
  const int x0 = x - kx > 0 ? x - kx : 0, x1 = x + kx < r.cols - 1 ? x + kx : r.cols - 1;
  const int y0 = y - ky > 0 ? y - ky : 0, y1 = y + ky < r.rows - 1 ? y + ky : r.rows - 1;
  float sum[3] = {0, 0, 0};
  for (int yy = y0; yy <= y1; ++yy) {
    for (int xx = x0; xx <= x1; ++xx) {
      for (int c = 0; c < 3; ++c) sum[c] += r.at(yy, xx)[c];
    }
  }
  const float n = static_cast<float>((x1 - x0 + 1) * (y1 - y0 + 1));
  for (int c = 0; c < 3; ++c) out[c] = sum[c] / n;
}

// kernel_controlRatioMap for (x, y), y < n: R1 fades to 1 towards row 0,
// R2 towards row H - 1.
ULV_HOST_DEVICE inline void fadeRatioPixel(const Gains& r1, const Gains& r2, int x, int y, int n) {
  const int r = r2.rows - n + y;
  const float w1 = static_cast<float>(y) / static_cast<float>(n);
  const float w2 = static_cast<float>(n - 1 - y) / static_cast<float>(n);
  for (int c = 0; c < 3; ++c) {
    float& a = r1.at(y, x)[c];
    a = 1 + w1 * (a - 1);
    float& b = r2.at(r, x)[c];
    b = 1 + w2 * (b - 1);
  }
}

// The bilinear sample of a gain map at (mx, my), neighbours outside the map
// counting as 0 (the turn back).
ULV_HOST_DEVICE inline void remapConstantPixel(const Gains& src, float mx, float my, float out[3]) {
  const int x0 = static_cast<int>(floorf(mx)), y0 = static_cast<int>(floorf(my));
  const float fx = mx - static_cast<float>(x0), fy = my - static_cast<float>(y0);
  for (int c = 0; c < 3; ++c) out[c] = 0.0f;
  const int xs[2] = {x0, x0 + 1}, ys[2] = {y0, y0 + 1};
  const float wx[2] = {1 - fx, fx}, wy[2] = {1 - fy, fy};
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      if (xs[i] < 0 || xs[i] >= src.cols || ys[j] < 0 || ys[j] >= src.rows) continue;
      const float* p = src.at(ys[j], xs[i]);
      for (int c = 0; c < 3; ++c) out[c] += wx[i] * wy[j] * p[c];
    }
  }
}

// kernel_controlLeftAndRight for column x < n of row y: both edges pulled to
// their mean, the correction fading over n columns; `left` and `right` are
// the edge values of the row before the kernel.
ULV_HOST_DEVICE inline void edgeMeanPixel(const Gains& r, const float left[3], const float right[3], int x, int y,
                                          int n) {
  for (int c = 0; c < 3; ++c) {
    const float a = left[c] > 1e-6f ? left[c] : 1e-6f, b = right[c] > 1e-6f ? right[c] : 1e-6f;
    const float m = (a + b) / 2;
    r.at(y, x)[c] *= m / a + static_cast<float>(x) * (1 - m / a) / static_cast<float>(n);
    r.at(y, r.cols - 1 - x)[c] *= m / b + static_cast<float>(x) * (1 - m / b) / static_cast<float>(n);
  }
}

}  // namespace ulv::mlp_cuda
