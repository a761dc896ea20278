/*
 * Computes dense optical flow between two 8-bit grey images, working from a coarse pyramid level
 * down to a fine one. calc checks its input, picks the levels, lets prepareBuffers build the
 * pyramids, then at each level searches a sparse patch grid, spreads it to pixels and hands the
 * doubled result to the next finer level. The members w, h, ws and hs hold the size of the level
 * in work, so the helpers depend on calc having set them first. Stored flow, row flags, previous
 * costs, the temporal filter and call_count carry over between calls, which makes the order of
 * frames matter and rules out concurrent calls on one object.
 */
#include "fds_flow/fds_flow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "dis_flow/flow_errors.h"
#include "dis_flow/flow_inputs.h"
#include "dis_flow/flow_settings.h"
#include "dis_flow/level_choice.h"
#include "dis_flow/mask_thinning.h"
#include "llog/llog.h"

namespace ulv::flow {

namespace {
// One refinement processor per pyramid level, indexed by the level number itself, so the slots
// below the finest level are created too.
constexpr int kRefinementLevels = 10;
constexpr const char* kCalc = "ulv::flow::FDSFlow::calc";

// The temporal median's histograms, one byte per bin and cell.
constexpr double kMaxHistogramBytes = 1024.0 * 1024.0 * 1024.0;

// Corners that are numbers; the defaults (1e10) stand for "no bound".
bool validFlowBounds(const float (&bounds)[4]) {
  for (float b : bounds)
    if (std::isnan(b)) return false;
  return true;
}
}  // namespace

FDSFlow::FDSFlow() {
  for (int i = 0; i < kRefinementLevels; ++i)
    variational_refinement_processors.push_back(VariationalRefinement::create());
}

// Builds an object with patches of 8 pixels and a border at least that wide, then sets the speed
// and quality trade-off. Higher presets search longer, and preset 2 also works on a finer level
// with a denser grid. A preset outside 0 to 2 leaves the other fields at their class defaults.
std::shared_ptr<FDSFlow> FDSFlow::create(int preset) {
  auto fds = std::make_shared<FDSFlow>();
  fds->patch_size = 8;
  fds->border_size = std::max(fds->border_size, 8);
  switch (preset) {
    case 0:
      fds->finest_scale = 2;
      fds->patch_stride = 4;
      fds->grad_descent_iter = 12;
      fds->variational_refinement_iter = 0;
      break;
    case 1:
      fds->finest_scale = 2;
      fds->patch_stride = 4;
      fds->grad_descent_iter = 16;
      fds->variational_refinement_iter = 5;
      break;
    case 2:
      fds->finest_scale = 1;
      fds->patch_stride = 3;
      fds->grad_descent_iter = 25;
      fds->variational_refinement_iter = 5;
      break;
    default:
      break;
  }
  return fds;
}

// Runs one frame pair. The flow argument is both prior and result: its content is used when it has
// the right size and type, and it is overwritten at the end. The chosen levels and patch size are
// written back to the fields, so the next call starts from them and not from the values first
// configured.
void FDSFlow::calc(cv::InputArray I0, cv::InputArray I1, cv::InputOutputArray flow,
                   cv::InputArrayOfArrays masks_, cv::InputArray weights_) {
  ULV_FLOW_ASSERT(!I0.empty() && I0.depth() == CV_8U && I0.channels() == 1, kCalc);
  ULV_FLOW_ASSERT(!I1.empty() && I1.depth() == CV_8U && I1.channels() == 1, kCalc);
  ULV_FLOW_ASSERT(I0.sameSize(I1), kCalc);
  ULV_FLOW_ASSERT(I0.isContinuous(), kCalc);
  ULV_FLOW_ASSERT(I1.isContinuous(), kCalc);
  // The owner writes the fields directly; what the search cannot run with is
  // refused before anything is touched.
  ULV_FLOW_ASSERT(patch_size >= 1 && patch_stride >= 1 && patch_stride <= patch_size, kCalc);
  ULV_FLOW_ASSERT(finest_scale >= 0, kCalc);
  ULV_FLOW_ASSERT(grad_descent_iter >= 0 && variational_refinement_iter >= 0, kCalc);
  ULV_FLOW_ASSERT(validRefinementWeights(variational_refinement_alpha, variational_refinement_delta,
                                         variational_refinement_gamma),
                  kCalc);
  ULV_FLOW_ASSERT(validMedianAperture(sparse_median_size), kCalc);
  ULV_FLOW_ASSERT(!use_flow_bounds || validFlowBounds(flow_bounds), kCalc);
  ULV_FLOW_ASSERT(std::isfinite(low_texture_threshold), kCalc);
  ULV_FLOW_ASSERT(border_size >= 0 && borderedPixels(I0.size(), border_size) <= kMaxBorderedPixels,
                  kCalc);
  const cv::Mat first = I0.getMat(), second = I1.getMat();

  // A flow of another size or type is not an error; it is replaced by a zero flow and the call
  // runs without a prior.
  const bool useInputFlow = !flow.empty() && flow.size() == first.size() &&
                            flow.depth() == CV_32F && flow.channels() == 2;
  // One NaN or infinity in the prior would spread through the resizing to every level, so it is
  // refused here.
  ULV_FLOW_ASSERT(!useInputFlow || cv::checkRange(flow.getMat()), kCalc);
  // A new flow starts at zero, so that a size error after it leaves no
  // unwritten memory behind for the caller to pass back in.
  if (!useInputFlow) {
    flow.create(second.size(), CV_32FC2);
    flow.setTo(cv::Scalar::all(0));
  }

  const std::vector<cv::Mat> masks = acceptedMaskPair(masks_, first.size());
  const cv::Mat weights = acceptedWeights(weights_, first.size());

  const LevelChoice choice =
      chooseLevels(first.rows, first.cols, patch_size, finest_scale, coarsest_scale_limit);
  if (!choice.valid)
    ULV_FLOW_BAD_SIZE("The input image must have either width or height >= 12", kCalc);
  // Every sample of a patch lies inside the bordered image only when the
  // border covers the patch the levels were chosen with.
  ULV_FLOW_ASSERT(border_size >= choice.patch, kCalc);
  coarsest_scale = choice.coarsest;
  finest_scale = choice.finest;
  patch_size = choice.patch;
  // releaseBuffers empties this list, so a call after it has to create the processors again before
  // prepareBuffers dereferences them.
  if (variational_refinement_processors.size() < kRefinementLevels) {
    variational_refinement_processors.clear();
    for (int i = 0; i < kRefinementLevels; ++i)
      variational_refinement_processors.push_back(VariationalRefinement::create());
  }
  const int stripes = std::max(1, cv::getNumThreads());

  // The stored flow is made on first use, also when this call brings no flow.
  if (use_stored_flow && stored_flow.size() != first.size())
    stored_flow = cv::Mat::zeros(first.size(), CV_32FC2);

  prepareBuffers(first, second, useInputFlow ? flow.getMat() : cv::Mat(), useInputFlow, masks);
  // The filter takes its size and value range from the finest level, so it can be made only after
  // prepareBuffers has filled I0s and the level bounds.
  if (use_temporal_filter && !temporal_filter) createTemporalFilter();
  // The coarsest level has no coarser result to start from; finer levels get theirs from the
  // upscaling at the end of each round.
  Ux[coarsest_scale].setTo(0);
  Uy[coarsest_scale].setTo(0);

  // Entry i belongs to pyramid level i, starting at full resolution. Repeated integer halving
  // gives the same size as one division: a width of 1279 becomes 639 and then 319, and 1279 / 4 is
  // 319 as well, so the weights match the image levels pixel for pixel.
  weight_pyramid.clear();
  if (!weights.empty()) {
    weight_pyramid.push_back(weights);
    for (int i = 1; i <= coarsest_scale; ++i) {
      cv::Mat next;
      const cv::Mat& prev = weight_pyramid.back();
      cv::resize(prev, next, cv::Size(prev.cols / 2, prev.rows / 2), 0, 0, cv::INTER_AREA);
      weight_pyramid.push_back(next);
    }
  }

  if (use_texture_weights) {
    // Row flags normally come from the previous call's finest level. The first call has none, so
    // the finest level is measured up front; buildLevelRowFlags would otherwise find both row
    // lists empty.
    if (call_count == 0) {
      w = I0s[finest_scale].cols;
      h = I0s[finest_scale].rows;
      ws = gridCells(w, patch_size, patch_stride);
      hs = gridCells(h, patch_size, patch_stride);
      if (ws > 0 && hs > 0) {
        computeSums(finest_scale);
        markLowTextureRows(2000.0f);
      }
    }
    buildLevelRowFlags();
  }

  // Each round reads Ux[V] and Uy[V] as left by the coarser round, so the levels must run in
  // descending order. After the loop w, h, ws and hs still describe the finest level, which the
  // row marking at the end relies on.
  for (int V = coarsest_scale; V >= finest_scale; --V) {
    w = I0s[V].cols;
    h = I0s[V].rows;
    ws = gridCells(w, patch_size, patch_stride);
    hs = gridCells(h, patch_size, patch_stride);
    if (ws >= 1 && hs >= 1) {
      computeSums(V);
      if ((use_texture_weights || use_temporal_filter) && V == finest_scale)
        markLowTextureRows(2000.0f);
      // Both grids are views into storage that prepareBuffers sized for the finest level; coarser
      // grids are smaller and reuse the same memory. Each level therefore overwrites the sparse
      // flow of the level before.
      Sx = floatGridView(sparseStorage[0], hs, ws);
      Sy = floatGridView(sparseStorage[1], hs, ws);
      searchLevel(V, stripes);
      // Copied after the search, so that the search can still compare against the previous call's
      // costs for this level.
      if ((use_cost_gating || keep_cost_maps) && V < static_cast<int>(cost_maps.size()))
        cost_maps[V].convertTo(prev_cost_maps[V], CV_32F);
      // Runs before densify, so that the filtered grid is what gets spread to pixels.
      if (use_temporal_filter && V == finest_scale && sparse_temporal_filter)
        sparseTemporalStep(stripes);
      if (V > finest_scale && sparse_median_size > 0) {
        cv::medianBlur(Sx.clone(), Sx, sparse_median_size);
        cv::medianBlur(Sy.clone(), Sy, sparse_median_size);
      }
      densify(V, cv::Mat(), Ux[V], Uy[V], stripes);
      // Refinement is limited to the finest level and the one above it: with finest_scale 2, that
      // is levels 2 and 3.
      if (V <= finest_scale + 1 && variational_refinement_iter > 0)
        variational_refinement_processors[V]->calcUV(I0s[V], I1s[V], Ux[V], Uy[V]);
      blendTowardPrior(V);
    }
    if (V > finest_scale) {
      // Displacements are in pixels of their own level, so a move of 3 pixels becomes 6 on the
      // next finer level, which is twice as large. This also runs when the grid was empty, passing
      // the starting flow on unchanged.
      cv::resize(Ux[V], Ux[V - 1], Ux[V - 1].size(), 0, 0, cv::INTER_LINEAR);
      cv::resize(Uy[V], Uy[V - 1], Uy[V - 1].size(), 0, 0, cv::INTER_LINEAR);
      Ux[V - 1] *= 2.0;
      Uy[V - 1] *= 2.0;
    }
    // The dense variant filters pixels rather than patches, so it waits until densifying,
    // refinement and the pull toward the prior are done.
    if (use_temporal_filter && V == finest_scale && !sparse_temporal_filter && ws >= 1 &&
        hs >= 1)
      denseTemporalStep();
  }

  // Merged again here because the dense temporal step may have changed Ux after its own merge.
  cv::Mat planes[2] = {Ux[finest_scale], Uy[finest_scale]};
  cv::merge(planes, 2, U);
  // A flow that left the float range is no answer; the caller's flow stays.
  ULV_FLOW_ASSERT(finiteFlow(U, finest_scale), kCalc);
  cv::Mat out = flow.getMat();
  // The output already has its size and type, so the resize writes into the caller's array. The
  // factor then turns level pixels into full-size pixels: 3 pixels at level 2 become 12.
  cv::resize(U, out, out.size(), 0, 0, cv::INTER_LINEAR);
  out *= static_cast<double>(1 << finest_scale);

  // call_count grows only at the end of a completed call, so the first marking happens in the
  // fourth one. The flags are used by later calls. For a width of 640 the limit is 32 with the
  // temporal filter alone and 53 with texture weights, where the division is an integer one.
  if ((use_texture_weights || use_temporal_filter) && call_count > 2 && !Sx.empty()) {
    const float limit = (use_temporal_filter && !use_texture_weights)
                            ? static_cast<float>(first.cols / 20.0)
                            : static_cast<float>(first.cols / 12);
    markSmallFlowRows(Sx, mask0s[finest_scale], ws, hs, limit, small_flow_rows);
  }
  ++call_count;
}

// Fills the per-level lists from the finest level up to the coarsest; images below finest_scale
// stay unset. The lists are resized rather than cleared, so matrices of an earlier call survive
// and can be reused. That is why masks, initial flows and previous costs are checked against the
// current level size before they are kept.
void FDSFlow::prepareBuffers(const cv::Mat& I0, const cv::Mat& I1, const cv::Mat& flow,
                             bool useInputFlow, const std::vector<cv::Mat>& masks) {
  const int n = coarsest_scale + 1;
  for (auto* list : {&I0s, &I1s, &I1s_ext, &I0xs, &I0ys, &Ux, &Uy, &mask0s, &mask1s, &mask1s_ext})
    list->resize(n);
  level_bounds_low.assign(n, cv::Vec2f(flow_bounds[0], flow_bounds[1]));
  level_bounds_high.assign(n, cv::Vec2f(flow_bounds[2], flow_bounds[3]));
  low_texture_limits.assign(n, low_texture_threshold);
  if (use_texture_weights) texture_weights.resize(n);
  if (use_cost_gating || keep_cost_maps) {
    // Cost maps are allocated for the level count of the first call that needs them and keep it,
    // so later uses test the index against the list size.
    if (cost_maps.empty()) {
      cost_maps.resize(n);
      prev_cost_maps.resize(n);
    }
    if (cost_rise_limits.empty()) cost_rise_limits.assign(n, 1.0f);
  }

  cv::Mat inputPlanes[2], sourcePlanes[2];
  if (useInputFlow) {
    cv::split(flow, inputPlanes);
    // With a stored flow the two roles split: the stored flow seeds the initial flow, while the
    // caller's flow becomes the prior for blendTowardPrior. Without it the caller's flow serves as
    // both.
    if (use_stored_flow) {
      cv::split(stored_flow, sourcePlanes);
      prior_Ux.resize(n);
      prior_Uy.resize(n);
    } else {
      sourcePlanes[0] = inputPlanes[0];
      sourcePlanes[1] = inputPlanes[1];
    }
    initial_Ux.resize(n);
    initial_Uy.resize(n);
  }
  const bool haveMasks = masks.size() == 2;

  for (int j = 0; j <= coarsest_scale; ++j) {
    const int d = 1 << j;
    // The finest level is shrunk straight from the full image, and each coarser one from its finer
    // neighbour, so the loop must run upward.
    if (j == finest_scale) {
      const cv::Size size(I0.cols / d, I0.rows / d);
      cv::resize(I0, I0s[j], size, 0, 0, cv::INTER_AREA);
      cv::resize(I1, I1s[j], size, 0, 0, cv::INTER_AREA);
      const cv::Size grid(size.width / patch_stride, size.height / patch_stride);
      for (cv::Mat& plane : sparseStorage) plane.create(grid, CV_32F);
      reservePatchSums(patchSums, size.height, size.width, patch_stride);
      U.create(size, CV_32FC2);
    } else if (j > finest_scale) {
      const cv::Size size(I0s[j - 1].cols / 2, I0s[j - 1].rows / 2);
      cv::resize(I0s[j - 1], I0s[j], size, 0, 0, cv::INTER_AREA);
      cv::resize(I1s[j - 1], I1s[j], size, 0, 0, cv::INTER_AREA);
    }
    if (j >= finest_scale) {
      const cv::Size size = I0s[j].size();
      const cv::Size extSize(size.width + 2 * border_size, size.height + 2 * border_size);
      // With reuse_masks, masks of the right size are kept from an earlier call. Nearest-neighbour
      // scaling keeps the mask values unmixed, which matters because the gradient step below
      // accepts exactly 255 as valid.
      if (haveMasks && !(reuse_masks && mask0s[j].size() == size && mask1s[j].size() == size)) {
        const cv::Mat& src0 = j == finest_scale ? masks[0] : mask0s[j - 1];
        const cv::Mat& src1 = j == finest_scale ? masks[1] : mask1s[j - 1];
        cv::resize(src0, mask0s[j], size, 0, 0, cv::INTER_NEAREST);
        cv::resize(src1, mask1s[j], size, 0, 0, cv::INTER_NEAREST);
        cv::copyMakeBorder(mask1s[j], mask1s_ext[j], border_size, border_size, border_size,
                           border_size, cv::BORDER_REPLICATE);
      } else if (haveMasks && !(reuse_masks && mask1s_ext[j].size() == extSize)) {
        cv::copyMakeBorder(mask1s[j], mask1s_ext[j], border_size, border_size, border_size,
                           border_size, cv::BORDER_REPLICATE);
      }
      // Masks of another size (an earlier call's) do not fit this call.
      if (mask0s[j].size() != size || mask1s[j].size() != size || mask1s_ext[j].size() != extSize) {
        mask0s[j].release();
        mask1s[j].release();
        mask1s_ext[j].release();
      }
      cv::copyMakeBorder(I1s[j], I1s_ext[j], border_size, border_size, border_size, border_size,
                         cv::BORDER_REPLICATE);
      cv::spatialGradient(I0s[j], I0xs[j], I0ys[j]);
      cv::Mat invalid;
      if (!mask0s[j].empty()) {
        // Zeroed gradients keep masked pixels from contributing to anything summed from them.
        invalid = mask0s[j] != 255;
        I0xs[j].setTo(0, invalid);
        I0ys[j].setTo(0, invalid);
      }
      if (use_texture_weights) {
        cv::Mat gx, gy;
        I0xs[j].convertTo(gx, CV_32F);
        I0ys[j].convertTo(gy, CV_32F);
        cv::Mat& tw = texture_weights[j];
        // Mode 0 weighs by horizontal gradient strength, mode 2 by its square, and other modes by
        // the sum of both directions.
        if (texture_weight_mode == 0)
          tw = cv::abs(gx);
        else if (texture_weight_mode == 2)
          tw = gx.mul(gx);
        else
          tw = cv::abs(gx) + cv::abs(gy);
        cv::GaussianBlur(tw, tw, cv::Size(3, 3), 1.0, 0.0, cv::BORDER_REFLECT_101);
        // The blur spreads weight from valid pixels across the mask edge, so the masked pixels are
        // cleared once more.
        if (!invalid.empty()) tw.setTo(0, invalid);
      }
      Ux[j].create(size, CV_32F);
      Uy[j].create(size, CV_32F);
      auto& vr = *variational_refinement_processors[j];
      vr.setSmoothnessWeight(variational_refinement_alpha);
      vr.setBrightnessWeight(variational_refinement_delta);
      vr.setGradientWeight(variational_refinement_gamma);
      vr.setInnerIterations(5);
      vr.setOuterIterations(variational_refinement_iter);
      if (useInputFlow) {
        // With sparse_initial_flows these planes are not filled from the source here. They start
        // at zero when the size is new and otherwise keep what buildSparseInitialFlows wrote
        // during the previous call.
        if (initial_Ux[j].size() != size) {
          initial_Ux[j] = cv::Mat::zeros(size, CV_32F);
          initial_Uy[j] = cv::Mat::zeros(size, CV_32F);
        }
        if (use_stored_flow) {
          cv::resize(inputPlanes[0], prior_Ux[j], size, 0, 0, cv::INTER_LINEAR);
          cv::resize(inputPlanes[1], prior_Uy[j], size, 0, 0, cv::INTER_LINEAR);
          prior_Ux[j] *= 1.0 / d;
          prior_Uy[j] *= 1.0 / d;
        }
        if (!sparse_initial_flows) {
          cv::resize(sourcePlanes[0], initial_Ux[j], size, 0, 0, cv::INTER_LINEAR);
          cv::resize(sourcePlanes[1], initial_Uy[j], size, 0, 0, cv::INTER_LINEAR);
          // Full-size displacements become level pixels: 12 pixels at level 2, where d is 4,
          // become 3.
          initial_Ux[j] *= 1.0 / d;
          initial_Uy[j] *= 1.0 / d;
        }
      } else if (j < static_cast<int>(initial_Ux.size()) && !initial_Ux[j].empty() &&
                 initial_Ux[j].size() != size) {
        initial_Ux[j].release();
        initial_Uy[j].release();
      }
      if ((use_cost_gating || keep_cost_maps) && j < static_cast<int>(cost_maps.size())) {
        const int lws = gridCells(size.width, patch_size, patch_stride);
        const int lhs = gridCells(size.height, patch_size, patch_stride);
        if (lws > 0 && lhs > 0) {
          // Cells start at a very high cost, so one the search does not write cannot pass for a
          // good match.
          cost_maps[j].create(lhs, lws, CV_32F);
          cost_maps[j].setTo(1e10f);
        }
        // Costs of another grid size cannot be compared cell by cell and are dropped.
        if (prev_cost_maps[j].size() != cost_maps[j].size()) prev_cost_maps[j].release();
      }
    }
    if (use_flow_bounds) {
      const float scale = static_cast<float>(d) * static_cast<float>(d);
      level_bounds_low[j] /= scale;
      level_bounds_high[j] /= scale;
    }
  }
  if (sparse_initial_flows) buildSamplePoints();
}

// Replaces the flow almost entirely by the prior where the weight is 0, and leaves it alone
// elsewhere. With a prior of 10 and a found value of 20, a zero weight gives 0.98 * 10 + 0.02 * 20
// = 10.2. It loops over w and h, so calc must have set them to level V.
void FDSFlow::blendTowardPrior(int V) {
  if (V >= static_cast<int>(weight_pyramid.size()) || h <= 0) return;
  const std::vector<cv::Mat>& px = use_stored_flow ? prior_Ux : initial_Ux;
  const std::vector<cv::Mat>& py = use_stored_flow ? prior_Uy : initial_Uy;
  // Without a prior of this level's size there is nothing to pull toward.
  if (V >= static_cast<int>(px.size()) || px[V].size() != Ux[V].size() ||
      py[V].size() != Uy[V].size())
    return;
  const cv::Mat& wl = weight_pyramid[V];
  for (int r = 0; r < h; ++r) {
    const uint8_t* pw = wl.ptr<uint8_t>(r);
    float* ux = Ux[V].ptr<float>(r);
    float* uy = Uy[V].ptr<float>(r);
    const float* ix = px[V].ptr<float>(r);
    const float* iy = py[V].ptr<float>(r);
    for (int c = 0; c < w; ++c) {
      const float m = pw[c] != 0 ? 1.0f : 0.02f;
      ux[c] = (1.0f - m) * ix[c] + m * ux[c];
      uy[c] = (1.0f - m) * iy[c] + m * uy[c];
    }
  }
}

// Sizes the filter for patches or pixels and maps the horizontal flow bounds to bins of 0.1 pixel.
// The sign of scale follows the order of the bounds, so the bin count is not negative: bounds of
// -50 and 10 give scale -10 and (-50 - 10) * -10 = 600 bins, counted downward from 10.
void FDSFlow::createTemporalFilter() {
  const cv::Mat& level = I0s[finest_scale];
  w = level.cols;
  h = level.rows;
  ws = gridCells(w, patch_size, patch_stride);
  hs = gridCells(h, patch_size, patch_stride);
  const cv::Vec2f low = level_bounds_low[finest_scale];
  const cv::Vec2f high = level_bounds_high[finest_scale];
  const float x0 = low[0], x1 = high[0];
  const float scale = x1 > x0 ? -10.0f : 10.0f;
  // A histogram of `bins` bytes per cell: the bounds' span must keep it small.
  const double span = (static_cast<double>(x0) - x1) * scale;
  const int64_t cells = sparse_temporal_filter ? int64_t{ws} * hs : int64_t{w} * h;
  ULV_FLOW_ASSERT(span * static_cast<double>(std::max<int64_t>(cells, 1)) <= kMaxHistogramBytes, kCalc);
  // The bin count itself is the single-precision product: the guard's double
  // can fall just below a whole number that the float product reaches.
  const int bins = static_cast<int>((x0 - x1) * scale);
  if (sparse_temporal_filter)
    temporal_filter = std::make_shared<TemporalMedianFilter>(ws, hs, x1, scale, bins, temporal_window);
  else
    temporal_filter = std::make_shared<TemporalMedianFilter>(w, h, x1, scale, bins, temporal_window);
}

// Refreshes the flow kept for the next call, then filters the horizontal grid in place. The order
// matters: the stored or sparse initial flow is built from the unfiltered grid, so the filter's
// output does not feed back into its own input.
void FDSFlow::sparseTemporalStep(int stripes) {
  if (use_stored_flow) {
    filter_rows.assign(hs, true);
    if (sparse_initial_flows) {
      buildSparseInitialFlows();
    } else {
      // Ux and Uy serve as scratch space here; calc densifies again from the filtered grid and
      // overwrites them.
      densify(finest_scale, cv::Mat(), Ux[finest_scale], Uy[finest_scale], stripes);
      cv::Mat planes[2] = {Ux[finest_scale], Uy[finest_scale]};
      cv::merge(planes, 2, U);
      cv::resize(U, stored_flow, stored_flow.size(), 0, 0, cv::INTER_LINEAR);
      stored_flow *= static_cast<double>(1 << finest_scale);
    }
  } else {
    markAnisotropicRows(4.0f);
    buildFilterRows();
  }
  if (temporal_filter) temporal_filter->apply(Sx.ptr<float>(), ws, hs, ws, filter_rows);
}

// Saves the unfiltered flow at full size for the next call, then filters the horizontal plane over
// all rows. U keeps the unfiltered values until calc merges the planes again.
void FDSFlow::denseTemporalStep() {
  cv::Mat planes[2] = {Ux[finest_scale], Uy[finest_scale]};
  cv::merge(planes, 2, U);
  if (stored_flow.empty()) {
    // No earlier call made a stored flow: there is nothing to refresh.
    if (!storedFlowMissingLogged) {
      LLOG(WARNING) << "ulv: FDSFlow: no stored flow for the dense temporal step";
      storedFlowMissingLogged = true;
    }
  } else {
    cv::resize(U, stored_flow, stored_flow.size(), 0, 0, cv::INTER_LINEAR);
    stored_flow *= static_cast<double>(1 << finest_scale);
  }
  filter_rows.assign(h, true);
  if (temporal_filter) temporal_filter->apply(Ux[finest_scale].ptr<float>(), w, h, w, filter_rows);
}

// Frees the working images but keeps the state between calls, such as the stored flow, masks, row
// flags and call count. The processors must release their buffers before the list holding them is
// cleared.
void FDSFlow::releaseBuffers() {
  for (auto* list : {&I0s, &I1s, &I1s_ext, &I0xs, &I0ys, &Ux, &Uy}) list->clear();
  for (cv::Mat* m : {&U, &Sx, &Sy, &I0xx_buf, &I0yy_buf, &I0xy_buf}) m->release();
  for (cv::Mat& plane : sparseStorage) plane.release();
  patchSums = PatchSums();
  for (int i = finest_scale;
       i <= coarsest_scale && i < static_cast<int>(variational_refinement_processors.size()); ++i)
    variational_refinement_processors[i]->releaseBuffers();
  variational_refinement_processors.clear();
}

// Answers 0 by 0 for a level out of range or not built, which includes every level after
// releaseBuffers.
void FDSFlow::getPatchGridSize(int level, int& gridWidth, int& gridHeight) const {
  gridWidth = gridHeight = 0;
  if (level < 0 || level >= static_cast<int>(I0s.size()) || I0s[level].empty()) return;
  gridWidth = gridCells(I0s[level].cols, patch_size, patch_stride);
  gridHeight = gridCells(I0s[level].rows, patch_size, patch_stride);
}

// Hands out matrix headers that share the internal buffer. The next calc writes into it, so a
// caller who needs the values longer must clone them.
void FDSFlow::getSparseFlow(cv::Mat& sparseX, cv::Mat& sparseY) const {
  sparseX = Sx;
  sparseY = Sy;
}

void FDSFlow::thinMasks(std::vector<cv::Mat>& masks, int a, float fraction) {
  // The full qualification is needed: the bare name would find this member and call itself without
  // end.
  ulv::flow::thinMasks(masks, a, fraction);
}

}  // namespace ulv::flow
