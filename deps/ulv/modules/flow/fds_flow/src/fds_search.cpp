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

// Runs the body over stripe numbers, not rows, and returns once the last stripe is done. A task
// may receive several stripes at once, as the grain of 1 only sets how far a range may be split,
// so a body has to loop over its range.
template <typename Body>
void runStripes(int stripes, const Body& body) {
  tbb::parallel_for(tbb::blocked_range<int>(0, stripes, 1), body, tbb::auto_partitioner());
}

// The bounds may come in either order: 3 lies between -40 and 40 and between 40 and -40. Equal
// bounds leave no room and reject every v; a NaN fails the comparisons as well.
bool strictlyBetween(float v, float a, float b) {
  return (v > a && v < b) || (v > b && v < a);
}

// Texture weights reach the kernels of patch row is when they are on, the
// level's row flag is set and the level has its weight map and sums.
bool textureWeighted(const FDSFlow& f, int level, int is) {
  return f.use_texture_weights && level < static_cast<int>(f.level_row_flags.size()) &&
         is < static_cast<int>(f.level_row_flags[level].size()) && f.level_row_flags[level][is] &&
         level < static_cast<int>(f.texture_weights.size()) && !f.texture_weights[level].empty() &&
         !f.I0w_buf.empty();
}

}  // namespace

// Has to run for a level before searchLevel() does, because the stripes read these buffers for the
// 2x2 system, the gradient sums and the texture totals.
void FDSFlow::computeSums(int level) {
  const bool withWeights = use_texture_weights && texture_weight_mode != 2 &&
                           level < static_cast<int>(texture_weights.size());
  PatchSums& sums = patchSums;
  precomputeStructureTensor(I0xs[level], I0ys[level],
                            withWeights ? texture_weights[level] : cv::Mat(), patch_size,
                            patch_stride, sums);
  I0xx_buf = sums.xx;
  I0yy_buf = sums.yy;
  I0xy_buf = sums.xy;
  I0x_buf = sums.x;
  I0y_buf = sums.y;
  // In mode 2 the xx sums double as the texture totals. The release matters when neither case
  // holds: an empty I0w_buf is how the search tells that there are no totals, and leftovers would
  // otherwise be read as this level's.
  if (use_texture_weights && texture_weight_mode == 2)
    I0w_buf = I0xx_buf;
  else if (withWeights)
    I0w_buf = sums.w;
  else
    I0w_buf.release();
}

// The patch inverse search of one level over ranges of stripes of patch rows:
// the level's planes as the body holds them, the settings and the per-level
// lists of the FDS object.
struct FDSFlow::PatchInverseSearch_ParBody {
  // The second image and its mask are taken with their border, since a displaced patch may reach
  // outside the frame. The owner's w, h, ws and hs must already be those of this level.
  PatchInverseSearch_ParBody(FDSFlow& owner, int stripes, int passes, int level)
      : owner(&owner),
        nstripes(stripes),
        stripe_sz((owner.hs + stripes - 1) / stripes),
        hs(owner.hs),
        Sx(&owner.Sx),
        Sy(&owner.Sy),
        Ux(&owner.Ux[level]),
        Uy(&owner.Uy[level]),
        I0(&owner.I0s[level]),
        I1(&owner.I1s_ext[level]),
        I0x(&owner.I0xs[level]),
        I0y(&owner.I0ys[level]),
        mask0(&owner.mask0s[level]),
        mask1(&owner.mask1s_ext[level]),
        num_iter(passes),
        pyr_level(level) {}

  void operator()(const tbb::blocked_range<int>& range) const {
    for (int n = range.begin(); n < range.end(); ++n) stripe(n);
  }

  FDSFlow* owner;
  int nstripes;
  // Rounded up so that the stripes cover the last rows: 10 patch rows in 4 stripes give 3 a stripe
  // and leave 1 for the last. With 9 rows in 8 stripes the size is 2, and stripes 5 to 7 are
  // empty.
  int stripe_sz;
  int hs;
  cv::Mat* Sx;
  cv::Mat* Sy;
  const cv::Mat* Ux;
  const cv::Mat* Uy;
  const cv::Mat* I0;
  const cv::Mat* I1;
  const cv::Mat* I0x;
  const cv::Mat* I0y;
  const cv::Mat* mask0;
  const cv::Mat* mask1;
  int num_iter;
  int pyr_level;

 private:
  float candidateCost(int i, int j, int is, float u, float v) const;
  void stripe(int n) const;
};

