// The DIS and FDS flows and the dispatcher driven with settings and a small
// image pair from the input, several calls on one engine so that what a call
// leaves is what the next starts from. A call either answers an OpenCV error
// with the caller's flow as it was, or a flow of the pair's size that is all
// numbers; nothing else may leave it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "dis_flow/dis_optical_flow.h"
#include "fds_flow/fds_flow.h"
#include "flow_fuzz_input.h"
#include "flow_stitch/optical_flow.h"

namespace {

using flow_fuzz::FlowHeader;

struct Inputs {
  cv::Mat first, second, flow, weights;
  std::vector<cv::Mat> masks;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

// One call: an error leaves the flow untouched, success leaves a finite one.
template <typename Call>
void Guarded(cv::Mat& flow, cv::Size size, Call call) {
  const cv::Mat before = flow.clone();
  const bool initial = before.size() == size && before.type() == CV_32FC2;
  try {
    call();
  } catch (const cv::Exception&) {
    // A flow made by the call (the size error comes after it) starts at zero.
    if (initial)
      Check(std::memcmp(before.data, flow.data, before.total() * before.elemSize()) == 0);
    else
      Check(flow.empty() || cv::countNonZero(flow.reshape(1)) == 0 || flow.size() == before.size());
    return;
  }
  Check(flow.size() == size && flow.type() == CV_32FC2 && cv::checkRange(flow));
}

bool Untouched(const cv::Mat& flow, const cv::Mat& before) {
  return flow.size() == before.size() && flow.type() == before.type() &&
         (before.empty() || std::memcmp(before.data, flow.data, before.total() * before.elemSize()) == 0);
}

void RunDis(const FlowHeader& h, Inputs& in, int calls) {
  auto dis = ulv::flow::DISOpticalFlow::create(h.preset);
  dis->setFinestScale(h.finest);
  if (h.patch != 0) dis->setPatchSize(h.patch);
  dis->setPatchStride(h.stride);
  dis->setGradientDescentIterations(h.descent % 32);
  dis->setVariationalRefinementIterations(h.refinement % 4);
  dis->setVariationalRefinementAlpha(h.alpha);
  dis->setVariationalRefinementDelta(h.delta);
  dis->setVariationalRefinementGamma(h.gamma);
  dis->setSparseMedianSize(h.median);
  dis->setCoarsestScaleLimit(h.coarsestLimit);
  dis->setUseSpatialPropagation(h.flags & 1);
  dis->setUseMeanNormalization(h.flags & 2);
  if (h.flags & 4) dis->setFlowLimit(h.limitX, h.limitY);
  dis->setPerPixelMasking(h.flags & 64);
  dis->setReuseMasks(h.flags & 128);
  for (int k = 0; k < calls; ++k)
    Guarded(in.flow, in.first.size(),
            [&] { dis->calc(in.first, in.second, in.flow, in.masks, in.weights); });
}

void RunFds(const FlowHeader& h, Inputs& in, int calls) {
  auto fds = ulv::flow::FDSFlow::create(h.preset);
  fds->finest_scale = h.finest;
  if (h.patch != 0) fds->patch_size = h.patch;
  fds->patch_stride = h.stride;
  fds->grad_descent_iter = h.descent % 32;
  fds->variational_refinement_iter = h.refinement % 4;
  fds->variational_refinement_alpha = h.alpha;
  fds->variational_refinement_delta = h.delta;
  fds->variational_refinement_gamma = h.gamma;
  fds->sparse_median_size = h.median;
  fds->coarsest_scale_limit = h.coarsestLimit;
  if (h.border != 0) fds->border_size = h.border;
  fds->use_spatial_propagation = h.flags & 1;
  fds->use_mean_normalization = h.flags & 2;
  fds->per_pixel_masking = h.flags & 64;
  fds->reuse_masks = h.flags & 128;
  fds->use_flow_bounds = h.fdsFlags & 1;
  // Bounds within 64 pixels keep the temporal histograms small; NaN and
  // infinity stay what they are.
  for (int k = 0; k < 4; ++k) fds->flow_bounds[k] = std::fmod(h.bounds[k], 64.0f);
  fds->use_texture_weights = h.fdsFlags & 2;
  fds->use_cost_gating = h.fdsFlags & 4;
  fds->use_temporal_filter = h.fdsFlags & 8;
  fds->sparse_temporal_filter = h.fdsFlags & 16;
  fds->use_stored_flow = h.fdsFlags & 32;
  fds->sparse_initial_flows = h.fdsFlags & 64;
  fds->keep_cost_maps = h.fdsFlags & 128;
  fds->temporal_window = h.temporalWindow;
  fds->full_update_period = h.updatePeriod;
  fds->texture_weight_mode = h.textureMode;
  fds->low_texture_threshold = h.lowTexture;
  fds->low_texture_bounds = h.dispatch & 16;
  fds->record_row_means = h.dispatch & 32;
  for (int k = 0; k < calls; ++k)
    Guarded(in.flow, in.first.size(),
            [&] { fds->calc(in.first, in.second, in.flow, in.masks, in.weights); });
}

void RunDispatcher(const FlowHeader& h, Inputs& in, int calls) {
  constexpr int kAlgorithms[4] = {0, 4, 1, 2};
  const int algorithm = kAlgorithms[(h.dispatch & 1) | ((h.dispatch >> 5) & 2)];
  ulv::of::OpticalFlow of(algorithm, false);
  of.blurSigma = h.blurSigma;
  if (h.dispatch & 4)
    of.setFlowBounds({std::fmod(h.bounds[0], 64.0f), std::fmod(h.bounds[1], 64.0f)},
                     {std::fmod(h.bounds[2], 64.0f), std::fmod(h.bounds[3], 64.0f)});
  of.setPatchStride(h.stride);
  of.setTemporalFilterMode(h.temporalMode);
  of.setLowTextureParams(h.dispatch & 16, h.lowTexture);
  of.init(algorithm, in.first.cols, in.first.rows);
  if (!in.masks.empty()) of.setFlowMasks(in.masks);
  cv::Mat backward = in.flow.empty() ? cv::Mat() : in.flow.clone();
  for (int k = 0; k < calls; ++k) {
    cv::Mat a = in.first.clone(), b = in.second.clone();
    of.resetPending = h.dispatch & 8;
    const cv::Mat forwardBefore = in.flow.clone(), backwardBefore = backward.clone();
    try {
      if (h.dispatch & 2)
        of.calcBidirectionalTemporal(a, b, in.flow, backward);
      else
        of.calcBidirectional(a, b, in.flow, backward);
    } catch (const cv::Exception&) {
      // An engine's error: whatever each engine left must still be numbers
      // where its input was.
      if (cv::checkRange(forwardBefore)) Check(in.flow.empty() || cv::checkRange(in.flow));
      if (cv::checkRange(backwardBefore)) Check(backward.empty() || cv::checkRange(backward));
      continue;
    }
    // The ODS flow answers a pair it refuses with a code the dispatcher
    // drops: a flow then stays as it was; any other is the pair's and finite.
    Check(Untouched(in.flow, forwardBefore) || (in.flow.size() == in.first.size() && cv::checkRange(in.flow)));
    Check(Untouched(backward, backwardBefore) || (backward.size() == in.first.size() && cv::checkRange(backward)));
  }
  std::vector<std::pair<int, int>> ranges;
  of.getPatchRanges(ranges, in.first.cols);
  std::vector<std::pair<float, float>> means;
  of.getRowMeanFlow(means);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  flow_fuzz::Reader reader{data, size};
  const FlowHeader h = reader.Next<FlowHeader>();
  const int rows = h.rows % 33, cols = h.cols % 49;
  Inputs in;
  in.first.create(rows, cols, CV_8UC1);
  in.second.create(rows, cols, CV_8UC1);
  reader.Take(in.first.data, in.first.total());
  reader.Take(in.second.data, in.second.total());
  if (h.flags & 8) {
    in.flow.create(rows, cols, CV_32FC2);
    reader.Take(in.flow.data, in.flow.total() * in.flow.elemSize());
  }
  if (h.flags & 16) {
    for (int k = 0; k < 2; ++k) {
      in.masks.emplace_back(rows, cols, CV_8UC1);
      reader.Take(in.masks.back().data, in.masks.back().total());
    }
  }
  if (h.flags & 32) {
    in.weights.create(rows, cols, CV_8UC1);
    reader.Take(in.weights.data, in.weights.total());
  }
  const int calls = 1 + h.calls % 2;
  switch (h.engine % 3) {
    case 0:
      RunDis(h, in, calls);
      break;
    case 1:
      RunFds(h, in, calls);
      break;
    default:
      RunDispatcher(h, in, calls);
      break;
  }
  return 0;
}
