// The block flow and the frame interpolator driven with parameters and two
// small frames from the input. The block flow either computes a field of its
// grid (a dense one of the frame size when resized) or leaves the output as
// it was; every interpolation entry either hands back the frames it was
// asked for, in the input's size and type, or leaves the caller's output as
// it was. No exception leaves any of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <opencv2/core.hpp>

#include "block_flow/block_flow.h"
#include "frame_interpolation/frame_interp.h"
#include "interp_fuzz_input.h"

namespace {

using interp_fuzz::InterpHeader;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The sentinel a refused call leaves in place.
const cv::Mat& Sentinel() {
  static const cv::Mat m(3, 2, CV_8UC1, cv::Scalar(7));
  return m;
}

bool IsSentinel(const cv::Mat& m) { return m.data == Sentinel().data; }

void RunBlockFlow(const InterpHeader& h, const cv::Mat& a, const cv::Mat& b) {
  const bool yuv420 = h.flags & 1;
  const bool fromFrame = h.flags & 16;
  const int32_t width = fromFrame ? a.cols : h.width;
  const int32_t height = fromFrame ? (yuv420 ? a.rows * 2 / 3 : a.rows) : h.height;
  ulv::BlockFlow flow(width, height, yuv420, h.blockSize, h.overlap, h.flags & 2, h.recalcOverlap,
                      h.recalcThreshold, h.pel);
  const bool toFlow = h.flags & 4, resize = h.flags & 8;
  for (int k = 0; k < 2; ++k) {
    cv::Mat out = Sentinel();
    flow.calc(a, b, out, toFlow, resize);
    if (IsSentinel(out)) continue;
    Check(flow.usable());
    if (toFlow) {
      Check(out.type() == CV_32FC2 && cv::checkRange(out));
      if (resize) Check(out.cols == width && out.rows == height);
    } else {
      Check(out.type() == CV_32SC3 && out.rows == flow.blockRows() && out.cols == flow.blockColumns());
    }
  }
  std::vector<cv::Mat> superA, superB;
  flow.prepareFrame(a, superA);
  flow.prepareFrame(b, superB);
  if (!superA.empty() && !superB.empty()) {
    cv::Mat out = Sentinel();
    flow.calcFromSuperFrames(superB, superA, out, toFlow, resize);
  }
}

// A run of frames: none (refused) or `count` of the input's size and type.
void CheckRun(const std::vector<cv::Mat>& out, int32_t count, const cv::Mat& a, bool sameLayout) {
  if (out.size() == 1 && IsSentinel(out[0])) return;
  Check(static_cast<int64_t>(out.size()) == count);
  for (const cv::Mat& frame : out)
    if (sameLayout) Check(frame.size() == a.size() && frame.type() == a.type());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  interp_fuzz::Reader reader{data, size};
  const InterpHeader h = reader.Next<InterpHeader>();
  const int rows = h.rows % 48, cols = h.cols % 192, channels = h.channels % 5;
  const int type = h.type % 6;
  cv::Mat a, b;
  if (channels > 0) {
    a.create(rows, cols, CV_8UC(channels));
    b.create(rows, (h.flags & 128) && cols > 0 ? cols - 1 : cols, CV_8UC(channels));
    reader.Take(a.data, a.total() * a.elemSize());
    reader.Take(b.data, b.total() * b.elemSize());
  }
  const int32_t count = (h.flags & 64) ? h.rawCount : h.count;

  ulv::FrameInterp interp;
  if (h.flags & 32) interp.setFlowMethod(ulv::FrameInterp::kDisFlow);
  std::vector<cv::Mat> run{Sentinel()};
  switch (h.mode % 6) {
    case 0:
      RunBlockFlow(h, a, b);
      break;
    case 1:
      interp.frameInterpolation(a, b, h.scale, count, run, type);
      CheckRun(run, count, a, true);
      break;
    case 2:
      interp.panoImageInterp(a, b, count, run, type);
      CheckRun(run, count, a, true);
      break;
    case 3: {
      interp.setFrame(a, b, type);
      cv::Mat out = Sentinel();
      interp.getInterpFrame(count, h.index, out);
      interp.getInterpFrame(count, h.index + 1, out);
      break;
    }
    case 4:
      interp.GetInterpolationFrames(a, b, run, count);
      CheckRun(run, count, a, true);
      break;
    default: {
      cv::Mat out = Sentinel();
      interp.InterpTwoFrame(a, b, out);
      if (!IsSentinel(out)) Check(out.size() == a.size() && out.type() == CV_8UC3);
      break;
    }
  }
  return 0;
}