// The densification of one level over ranges of stripes of pixel rows.
struct FDSFlow::Densification_ParBody {
  Densification_ParBody(FDSFlow& owner, int stripes, int level, cv::Mat& outX, cv::Mat& outY,
                        const cv::Mat& pixelMask)
      : owner(&owner),
        nstripes(stripes),
        stripe_sz((owner.h + stripes - 1) / stripes),
        h(owner.h),
        Ux(&outX),
        Uy(&outY),
        Sx(&owner.Sx),
        Sy(&owner.Sy),
        I0(&owner.I0s[level]),
        I1(&owner.I1s[level]),
        mask(&pixelMask) {}

  // Neighbouring stripes of a range merge into one run of rows: with 480 rows in 8 stripes of 60,
  // the range 2 to 4 densifies rows 120 to 239.
  void operator()(const tbb::blocked_range<int>& range) const {
    const DensifyInput in{*I0, *I1, *Sx, *Sy, *mask, owner->patch_size, owner->patch_stride};
    densifyRows(in, std::min(range.begin() * stripe_sz, h), std::min(range.end() * stripe_sz, h), *Ux, *Uy);
  }

  const FDSFlow* owner;
  int nstripes;
  int stripe_sz;
  int h;
  cv::Mat* Ux;
  cv::Mat* Uy;
  const cv::Mat* Sx;
  const cv::Mat* Sy;
  const cv::Mat* I0;
  const cv::Mat* I1;
  const cv::Mat* mask;
};

// Prices the displacement (u, v) for the patch whose top left pixel is (i, j). A patch that is
// masked out as a whole returns kPatchINF, which stripe() does not pick, as it takes a candidate
// only on a strictly smaller cost.
float FDSFlow::PatchInverseSearch_ParBody::candidateCost(int i, int j, int is, float u, float v) const {
  const FDSFlow& f = *owner;
  const int level = pyr_level, w = f.w, h = f.h, border_size = f.border_size, patch_size = f.patch_size;
  const WarpOrigin o = warpOrigin(i, j, u, v, border_size, patch_size, w, h);
  const cv::Mat& m0 = *mask0;
  const cv::Mat& m1 = *mask1;
  const bool masksInUse = !m0.empty() && !m1.empty();
  PatchView view;
  view.I0 = I0->ptr<uint8_t>(i) + j;
  // The steps come from the sizes and not from the matrices, so the planes must be continuous:
  // width 160 and border 16 put the rows of I1 192 bytes apart.
  view.I0step = w;
  view.I1 = I1->ptr<uint8_t>(o.row) + o.col;
  view.I1step = w + 2 * border_size;
  view.w00 = o.w00;
  view.w01 = o.w01;
  view.w10 = o.w10;
  view.w11 = o.w11;
  view.patch = patch_size;
  if (masksInUse) {
    if (!f.per_pixel_masking) {
      if (!isPatchOriginValid(m0, m1, i, j, o)) return kPatchINF;
    } else {
      view.mask0 = m0.ptr<uint8_t>(i) + j;
      view.mask1 = m1.ptr<uint8_t>(o.row) + o.col;
    }
  }
  if (!f.use_mean_normalization) return computeSSD(view);
  const float* weight = nullptr;
  float factor = 0.0f;
  if (textureWeighted(f, level, is)) {
    weight = f.texture_weights[level].ptr<float>(i) + j;
    const float total = f.I0w_buf.at<float>(is, j / f.patch_stride);
    factor = total > 0 ? 1.0f / total : 0.0f;
  }
  return computeSSDMeanNormWeighted(view.I0, view.I1, view.mask0, view.mask1, weight, factor,
                                    view.I0step, view.I1step, view.w00, view.w01, view.w10,
                                    view.w11, view.patch);
}

// Under spatial propagation a patch takes neighbours only from its own stripe, so the flow depends
// on where the stripes are cut. The fixed count of 8 keeps the result independent of the caller's
// stripe count; without propagation patches do not influence each other.
void FDSFlow::searchLevel(int level, int stripes) {
  const int count = use_spatial_propagation ? 8 : stripes;
  const int passes = use_spatial_propagation ? 2 : 1;
  runStripes(count, PatchInverseSearch_ParBody(*this, count, passes, level));
}

