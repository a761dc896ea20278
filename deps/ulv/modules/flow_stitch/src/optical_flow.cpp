/*
 * Runs a forward and a backward flow engine of one algorithm on an image pair and keeps the state
 * that video needs between pairs. The constructor makes the engines; init replaces the FDS pair
 * with one built from the current fields and makes the block-flow pair, so the setters it reads
 * must be called before it. calcBidirectional turns the images gray, blurs them and runs both
 * directions. calcBidirectionalTemporal does the same but compares each pair with a running
 * background first, and passes the resulting change mask to the engines. The mask setters and the
 * two getters work on the fields of the FDS engines or on masks used by the next call.
 */
#include "flow_stitch/optical_flow.h"

#include <cmath>
#include <iostream>

#include <opencv2/imgproc.hpp>
#include <tbb/task_group.h>

#include "dis_flow/flow_errors.h"
#include "llog/llog.h"

namespace ulv::of {

namespace {
constexpr const char* kUnsupported = "ulv: Unsupported Algorithm";
// Beyond these the patch grid of the FDS engine covers no frame.
constexpr int kMaxFinestScale = 20;
constexpr int kMaxSideLength = 1 << 20;
}  // namespace

// With forwardOnly the backward pointer stays null, which is why the calls test each engine before
// use. The default case also covers algorithm 5, whose own engines come from init.
OpticalFlow::OpticalFlow(int algorithm_, bool forwardOnly) : algorithm(algorithm_) {
  switch (algorithm) {
    case 1:
      pyramidForward = std::make_shared<flow::PyramidFlow>(5);
      if (!forwardOnly) pyramidBackward = std::make_shared<flow::PyramidFlow>(5);
      break;
    case 2:
      odsForward = flow::ODSFlow::create();
      if (!forwardOnly) odsBackward = flow::ODSFlow::create();
      break;
    case 4:
      fdsForward = flow::FDSFlow::create(1);
      if (!forwardOnly) fdsBackward = flow::FDSFlow::create(1);
      break;
    default:
      disForward = flow::DISOpticalFlow::create(1);
      if (!forwardOnly) disBackward = flow::DISOpticalFlow::create(1);
      break;
  }
}

// Builds one FDS engine from the current fields. Later setter calls do not reach an engine already
// made.
std::shared_ptr<flow::FDSFlow> OpticalFlow::makeFds() const {
  auto fds = flow::FDSFlow::create(0);
  fds->finest_scale = engineLevel;
  fds->coarsest_scale_limit = 2;
  fds->patch_stride = patchStride;
  fds->per_pixel_masking = true;
  fds->use_texture_weights = true;
  fds->full_update_period = 10;
  fds->low_texture_bounds = lowTextureBounds;
  fds->low_texture_threshold = lowTextureThreshold;
  // Reads the preset's own temporal setting, which stays in force for filter modes other than 1
  // and 2.
  fds->use_stored_flow = fds->use_temporal_filter;
  fds->sparse_initial_flows = fds->use_temporal_filter && fds->sparse_temporal_filter;
  // Mode 1 filters over a window of 3, mode 2 over 10. Stored and sparse initial flows follow
  // use_texture_weights, which was set to true above, so both are on in these modes.
  if (temporalFilterMode == 1 || temporalFilterMode == 2) {
    fds->temporal_window = temporalFilterMode == 1 ? 3 : 10;
    fds->sparse_temporal_filter = true;
    fds->use_temporal_filter = true;
    fds->use_stored_flow = fds->use_texture_weights;
    fds->sparse_initial_flows = fds->use_texture_weights;
  }
  return fds;
}

// For algorithm 4 both directions are made, whatever the constructor's forwardOnly was. The new
// engines start without the old ones' state, including the fields setUpdateRects sets on its first
// effective call, so init belongs before that call.
bool OpticalFlow::init(int algo, int width, int height) {
  if (algo == 4) {
    auto forward = makeFds();
    auto backward = makeFds();
    if (boundsSet) {
      forward->use_flow_bounds = backward->use_flow_bounds = true;
      // The low corner is negated for the forward engine: low (6, 6) and high (6, 6) give -6, -6,
      // 6, 6. The backward engine gets the same four numbers with opposite signs.
      const float f[4] = {-boundsLow.x, -boundsLow.y, boundsHigh.x, boundsHigh.y};
      const float b[4] = {boundsLow.x, boundsLow.y, -boundsHigh.x, -boundsHigh.y};
      std::copy(f, f + 4, forward->flow_bounds);
      std::copy(b, b + 4, backward->flow_bounds);
    }
    fdsForward = forward;
    fdsBackward = backward;
    return true;
  }
  if (algo == 5) {
    if (width < 1 || height < 1) {
      std::cerr << "ERROR: input width and height is needed for block flow\n";
      // Dropping older engines as well makes later calls skip the block flow instead of running it
      // for a former frame size.
      blockForward.reset();
      blockBackward.reset();
      return false;
    }
    // 16 x 16 blocks overlapping by 8, half-pixel vectors, no recalculation.
    blockForward = std::make_shared<BlockFlow>(width, height, false, 16, 8, false, 8, 150, 2);
    blockBackward = std::make_shared<BlockFlow>(width, height, false, 16, 8, false, 8, 150, 2);
    return true;
  }
  return true;
}

// Forward direction only, on the images as given: no gray conversion or blur happens here.
// Algorithm 2 and an algorithm whose engine is missing end in the log message and leave flow
// untouched.
void OpticalFlow::calc(const cv::Mat& first, const cv::Mat& second, cv::Mat& flow) {
  if (algorithm == 0 && disForward) {
    disForward->calc(first, second, flow);
  } else if (algorithm == 4 && fdsForward) {
    fdsForward->calc(first, second, flow);
  } else if (algorithm == 1 && pyramidForward) {
    pyramidForward->computeFlow(first, second, flow, cv::Mat());
  } else if (algorithm == 5 && blockForward) {
    blockForward->calc(first, second, flow, true, true);
  } else {
    LLOG(VERBOSE) << kUnsupported;
  }
}

// The fields are written directly: what the preparation and the running
// background cannot work with is refused the way the engines refuse theirs.
void OpticalFlow::checkSettings(const char* function) const {
  ULV_FLOW_ASSERT(std::isfinite(blurSigma), function);
  // NaN fails these comparisons too, so it is refused like a value out of range.
  ULV_FLOW_ASSERT(changeRatio >= 0.0f && changeRatio <= 1.0f, function);
  ULV_FLOW_ASSERT(backgroundRate >= 0.0f && backgroundRate <= 1.0f, function);
}

// Rebinds the caller's Mats to new gray images, so the colour pixels are not overwritten. The
// channel count of first decides for both images.
void OpticalFlow::prepareGray(cv::Mat& first, cv::Mat& second) const {
  if (first.channels() != 3) return;
  cv::Mat a, b;
  cv::cvtColor(first, a, cv::COLOR_BGR2GRAY);
  cv::cvtColor(second, b, cv::COLOR_BGR2GRAY);
  first = a;
  second = b;
}

// Works in place: gray images passed in by the caller come back blurred. The kernel stays 5 x 5
// whatever the sigma.
void OpticalFlow::blur(cv::Mat& first, cv::Mat& second) const {
  cv::GaussianBlur(first, first, cv::Size(5, 5), blurSigma, 0, cv::BORDER_REFLECT_101);
  cv::GaussianBlur(second, second, cv::Size(5, 5), blurSigma, 0, cv::BORDER_REFLECT_101);
}

// The backward engine sees the images swapped; its masks follow their images.
std::vector<cv::Mat> OpticalFlow::backwardMasks() const {
  // An empty list stays empty; only a pair has an order to swap.
  if (flowMasks.size() != 2) return flowMasks;
  return {flowMasks[1], flowMasks[0]};
}

void OpticalFlow::calcBidirectional(cv::Mat& first, cv::Mat& second, cv::Mat& forwardFlow,
                                    cv::Mat& backwardFlow) {
  checkSettings("ulv::of::OpticalFlow::calcBidirectional");
  prepareGray(first, second);
  blur(first, second);
  if (algorithm == 2) {
    calcOdsPair(first, second, forwardFlow, backwardFlow);
    return;
  }
  tbb::task_group group;
  switch (algorithm) {
    case 0:
      group.run([&] {
        if (disForward)
          for (int k = 0; k < 3; ++k) disForward->calc(first, second, forwardFlow);
      });
      group.run([&] {
        if (disBackward)
          for (int k = 0; k < 3; ++k) disBackward->calc(second, first, backwardFlow);
      });
      break;
    case 4: {
      // A reset clears the callers' flows and switches the engines to a full update on every call,
      // without temporal filter or stored flow. These fields stay changed after the call, and
      // resetPending is not cleared here.
      if (resetPending) {
        for (cv::Mat* f : {&forwardFlow, &backwardFlow})
          if (!f->empty()) f->setTo(0);
        for (auto& fds : {fdsForward, fdsBackward}) {
          if (!fds) continue;
          fds->call_count = 0;
          fds->use_temporal_filter = false;
          fds->temporal_window = 0;
          fds->sparse_temporal_filter = true;
          fds->use_stored_flow = false;
          fds->sparse_initial_flows = false;
          fds->full_update_period = 1;
          fds->variational_refinement_iter = 5;
        }
      }
      const std::vector<cv::Mat> backMasks = backwardMasks();
      group.run([&] {
        if (fdsForward)
          for (int k = 0; k < 3; ++k) fdsForward->calc(first, second, forwardFlow, flowMasks);
      });
      group.run([&] {
        if (fdsBackward)
          for (int k = 0; k < 3; ++k) fdsBackward->calc(second, first, backwardFlow, backMasks);
      });
      break;
    }
    case 1:
      group.run([&] {
        if (pyramidForward) pyramidForward->computeFlow(first, second, forwardFlow, cv::Mat());
      });
      group.run([&] {
        if (pyramidBackward) pyramidBackward->computeFlow(second, first, backwardFlow, cv::Mat());
      });
      break;
    case 5:
      group.run([&] {
        if (blockForward) blockForward->calc(first, second, forwardFlow, true, true);
      });
      group.run([&] {
        if (blockBackward) blockBackward->calc(second, first, backwardFlow, true, true);
      });
      break;
    default:
      break;
  }
  group.wait();
}

// The first pair has no background to compare with and takes the plain path. Later pairs need the
// same size as the stored backgrounds, because cv::absdiff refuses images that differ in size.
void OpticalFlow::calcBidirectionalTemporal(cv::Mat& first, cv::Mat& second,
                                            cv::Mat& forwardFlow, cv::Mat& backwardFlow) {
  checkSettings("ulv::of::OpticalFlow::calcBidirectionalTemporal");
  prepareGray(first, second);
  if (previousFirst.empty()) {
    calcBidirectional(first, second, forwardFlow, backwardFlow);
    // calcBidirectional has left both images gray and blurred, the state in which later frames are
    // compared with the background.
    previousFirst = first.clone();
    previousSecond = second.clone();
    return;
  }
  if (algorithm == 2) {
    // The ODS engines keep no state between frames: each pair is matched afresh.
    blur(first, second);
    calcOdsPair(first, second, forwardFlow, backwardFlow);
    return;
  }
  if (algorithm == 5) {
    // The block flow keeps no state between pairs: each pair is a new one.
    calcBidirectional(first, second, forwardFlow, backwardFlow);
    return;
  }
  if (algorithm != 0 && algorithm != 1 && algorithm != 4) {
    // No engine of this algorithm runs on video pairs.
    if (!unsupportedTemporalLogged) {
      LLOG(VERBOSE) << kUnsupported;
      unsupportedTemporalLogged = true;
    }
    return;
  }
  // The blur comes first because the backgrounds are blurred too, and the mask comes before the
  // tasks because they move the backgrounds towards this pair.
  blur(first, second);
  computeChangeMask(first, second);

  // With a rate of 0.3, a background of 100 and a new value of 200 give 130, so a lasting change
  // fades into the background over several frames.
  auto updateBackground = [this](cv::Mat& background, const cv::Mat& image) {
    cv::addWeighted(background, 1.0 - backgroundRate, image, backgroundRate, 0.0, background,
                    background.type());
  };
  // The tasks capture by reference, so this list has to live until group.wait() returns.
  const std::vector<cv::Mat> backMasks = backwardMasks();
  tbb::task_group group;
  group.run([&] {
    if (algorithm == 0 && disForward)
      disForward->calc(first, second, forwardFlow, cv::noArray(), changeMask);
    else if (algorithm == 4 && fdsForward)
      fdsForward->calc(first, second, forwardFlow, flowMasks, changeMask);
    else if (algorithm == 1 && pyramidForward)
      pyramidForward->computeFlow(first, second, forwardFlow, changeMask);
    // Each task updates only its own side's background, so the two need no lock. If the engine
    // throws, that side's background stays as it was.
    updateBackground(previousFirst, first);
  });
  group.run([&] {
    if (algorithm == 0 && disBackward)
      disBackward->calc(second, first, backwardFlow, cv::noArray(), changeMask);
    else if (algorithm == 4 && fdsBackward)
      fdsBackward->calc(second, first, backwardFlow, backMasks, changeMask);
    else if (algorithm == 1 && pyramidBackward)
      pyramidBackward->computeFlow(second, first, backwardFlow, changeMask);
    updateBackground(previousSecond, second);
  });
  // An exception thrown in a task reaches the caller from here.
  group.wait();
  // Reads results of both engines, so it must come after the wait.
  if (algorithm == 4) mergeSmallFlowRows();
}

// Both directions on the calling thread, one after the other; the engines'
// status is not examined (a refused pair leaves its flow as it was).
void OpticalFlow::calcOdsPair(const cv::Mat& first, const cv::Mat& second, cv::Mat& forwardFlow,
                              cv::Mat& backwardFlow) {
  if (odsForward) odsForward->calc(first, second, forwardFlow);
  if (odsBackward) odsBackward->calc(second, first, backwardFlow);
}

// Marks a pixel 255 when enough of its neighbourhood differs from the background in either image.
// Otherwise the pixel keeps its own 0 or 1, so a lone changed pixel is still nonzero.
void OpticalFlow::computeChangeMask(const cv::Mat& first, const cv::Mat& second) {
  const int R = first.rows, C = first.cols;
  // Allocated only while empty, so a new frame size requires clearing the mask as well as the
  // backgrounds.
  if (changeMask.empty()) changeMask = cv::Mat::zeros(R, C, CV_8U);
  cv::Mat d1, d2, d;
  cv::absdiff(first, previousFirst, d1);
  cv::absdiff(second, previousSecond, d2);
  cv::max(d1, d2, d);
  cv::Mat binary = d >= changeThreshold;
  // The comparison yields 255; reduced to 1, the integral image counts changed pixels.
  binary &= 1;
  cv::Mat S;
  cv::integral(binary, S, CV_32S);
  cv::parallel_for_(cv::Range(0, R), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r) {
      const uint8_t* b = binary.ptr<uint8_t>(r);
      uint8_t* m = changeMask.ptr<uint8_t>(r);
      const int top = std::max(r - 10, 0), bottom = std::min(r + 10, R - 1);
      const int* sTop = S.ptr<int>(top + 1);
      const int* sBottom = S.ptr<int>(bottom + 1);
      for (int c = 0; c < C; ++c) {
        const int left = std::max(c - 6, 0), right = std::min(c + 6, C - 1);
        // S has an extra leading row and column, so this counts rows top + 1 to bottom and columns
        // left + 1 to right, which matches the area below. Away from the borders that is 12 x 20 =
        // 240 pixels, and a ratio of 0.2 asks for 48 changed ones. A single-row or single-column
        // image has area 0 and becomes 255 throughout.
        const int sum = sBottom[right + 1] - sTop[right + 1] - sBottom[left + 1] + sTop[left + 1];
        const int area = (right - left) * (bottom - top);
        const int threshold = static_cast<int>(static_cast<float>(area) * changeRatio);
        m[c] = sum >= threshold ? 255 : b[c];
      }
    }
  });
  // Changes outside the update rectangles are dropped. While no outside mask has been made, the
  // whole change mask is cleared.
  if (restrictToUpdateRects) {
    if (outsideUpdateMask.empty())
      changeMask.setTo(0);
    else
      changeMask.setTo(0, outsideUpdateMask);
  }
}

