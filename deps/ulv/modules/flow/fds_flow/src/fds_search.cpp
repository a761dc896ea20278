// Per-level work of the FDS flow: patch sums, the patch inverse search and the
// densification.
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "dis_flow/densify.h"
#include "dis_flow/structure_tensor.h"
#include "fds_flow/fds_flow.h"
#include "fds_kernels.h"

namespace ulv::flow {
namespace {

template <typename Body>
void runStripes(int stripes, const Body& body) {
  tbb::parallel_for(tbb::blocked_range<int>(0, stripes, 1),
                    [&](const tbb::blocked_range<int>& range) { body(range.begin(), range.end()); });
}

bool strictlyBetween(float v, float a, float b) {
  return (v > a && v < b) || (v > b && v < a);
}

}  // namespace

void FDSFlow::computeSums(int level) {
  const bool withWeights = use_texture_weights && texture_weight_mode != 2 &&
                           level < static_cast<int>(texture_weights.size());
  PatchSums sums;
  precomputeStructureTensor(I0xs[level], I0ys[level],
                            withWeights ? texture_weights[level] : cv::Mat(), patch_size,
                            patch_stride, sums);
  I0xx_buf = sums.xx;
  I0yy_buf = sums.yy;
  I0xy_buf = sums.xy;
  I0x_buf = sums.x;
  I0y_buf = sums.y;
  if (use_texture_weights && texture_weight_mode == 2)
    I0w_buf = I0xx_buf;
  else if (withWeights)
    I0w_buf = sums.w;
  else
    I0w_buf.release();
}

float FDSFlow::candidateCost(int level, int i, int j, int is, float u, float v) const {
  const WarpOrigin o = warpOrigin(i, j, u, v, border_size, patch_size, w, h);
  const cv::Mat& m0 = mask0s[level];
  const cv::Mat& m1 = mask1s_ext[level];
  const bool masksInUse = !m0.empty() && !m1.empty();
  PatchView view;
  view.I0 = I0s[level].ptr<uint8_t>(i) + j;
  view.I0step = w;
  view.I1 = I1s_ext[level].ptr<uint8_t>(o.row) + o.col;
  view.I1step = w + 2 * border_size;
  view.w00 = o.w00;
  view.w01 = o.w01;
  view.w10 = o.w10;
  view.w11 = o.w11;
  view.patch = patch_size;
  if (masksInUse) {
    if (!per_pixel_masking) {
      if (m0.at<uint8_t>(i, j) == 0 || m1.at<uint8_t>(o.row, o.col) == 0) return kPatchINF;
    } else {
      view.mask0 = m0.ptr<uint8_t>(i) + j;
      view.mask1 = m1.ptr<uint8_t>(o.row) + o.col;
    }
  }
  if (!use_mean_normalization) return computeSSD(view);
  WeightedPatch wp;
  if (use_texture_weights && level < static_cast<int>(level_row_flags.size()) &&
      is < static_cast<int>(level_row_flags[level].size()) && level_row_flags[level][is] &&
      !texture_weights[level].empty() && !I0w_buf.empty()) {
    wp.weight = texture_weights[level].ptr<float>(i) + j;
    const float total = I0w_buf.at<float>(is, j / patch_stride);
    wp.factor = total > 0 ? 1.0f / total : 0.0f;
  }
  return computeSSDMeanNormWeighted(view, wp);
}

void FDSFlow::searchLevel(int level, int stripes) {
  const int count = use_spatial_propagation ? 8 : stripes;
  const int passes = use_spatial_propagation ? 2 : 1;
  const int stripeSize = (hs + count - 1) / count;
  runStripes(count, [&](int begin, int end) {
    for (int n = begin; n < end; ++n) searchStripe(n, stripeSize, passes, level);
  });
}

void FDSFlow::searchStripe(int stripe, int stripeSize, int passes, int level) {
  const int p = patch_size, s = patch_stride, p2 = p / 2;
  const int rowBegin = std::min(stripe * stripeSize, hs);
  const int rowEnd = std::min((stripe + 1) * stripeSize, hs);
  if (rowBegin >= rowEnd) return;
  const int budget = grad_descent_iter / passes;
  const bool temporalOn = !initial_Ux.empty();
  const bool temporalHere = temporalOn && level < static_cast<int>(initial_Ux.size()) &&
                            !initial_Ux[level].empty() && !initial_Uy[level].empty();
  const bool writeCosts = (use_cost_gating || keep_cost_maps) &&
                          level < static_cast<int>(cost_maps.size()) &&
                          !cost_maps[level].empty();
  const cv::Mat prevCost = level < static_cast<int>(prev_cost_maps.size()) ? prev_cost_maps[level]
                                                                          : cv::Mat();
  const bool texture = use_texture_weights;
  const cv::Mat& m0 = mask0s[level];
  const cv::Mat& m1 = mask1s_ext[level];
  const bool masksInUse = !m0.empty() && !m1.empty();
  const bool periodHit = full_update_period <= 0 || call_count % full_update_period == 0;
  bool descend = !use_cost_gating && periodHit;
  const cv::Vec2f low = level_bounds_low[level], high = level_bounds_high[level];
  const float riseLimit = level < static_cast<int>(cost_rise_limits.size())
                              ? cost_rise_limits[level]
                              : 1.0f;

  for (int pass = 0; pass < passes; ++pass) {
    const int dir = pass % 2 == 0 ? 1 : -1;
    const int isFirst = dir > 0 ? rowBegin : rowEnd - 1;
    const int isLast = dir > 0 ? rowEnd : rowBegin - 1;
    const int jsFirst = dir > 0 ? 0 : ws - 1;
    const int jsLast = dir > 0 ? ws : -1;
    for (int is = isFirst; is != isLast; is += dir) {
      float* sx = Sx.ptr<float>(is);
      float* sy = Sy.ptr<float>(is);
      const bool rowWeighted = texture && level < static_cast<int>(level_row_flags.size()) &&
                               is < static_cast<int>(level_row_flags[level].size()) &&
                               level_row_flags[level][is] && !I0w_buf.empty();
      for (int js = jsFirst; js != jsLast; js += dir) {
        const int i = is * s, j = js * s;
        if (pass == 0) {
          sx[js] = Ux[level].at<float>(i + p2, j + p2);
          sy[js] = Uy[level].at<float>(i + p2, j + p2);
        }
        float cost = kPatchINF;
        if (temporalOn || use_spatial_propagation)
          cost = candidateCost(level, i, j, is, sx[js], sy[js]);
        if (temporalHere) {
          const float tu = initial_Ux[level].at<float>(i + p2, j + p2);
          const float tv = initial_Uy[level].at<float>(i + p2, j + p2);
          const float c = candidateCost(level, i, j, is, tu, tv);
          if (c < cost) {
            cost = c;
            sx[js] = tu;
            sy[js] = tv;
          }
        }
        if (use_spatial_propagation) {
          if (js != jsFirst) {
            const float cu = sx[js - dir], cv = sy[js - dir];
            const float c = candidateCost(level, i, j, is, cu, cv);
            if (c < cost) {
              cost = c;
              sx[js] = cu;
              sy[js] = cv;
            }
          }
          if (is != isFirst) {
            const float cu = Sx.at<float>(is - dir, js), cv = Sy.at<float>(is - dir, js);
            const float c = candidateCost(level, i, j, is, cu, cv);
            if (c < cost) {
              cost = c;
              sx[js] = cu;
              sy[js] = cv;
            }
          }
        }
        if (cost < kPatchINF && writeCosts) cost_maps[level].at<float>(is, js) = cost;
        if (use_cost_gating) {
          const bool a = cost < kPatchINF && !prevCost.empty() && level == finest_scale &&
                         periodHit && cost - prevCost.at<float>(is, js) > riseLimit;
          const bool b = level > finest_scale && periodHit;
          const bool c = level == finest_scale && call_count == 0;
          descend = a || b || c;
        }

        if (descend && budget > 0) {
          float cu = sx[js], cv = sy[js];
          const float xx = I0xx_buf.at<float>(is, js), yy = I0yy_buf.at<float>(is, js);
          const float xy = I0xy_buf.at<float>(is, js);
          float det = xx * yy - xy * xy;
          if (std::fabs(det) < kPatchEPS) det = kPatchEPS;
          PatchView view;
          view.I0 = I0s[level].ptr<uint8_t>(i) + j;
          view.I0step = w;
          view.I1step = w + 2 * border_size;
          view.Ix = I0xs[level].ptr<int16_t>(i) + j;
          view.Iy = I0ys[level].ptr<int16_t>(i) + j;
          view.patch = p;
          WeightedPatch wp;
          if (rowWeighted && use_mean_normalization) {
            wp.weight = texture_weights[level].ptr<float>(i) + j;
            const float total = I0w_buf.at<float>(is, js);
            wp.factor = total > 0 ? 1.0f / total : 0.0f;
          }
          const float gxSum = I0x_buf.at<float>(is, js), gySum = I0y_buf.at<float>(is, js);
          float prev = kPatchINF;
          for (int t = 0; t < budget; ++t) {
            const WarpOrigin o = warpOrigin(i, j, cu, cv, border_size, p, w, h);
            if (masksInUse && !per_pixel_masking &&
                (m0.at<uint8_t>(i, j) == 0 || m1.at<uint8_t>(o.row, o.col) == 0))
              break;
            view.I1 = I1s_ext[level].ptr<uint8_t>(o.row) + o.col;
            view.w00 = o.w00;
            view.w01 = o.w01;
            view.w10 = o.w10;
            view.w11 = o.w11;
            if (masksInUse && per_pixel_masking) {
              view.mask0 = m0.ptr<uint8_t>(i) + j;
              view.mask1 = m1.ptr<uint8_t>(o.row) + o.col;
            }
            float dUx, dUy;
            const float c = use_mean_normalization
                                ? processPatchMeanNormWeighted(view, wp, dUx, dUy, gxSum, gySum)
                                : processPatch(view, dUx, dUy);
            cu -= (yy * dUx - xy * dUy) / det;
            cv -= (xx * dUy - xy * dUx) / det;
            if (c >= prev) break;
            prev = c;
          }
          if (prev < kPatchINF && writeCosts) cost_maps[level].at<float>(is, js) = prev;

          const double du = static_cast<double>(cu) - sx[js];
          const double dv = static_cast<double>(cv) - sy[js];
          bool accept = std::sqrt(du * du + dv * dv) <= p;
          if (accept && use_flow_bounds) {
            const bool lowTexture = texture && !I0w_buf.empty() && low_texture_bounds &&
                                    level < static_cast<int>(low_texture_limits.size()) &&
                                    low_texture_limits[level] > I0w_buf.at<float>(is, js);
            if (lowTexture)
              accept = std::fabs(cu) < std::fabs(high[0]) && std::fabs(cv) < std::fabs(high[1]);
            else
              accept = strictlyBetween(cu, low[0], high[0]) && strictlyBetween(cv, low[1], high[1]);
          }
          if (accept) {
            sx[js] = cu;
            sy[js] = cv;
          }
        }
        if (use_cost_gating) descend = false;
      }
    }
  }
}

void FDSFlow::densify(int level, const cv::Mat& pixelMask, cv::Mat& outX, cv::Mat& outY,
                      int stripes) {
  DensifyInput in{I0s[level], I1s[level], Sx, Sy, pixelMask, patch_size, patch_stride};
  const int size = (h + stripes - 1) / stripes;
  runStripes(stripes, [&](int begin, int end) {
    densifyRows(in, std::min(begin * size, h), std::min(end * size, h), outX, outY);
  });
}

}  // namespace ulv::flow
