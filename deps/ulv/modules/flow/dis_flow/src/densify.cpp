#include "dis_flow/densify.h"

#include <algorithm>
#include <cmath>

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

}  // namespace

void densifyRows(const DensifyInput& in, int rowBegin, int rowEnd, cv::Mat& Ux, cv::Mat& Uy) {
  const int h = in.I0.rows, w = in.I0.cols;
  const int p = in.patch, s = in.stride;
  CoverSpan rows;
  for (int r = 0; r < rowBegin; ++r) rows.advance(r, p, s, h);
  const float maxX = static_cast<float>(w - 1) - kPatchEPS;
  const float maxY = static_cast<float>(h - 1) - kPatchEPS;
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
          const float u = sx[js], v = sy[js];
          const float x = std::min(std::max(static_cast<float>(c) + u, 0.0f), maxX);
          const float y = std::min(std::max(static_cast<float>(r) + v, 0.0f), maxY);
          const int xl = static_cast<int>(x), yl = static_cast<int>(y);
          const int xu = xl + 1, yu = yl + 1;
          const uint8_t* lo = in.I1.ptr<uint8_t>(yl);
          const uint8_t* hi = in.I1.ptr<uint8_t>(yu);
          const float diff = (x - xl) * (y - yl) * hi[xu] + (xu - x) * (y - yl) * hi[xl] +
                             (x - xl) * (yu - y) * lo[xu] + (xu - x) * (yu - y) * lo[xl] -
                             static_cast<float>(i0[c]);
          const float coef = 1.0f / std::max(1.0f, std::fabs(diff));
          sumU += coef * u;
          sumV += coef * v;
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

}  // namespace ulv::flow