// Only stored here; init with algorithm 4 hands the bounds to the engines.
void OpticalFlow::setFlowBounds(cv::Point2f low, cv::Point2f high) {
  boundsSet = true;
  boundsLow = low;
  boundsHigh = high;
}

void OpticalFlow::setFlowMasks(const std::vector<cv::Mat>& masks) {
  flowMasks = masks;
  // Once update rectangles are in use, a new first mask becomes their base. The new masks apply
  // unrestricted until setUpdateRects is called again.
  if (baseMaskStored && !masks.empty()) baseMask = masks[0].clone();
}

// Restricts the flow masks to the given rectangles. The first mask is kept as a base, so each call
// starts from it and not from the previous restriction.
void OpticalFlow::setUpdateRects(const std::vector<cv::Rect>& rects) {
  if (!baseMaskStored) {
    if (flowMasks.empty()) return;  // nothing to restrict yet
    baseMaskStored = true;
    baseMask = flowMasks[0].clone();
    if (algorithm == 4)
      for (auto& fds : {fdsForward, fdsBackward})
        if (fds) {
          // updateMask is rewritten in place on every call, so masks kept from an earlier run
          // would no longer fit.
          fds->reuse_masks = false;
          fds->record_row_means = true;
        }
  }
  // The buffer is kept between calls, so a later base mask must have the same size.
  if (updateMask.empty()) updateMask.create(baseMask.size(), CV_8U);
  updateMask.setTo(0);
  for (const cv::Rect& r : rects)
    updateMask(r & cv::Rect(0, 0, updateMask.cols, updateMask.rows)).setTo(255);
  // Taken before the base mask is applied, so it describes the rectangles alone.
  if (restrictToUpdateRects) outsideUpdateMask = 255 - updateMask;
  cv::bitwise_and(updateMask, baseMask, updateMask);
  flowMasks = {updateMask, updateMask};
}

