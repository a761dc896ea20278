#include "dis_flow/densify.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dis_flow/patch_kernels.h"

namespace ulv::flow {

namespace {

// Tracks the span [first, last] of patches covering index r along one side.
struct CoverSpan {
  int first = 0, last = -1;
  void advance(int r, int patch, int stride, int side) {
    if (r % stride == 0 && r + patch <= side) ++last;
    if (r - patch >= 0 && (r - patch) % stride == 0 && first < last) ++first;
  }
};

// The bilinear sample of I1 at (r + v, c + u), clamped as the densification
// clamps it; the bounds come first, so that a NaN vector samples the corner.
inline float warpedSample(const cv::Mat& I1, int r, int c, float u, float v, float maxX, float maxY) {
  const float x = std::min(maxX, std::max(0.0f, static_cast<float>(c) + u));
  const float y = std::min(maxY, std::max(0.0f, static_cast<float>(r) + v));
  const int xl = static_cast<int>(x), yl = static_cast<int>(y);
  const int xu = xl + 1, yu = yl + 1;
  const uint8_t* lo = I1.ptr<uint8_t>(yl);
  const uint8_t* hi = I1.ptr<uint8_t>(yu);
  return (x - xl) * (y - yl) * hi[xu] + (xu - x) * (y - yl) * hi[xl] + (x - xl) * (yu - y) * lo[xu] +
         (xu - x) * (yu - y) * lo[xl];
}

// The weighted means of rows [rowBegin, rowEnd): every covering patch's
// vector weighted by 1 / max(1, |sample - I0|), where sample(r, c, is, js) is
// the second image at pixel (r, c) moved by patch (is, js)'s vector.
template <typename Sample>
void weightedMeans(const DensifyInput& in, int rowBegin, int rowEnd, cv::Mat& Ux, cv::Mat& Uy,
                   const Sample& sample) {
  const int h = in.I0.rows, w = in.I0.cols;
  const int p = in.patch, s = in.stride;
  CoverSpan rows;
  for (int r = 0; r < rowBegin; ++r) rows.advance(r, p, s, h);
  const bool masked = !in.pixelMask.empty();
  for (int r = rowBegin; r < rowEnd; ++r) {
    rows.advance(r, p, s, h);
    const uint8_t* i0 = in.I0.ptr<uint8_t>(r);
    const uint8_t* mask = masked ? in.pixelMask.ptr<uint8_t>(r) : nullptr;
    float* ux = Ux.ptr<float>(r);
    float* uy = Uy.ptr<float>(r);
    CoverSpan cols;
    for (int c = 0; c < w; ++c) {
      cols.advance(c, p, s, w);
      if (masked && mask[c] == 0) continue;
      float sumU = 0, sumV = 0, sumCoef = 0;
      for (int is = rows.first; is <= rows.last; ++is) {
        const float* sx = in.Sx.ptr<float>(is);
        const float* sy = in.Sy.ptr<float>(is);
        for (int js = cols.first; js <= cols.last; ++js) {
          const float diff = sample(r, c, is, js) - static_cast<float>(i0[c]);
          const float coef = 1.0f / std::max(1.0f, std::fabs(diff));
          sumU += coef * sx[js];
          sumV += coef * sy[js];
          sumCoef += coef;
        }
      }
      if (sumCoef > 0) {
        ux[c] = sumU / sumCoef;
        uy[c] = sumV / sumCoef;
      }
    }
  }
}

}  // namespace

void densifyRows(const DensifyInput& in, int rowBegin, int rowEnd, cv::Mat& Ux, cv::Mat& Uy) {
  const float maxX = static_cast<float>(in.I0.cols - 1) - kPatchEPS;
  const float maxY = static_cast<float>(in.I0.rows - 1) - kPatchEPS;
  weightedMeans(in, rowBegin, rowEnd, Ux, Uy, [&](int r, int c, int is, int js) {
    return warpedSample(in.I1, r, c, in.Sx.at<float>(is, js), in.Sy.at<float>(is, js), maxX, maxY);
  });
}

namespace {

// For each patch index along one side, the first pixel it is counted for and
// how many: the covering spans walked once over the side.
struct PatchReach {
  std::vector<int> first, count;
};

PatchReach reachAlong(int side, int patch, int stride, int patches) {
  PatchReach reach{std::vector<int>(patches, side), std::vector<int>(patches, 0)};
  CoverSpan span;
  for (int r = 0; r < side; ++r) {
    span.advance(r, patch, stride, side);
    for (int i = span.first; i <= span.last && i < patches; ++i) {
      reach.first[i] = std::min(reach.first[i], r);
      ++reach.count[i];
    }
  }
  return reach;
}

}  // namespace

void densifyPrecomputed(const DensifyInput& in, cv::Mat& Ux, cv::Mat& Uy) {
  const int h = in.I0.rows, w = in.I0.cols;
  const int p = in.patch, s = in.stride;
  const int hs = in.Sx.rows, ws = in.Sx.cols;
  if (hs < 1 || ws < 1) return;
  const float maxX = static_cast<float>(w - 1) - kPatchEPS;
  const float maxY = static_cast<float>(h - 1) - kPatchEPS;
  const PatchReach down = reachAlong(h, p, s, hs), across = reachAlong(w, p, s, ws);
  auto cellOf = [&](int is, int js) { return static_cast<size_t>(is) * ws + js; };
  std::vector<size_t> offsets(static_cast<size_t>(hs) * ws + 1, 0);
  for (int is = 0; is < hs; ++is)
    for (int js = 0; js < ws; ++js)
      offsets[cellOf(is, js) + 1] =
          offsets[cellOf(is, js)] + static_cast<size_t>(down.count[is]) * static_cast<size_t>(across.count[js]);
  std::vector<float> warped(offsets.back());
  cv::parallel_for_(cv::Range(0, hs), [&](const cv::Range& range) {
    for (int is = range.start; is < range.end; ++is)
      for (int js = 0; js < ws; ++js) {
        const float u = in.Sx.at<float>(is, js), v = in.Sy.at<float>(is, js);
        float* cell = warped.data() + offsets[cellOf(is, js)];
        for (int l = 0; l < down.count[is]; ++l)
          for (int m = 0; m < across.count[js]; ++m)
            *cell++ = warpedSample(in.I1, down.first[is] + l, across.first[js] + m, u, v, maxX, maxY);
      }
  });
  weightedMeans(in, 0, h, Ux, Uy, [&](int r, int c, int is, int js) {
    return warped[offsets[cellOf(is, js)] + static_cast<size_t>(r - down.first[is]) * across.count[js] +
                  static_cast<size_t>(c - across.first[js])];
  });
}

}  // namespace ulv::flow
