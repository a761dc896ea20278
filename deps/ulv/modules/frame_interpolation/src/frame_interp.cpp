/*
 * Draws a frame between two others by sampling each along the optical flow towards the other and
 * mixing the results. One path is setFrame, then getInterpFrame, which computes both flows once
 * per pair and reuses them for later indices; the other is InterpTwoFrame, which takes its pair
 * directly and which GetInterpolationFrames calls for each halving. Both get their flows from
 * bidirectionalFlows, and both rewrite flowAB_ and flowBA_ in place, so calls on one object must
 * not overlap. After InterpTwoFrame, getInterpFrame needs a new setFrame, since the kept flows
 * belong to another pair.
 */
#include "frame_interpolation/frame_interp.h"

#include <cmath>
#include <iostream>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "block_flow/block_flow.h"
#include "dis_flow_call.h"
#include "frame_checks.h"
#include "llog/llog.h"

namespace ulv {
namespace {

// The block flow of the interpolator: 16 x 16 blocks without overlap,
// half-pixel vectors, no recalculation.
BlockFlow makeBlockFlow(const cv::Mat& grey) {
  // frameInterpolation builds its block flow from the same numbers, so a change here alone makes
  // the two paths differ.
  return BlockFlow(grey.cols, grey.rows, false, 16, 0, false, 8, 150, 2);
}

cv::Mat toGrey(const cv::Mat& frame) {
  cv::Mat grey;
  if (frame.channels() == 3)
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  else if (frame.channels() == 4)
    cv::cvtColor(frame, grey, cv::COLOR_BGRA2GRAY);
  else
    grey = frame.clone();
  return grey;
}

// V(p) <- p + s * V(p) over the rows of a flow, in parallel.
void toAbsoluteMap(cv::Mat& flow, float s) {
  tbb::parallel_for(tbb::blocked_range<int>(0, flow.rows, 1), [&](const tbb::blocked_range<int>& rows) {
    for (int y = rows.begin(); y < rows.end(); ++y) {
      cv::Vec2f* v = flow.ptr<cv::Vec2f>(y);
      for (int x = 0; x < flow.cols; ++x) {
        // With s = 0.25, a flow of 4 at column 10 becomes the absolute column 11, which is the
        // form cv::remap expects.
        v[x][0] = static_cast<float>(x) + s * v[x][0];
        v[x][1] = static_cast<float>(y) + s * v[x][1];
      }
    }
  });
}

// Undoes toAbsoluteMap for the same s, which must not be 0: column 11 gives (11 - 10) * 4 = 4
// again. The values return to within float rounding, not to the last bit.
void toRelativeFlow(cv::Mat& flow, float s) {
  const float inverse = 1.0f / s;
  tbb::parallel_for(tbb::blocked_range<int>(0, flow.rows, 1), [&](const tbb::blocked_range<int>& rows) {
    for (int y = rows.begin(); y < rows.end(); ++y) {
      cv::Vec2f* v = flow.ptr<cv::Vec2f>(y);
      for (int x = 0; x < flow.cols; ++x) {
        v[x][0] = (v[x][0] - static_cast<float>(x)) * inverse;
        v[x][1] = (v[x][1] - static_cast<float>(y)) * inverse;
      }
    }
  });
}

}  // namespace

FrameInterp::FrameInterp() = default;

FrameInterp::~FrameInterp() = default;

void FrameInterp::setFrame(const cv::Mat& a, const cv::Mat& b, int32_t type) {
  // Cleared before any check, so a refused call also drops the old flows.
  flowsReady_ = false;
  imageType_ = type;
  if (type != 0 && type != 1 && type != 2 && type != 4) {
    // The previous frames stay, but getInterpFrame gives nothing for this type.
    std::cout << "FrameInterp::setFrame() : invalid image format\n";
    return;
  }
  // Frames the conversions cannot take leave no pair: getInterpFrame then
  // writes nothing, rather than a frame of an earlier pair.
  const bool usable = frame_checks::IsPair(a, b) && (type != 2 || frame_checks::IsYuv420(a));
  if (!usable) {
    std::cout << "FrameInterp::setFrame() : invalid image\n";
    frameA_.release();
    frameB_.release();
    imageType_ = -1;
    return;
  }
  if (type == 4) {
    a.convertTo(frameA_, CV_8U, 1, 0);
    b.convertTo(frameB_, CV_8U, 1, 0);
  } else if (type == 2) {
    cv::cvtColor(a, frameA_, cv::COLOR_YUV2BGR_I420);
    cv::cvtColor(b, frameB_, cv::COLOR_YUV2BGR_I420);
  } else {
    // These assignments share the caller's pixels, so a and b must stay unchanged until the last
    // getInterpFrame for the pair.
    frameA_ = a;
    frameB_ = b;
  }
}

void FrameInterp::bidirectionalFlows(const cv::Mat& grayA, const cv::Mat& grayB, int disPreset) {
  if (flowMethod_ == kBlockFlow) {
    BlockFlow flow = makeBlockFlow(grayA);
    // Each frame is prepared once and serves both directions; only the order of the arguments
    // differs below.
    flow.prepareFrame(grayA, superA_);
    flow.prepareFrame(grayB, superB_);
    flow.calcFromSuperFrames(superA_, superB_, flowAB_, true, true);
    flow.calcFromSuperFrames(superB_, superA_, flowBA_, true, true);
    return;
  }
  frame_flow::DisFlow(grayA, grayB, disPreset, flowAB_);
  frame_flow::DisFlow(grayB, grayA, disPreset, flowBA_);
}

void FrameInterp::computeFlows() {
  greyA_ = toGrey(frameA_);
  greyB_ = toGrey(frameB_);
  bidirectionalFlows(greyA_, greyB_, cv::DISOpticalFlow::PRESET_ULTRAFAST);
  if (releaseGrey_) {
    greyA_.release();
    greyB_.release();
  }
}

void FrameInterp::warpByFlow(const cv::Mat& frame, cv::Mat& flow, float scale, cv::Mat& out) {
  toAbsoluteMap(flow, scale);
  cv::remap(frame, out, flow, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE, cv::Scalar());
  // The flow is cached for the pair, so it must be displacements again before the next index
  // scales it by another fraction.
  toRelativeFlow(flow, scale);
}

void FrameInterp::getInterpFrame(int32_t count, int32_t index, cv::Mat& out) {
  if (imageType_ != 0 && imageType_ != 1 && imageType_ != 2 && imageType_ != 4) return;
  if (count < 1 || index < 0 || index >= count) {
    LLOG(ERROR) << " ulv: interp frame " << index << " of " << count << " does not exist";
    return;
  }
  if (!flowsReady_) {
    computeFlows();
    flowsReady_ = true;
  }
  // Flows of a pair the block flow could not match leave the frames as
  // they are: the nearer frame is given.
  const float t = static_cast<float>(index + 1) / static_cast<float>(count + 1);
  cv::Mat blended;
  // A failed flow is empty and so fails this size test. With count 3, index 0 (t = 0.25) then
  // gives the first frame, and index 1 (t = 0.5) already gives the second.
  if (flowAB_.size() != frameA_.size() || flowBA_.size() != frameB_.size()) {
    LLOG(ERROR) << " ulv: interp frame without flow";
    blended = (t < 0.5f ? frameA_ : frameB_).clone();
  } else {
    if (t > 0.0f) {
      // The first frame is sampled along the flow from the second. Something moving from column 10
      // to 18 is at 12 when t = 0.25; its backward flow of -8 leads to 12 - 2 = 10, and the
      // forward flow below to 12 + 6 = 18.
      warpByFlow(frameA_, flowBA_, t, warpedA_);
    } else {
      frameA_.copyTo(warpedA_);
    }
    // For a very large count t can round to 1, and a scale of 0 would make toRelativeFlow divide
    // by zero.
    if (t < 1.0f) {
      warpByFlow(frameB_, flowAB_, 1.0f - t, warpedB_);
    } else {
      frameB_.copyTo(warpedB_);
    }
    cv::addWeighted(warpedA_, 1.0 - t, warpedB_, t, 0.0, blended);
  }
  if (imageType_ == 2) {
    blendBgr_ = blended;
    cv::cvtColor(blendBgr_, out, cv::COLOR_BGR2YUV_I420);
  } else {
    out = blended;
  }
}

void FrameInterp::InterpTwoFrame(const cv::Mat& a, const cv::Mat& b, cv::Mat& out) {
  // The blend works on bytes: 8-bit frames only.
  if (a.empty() || b.empty() || a.size() != b.size() || a.type() != b.type() || a.depth() != CV_8U) {
    LLOG(VERBOSE) << " ulv: interp frame input error";
    return;
  }
  if (a.channels() != 3) {
    LLOG(VERBOSE) << " ulv: interp frame input must be 3 channel";
    return;
  }
  cv::cvtColor(a, greyA_, cv::COLOR_BGR2GRAY);
  cv::cvtColor(b, greyB_, cv::COLOR_BGR2GRAY);
  bidirectionalFlows(greyA_, greyB_, cv::DISOpticalFlow::PRESET_ULTRAFAST);
  if (flowAB_.size() != a.size() || flowBA_.size() != a.size()) {
    LLOG(VERBOSE) << " ulv: interp frame without flow";
    return;
  }
  // The maps stay absolute here, because this method samples with them once and does not scale
  // them again.
  toAbsoluteMap(flowAB_, 0.5f);
  toAbsoluteMap(flowBA_, 0.5f);
  cv::remap(a, warpedA_, flowBA_, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE, cv::Scalar());
  cv::remap(b, warpedB_, flowAB_, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE, cv::Scalar());
  if (out.size() != flowAB_.size() || out.type() != CV_8UC3) out.create(flowAB_.size(), CV_8UC3);
  tbb::parallel_for(tbb::blocked_range<int>(0, out.rows, 1), [&](const tbb::blocked_range<int>& rows) {
    for (int y = rows.begin(); y < rows.end(); ++y) {
      const uint8_t* pa = warpedA_.ptr<uint8_t>(y);
      const uint8_t* pb = warpedB_.ptr<uint8_t>(y);
      uint8_t* po = out.ptr<uint8_t>(y);
      // The sum is formed as int, so it cannot overflow a byte, and the half is rounded down: 100
      // and 201 give 150.
      for (int i = 0; i < out.cols * 3; ++i) po[i] = static_cast<uint8_t>((pb[i] + pa[i]) >> 1);
    }
  });
}

void FrameInterp::GetInterpolationFrames(const cv::Mat& a, const cv::Mat& b,
                                         std::vector<cv::Mat>& out, int32_t count) {
  // Counts 1, 3 and 7 give p = 1, 2 and 3. A count of 5 gives p = 2, and 4 is not 6, so it is
  // refused; 0 passes the power test but fails p < 1.
  const int p = count > 0 ? static_cast<int>(std::log2(static_cast<double>(count) + 1.0)) : 0;
  if ((1 << p) != count + 1 || p < 1 || p > 3) {
    LLOG(VERBOSE) << "ulv: iterp frame number must be 2^n - 1 and less than 7";
    return;
  }
  // Each frame is the middle of two frames made before it; the caller's
  // vector takes them only when every one was made.
  std::vector<cv::Mat> frames(count);
  auto middle = [&](const cv::Mat& x, const cv::Mat& y, cv::Mat& into) { InterpTwoFrame(x, y, into); };
  const int mid = count / 2;
  middle(a, b, frames[mid]);
  if (count >= 3) {
    // For 7 frames mid is 3 and these are 1 and 5; for 3 frames mid is 1 and they are 0 and 2.
    const int quarter = mid / 2, threeQuarter = mid + (mid + 1) / 2;
    middle(a, frames[mid], frames[quarter]);
    middle(frames[mid], b, frames[threeQuarter]);
  }
  // Frames 1, 3 and 5 must exist by now, as each remaining frame lies between two of them or
  // between one and an input.
  if (count == 7) {
    middle(a, frames[1], frames[0]);
    middle(frames[1], frames[3], frames[2]);
    middle(frames[5], b, frames[6]);
    middle(frames[3], frames[5], frames[4]);
  }
  for (const cv::Mat& frame : frames)
    if (frame.empty()) return;
  out = std::move(frames);
}

}  // namespace ulv