// Lists the full-resolution span of each patch along a side, end exclusive. With finest level 1,
// patch 8, stride 3 and length 100, s is 2 and n is (50 - 8) / 3 + 1 = 15: the spans run from 0-16
// and 6-22 to 84-100. For other algorithms ranges is left as it was.
void OpticalFlow::getPatchRanges(std::vector<std::pair<int, int>>& ranges, int length) const {
  if (algorithm != 4 || !fdsForward) return;
  ranges.clear();
  const int finest = fdsForward->finest_scale;
  const int P = fdsForward->patch_size, T = fdsForward->patch_stride;
  // The engine's fields are written directly: a grid they do not describe,
  // or a side longer than any frame, has no ranges.
  if (finest < 0 || finest > kMaxFinestScale || P < 1 || T < 1 || length > kMaxSideLength) return;
  const int s = 1 << finest;
  // A side shorter than one patch has none (the division would round -1/3 to 0).
  const int n = length / s < P ? 0 : ((length / s) - P) / T + 1;
  for (int i = 0; i < n; ++i) ranges.emplace_back(i * s * T, i * s * T + s * P);
}

void OpticalFlow::getRowMeanFlow(std::vector<std::pair<float, float>>& means) const {
  if (algorithm != 4 || !fdsForward) return;
  const int finest = fdsForward->finest_scale;
  if (finest < 0 || finest > kMaxFinestScale) return;
  const std::vector<float> rows = fdsForward->row_mean_flow;
  means.resize(rows.size(), {0.0f, 0.0f});
  // Means are in pixels of the finest level; at level 1 a mean of 1.5 becomes 3. Only the first
  // member of each pair is written here.
  const float scale = static_cast<float>(1 << finest);
  for (size_t i = 0; i < rows.size(); ++i) means[i].first = rows[i] * scale;
}

// A row that either direction marked counts as marked in both, so the two engines go into the next
// pair with the same rows. Lists of different length are left alone.
void OpticalFlow::mergeSmallFlowRows() {
  if (!fdsForward || !fdsBackward || !fdsForward->use_texture_weights) return;
  const std::vector<bool> f = fdsForward->small_flow_rows, b = fdsBackward->small_flow_rows;
  if (f.size() != b.size()) return;
  std::vector<bool> merged(f.size());
  for (size_t i = 0; i < f.size(); ++i) merged[i] = f[i] || b[i];
  fdsForward->small_flow_rows = merged;
  fdsBackward->small_flow_rows = merged;
}

}  // namespace ulv::of