// Starts each patch from the level's dense flow, lets the initial flow and the neighbours compete
// on cost, decides whether to descend, and keeps the descent result only if it passes the distance
// and bounds tests. Sx and Sy hold the chosen candidate meanwhile, so a refused descent needs no
// undoing.
void FDSFlow::PatchInverseSearch_ParBody::stripe(int n) const {
  FDSFlow& f = *owner;
  const int level = pyr_level, passes = num_iter;
  const int p = f.patch_size, s = f.patch_stride, p2 = p / 2;
  const int w = f.w, h = f.h, ws = f.ws, border_size = f.border_size;
  const int grad_descent_iter = f.grad_descent_iter;
  const std::vector<cv::Mat>& initial_Ux = f.initial_Ux;
  const std::vector<cv::Mat>& initial_Uy = f.initial_Uy;
  std::vector<cv::Mat>& cost_maps = f.cost_maps;
  const std::vector<cv::Mat>& prev_cost_maps = f.prev_cost_maps;
  const bool use_cost_gating = f.use_cost_gating, keep_cost_maps = f.keep_cost_maps;
  const bool use_texture_weights = f.use_texture_weights, use_spatial_propagation = f.use_spatial_propagation;
  const bool per_pixel_masking = f.per_pixel_masking, use_mean_normalization = f.use_mean_normalization;
  const bool use_flow_bounds = f.use_flow_bounds, low_texture_bounds = f.low_texture_bounds;
  const int full_update_period = f.full_update_period, call_count = f.call_count, finest_scale = f.finest_scale;
  const auto& level_bounds_low = f.level_bounds_low;
  const auto& level_bounds_high = f.level_bounds_high;
  const auto& cost_rise_limits = f.cost_rise_limits;
  const auto& level_row_flags = f.level_row_flags;
  const auto& texture_weights = f.texture_weights;
  const auto& low_texture_limits = f.low_texture_limits;
  const cv::Mat& I0xx_buf = f.I0xx_buf;
  const cv::Mat& I0yy_buf = f.I0yy_buf;
  const cv::Mat& I0xy_buf = f.I0xy_buf;
  const cv::Mat& I0x_buf = f.I0x_buf;
  const cv::Mat& I0y_buf = f.I0y_buf;
  const cv::Mat& I0w_buf = f.I0w_buf;
  cv::Mat& Sx = *this->Sx;
  cv::Mat& Sy = *this->Sy;
  const int rowBegin = std::min(n * stripe_sz, hs);
  const int rowEnd = std::min((n + 1) * stripe_sz, hs);
  if (rowBegin >= rowEnd) return;
  // The passes share the iterations: 16 over two passes are 8 each. With 1 iteration and two
  // passes the division gives 0 and nothing descends.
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
  const cv::Mat& m0 = *mask0;
  const cv::Mat& m1 = *mask1;
  const bool masksInUse = !m0.empty() && !m1.empty();
  // With a period of 10, calls 0, 10 and 20 are due. Zero or a negative period makes every call
  // due and never reaches the modulo.
  const bool periodHit = full_update_period <= 0 || call_count % full_update_period == 0;
  bool descend = !use_cost_gating && periodHit;
  const cv::Vec2f low = level_bounds_low[level], high = level_bounds_high[level];
  const float riseLimit = level < static_cast<int>(cost_rise_limits.size())
                              ? cost_rise_limits[level]
                              : 1.0f;

  for (int pass = 0; pass < passes; ++pass) {
    // Even passes run down and to the right, odd ones up and to the left, so flow can spread both
    // ways. The end values are exclusive, hence rowBegin - 1 and -1 on the way back.
    const int dir = pass % 2 == 0 ? 1 : -1;
    const int isFirst = dir > 0 ? rowBegin : rowEnd - 1;
    const int isLast = dir > 0 ? rowEnd : rowBegin - 1;
    const int jsFirst = dir > 0 ? 0 : ws - 1;
    const int jsLast = dir > 0 ? ws : -1;
    for (int is = isFirst; is != isLast; is += dir) {
      float* sx = Sx.ptr<float>(is);
      float* sy = Sy.ptr<float>(is);
      const bool rowWeighted = textureWeighted(f, level, is);
      for (int js = jsFirst; js != jsLast; js += dir) {
        const int i = is * s, j = js * s;
        // Only the first pass seeds the patch; seeding again would throw away its result. The seed
        // is read at the patch centre: with patch 8 and stride 4, is 2 and js 3 start at row 8,
        // column 12 and read row 12, column 16.
        if (pass == 0) {
          sx[js] = Ux->at<float>(i + p2, j + p2);
          sy[js] = Uy->at<float>(i + p2, j + p2);
        }
        float cost = kPatchINF;
        if (temporalOn || use_spatial_propagation)
          cost = candidateCost(i, j, is, sx[js], sy[js]);
        if (temporalHere) {
          const float tu = initial_Ux[level].at<float>(i + p2, j + p2);
          const float tv = initial_Uy[level].at<float>(i + p2, j + p2);
          const float c = candidateCost(i, j, is, tu, tv);
          if (c < cost) {
            cost = c;
            sx[js] = tu;
            sy[js] = tv;
          }
        }
        if (use_spatial_propagation) {
          if (js != jsFirst) {
            const float cu = sx[js - dir], cv = sy[js - dir];
            const float c = candidateCost(i, j, is, cu, cv);
            if (c < cost) {
              cost = c;
              sx[js] = cu;
              sy[js] = cv;
            }
          }
          // Stops at the stripe's first row, because the row beyond it belongs to another stripe
          // that may be writing it at the same time.
          if (is != isFirst) {
            const float cu = Sx.at<float>(is - dir, js), cv = Sy.at<float>(is - dir, js);
            const float c = candidateCost(i, j, is, cu, cv);
            if (c < cost) {
              cost = c;
              sx[js] = cu;
              sy[js] = cv;
            }
          }
        }
        if (cost < kPatchINF && writeCosts) cost_maps[level].at<float>(is, js) = cost;
        if (use_cost_gating) {
          // Gating descends in three cases: at the finest level when the cost rose by more than
          // the limit since the previous map, as from 40 to 41.5 with a limit of 1; at coarser
          // levels on a due call; and at the finest level on the first call, which has no earlier
          // costs to compare with.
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
          // A flat patch, or one with a single edge direction, has a determinant near 0; the floor
          // keeps the step finite.
          if (std::fabs(det) < kPatchEPS) det = kPatchEPS;
          PatchView view;
          view.I0 = I0->ptr<uint8_t>(i) + j;
          view.I0step = w;
          view.I1step = w + 2 * border_size;
          view.Ix = I0x->ptr<int16_t>(i) + j;
          view.Iy = I0y->ptr<int16_t>(i) + j;
          view.patch = p;
          const float* weight = nullptr;
          float factor = 0.0f;
          if (rowWeighted && use_mean_normalization) {
            weight = texture_weights[level].ptr<float>(i) + j;
            const float total = I0w_buf.at<float>(is, js);
            factor = total > 0 ? 1.0f / total : 0.0f;
          }
          const float gxSum = I0x_buf.at<float>(is, js), gySum = I0y_buf.at<float>(is, js);
          float prev = kPatchINF;
          for (int t = 0; t < budget; ++t) {
            const WarpOrigin o = warpOrigin(i, j, cu, cv, border_size, p, w, h);
            // A patch that drifts onto masked pixels ends the descent where it is. In the first
            // round prev is then still kPatchINF, so no descent cost is stored.
            if (masksInUse && !per_pixel_masking && !isPatchOriginValid(m0, m1, i, j, o)) break;
            view.I1 = I1->ptr<uint8_t>(o.row) + o.col;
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
                                ? processPatchMeanNormWeighted(
                                      view.I0, view.I1, view.mask0, view.mask1, weight, factor,
                                      view.I0step, view.I1step, view.w00, view.w01, view.w10,
                                      view.w11, view.patch, view.Ix, view.Iy, gxSum, gySum, dUx,
                                      dUy)
                                : processPatch(view, dUx, dUy);
            // Solves the 2x2 system for the step by Cramer's rule. With xx 4, yy 2, xy 1, det 7,
            // dUx 7 and dUy 0, cu falls by 2 and cv rises by 1.
            cu -= (yy * dUx - xy * dUy) / det;
            cv -= (xx * dUy - xy * dUx) / det;
            // c was measured before this round's step, so cu and cv are already one step past the
            // last displacement priced, while prev keeps the lowest cost.
            if (c >= prev) break;
            prev = c;
          }
          if (prev < kPatchINF && writeCosts) cost_maps[level].at<float>(is, js) = prev;

          const double du = static_cast<double>(cu) - sx[js];
          const double dv = static_cast<double>(cv) - sy[js];
          // Refuses a descent that ends more than a patch size from its start: with p 8, a move of
          // (6, 6) is about 8.5 long and fails. A NaN fails too, as the comparison is then false.
          bool accept = std::sqrt(du * du + dv * dv) <= p;
          if (accept && use_flow_bounds) {
            // For a patch whose texture total is under the limit only the magnitude of the high
            // bound counts, so a high of 40 accepts -39 whatever the low bound is.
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

// Reads the sparse flow in Sx and Sy, so it belongs after the search of the same level. The
// stripes here divide pixel rows, not patch rows.
void FDSFlow::densify(int level, const cv::Mat& pixelMask, cv::Mat& outX, cv::Mat& outY,
                      int stripes) {
  runStripes(stripes, Densification_ParBody(*this, stripes, level, outX, outY, pixelMask));
}

}  // namespace ulv::flow
