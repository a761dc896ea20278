// Runs of frames from one forward flow: the flow's targets are splatted into
// inverse maps, whose holes are filled from their nearest valid neighbours.
#include <cmath>
#include <iostream>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "block_flow/block_flow.h"
#include "dis_flow_call.h"
#include "frame_checks.h"
#include "frame_interpolation/frame_interp.h"

namespace ulv {

// One hole at (row, col): the nearest valid entries left, right, above and
// below, each estimate weighted by the other direction's fraction. A hole
// with no valid entry on a side takes the border entry there, so holes at
// the frame's edge sample just outside it (the remap replicates the border).
void FrameInterp::fillMapHole(cv::Mat& mapX, cv::Mat& mapY, const cv::Mat& filled, int row, int col) {
  auto valid = [&](int r, int c) { return filled.at<uint8_t>(r, c) != 0; };
  const int rows = mapX.rows, cols = mapX.cols;
  int a = 0;
  for (int j = col - 1; j >= 1; --j)
    if (valid(row, j)) {
      a = j;
      break;
    }
  int b = cols - 1;
  for (int j = col + 1; j <= cols - 2; ++j)
    if (valid(row, j)) {
      b = j;
      break;
    }
  int u = 0;
  for (int i = row - 1; i >= 1; --i)
    if (valid(i, col)) {
      u = i;
      break;
    }
  int w = rows - 1;
  for (int i = row + 1; i <= rows - 2; ++i)
    if (valid(i, col)) {
      w = i;
      break;
    }
  const float d = b != a ? static_cast<float>(col - a) / static_cast<float>(b - a) : 0.0f;
  const float e = w != u ? static_cast<float>(row - u) / static_cast<float>(w - u) : 0.0f;
  for (cv::Mat* m : {&mapX, &mapY}) {
    float& hole = m->at<float>(row, col);
    if (e + d <= 0.0f) {
      // The hole is its own left and upper neighbour (row 0, column 0): the
      // right neighbour stands in, or the lower one when that is no better.
      hole = valid(row, b) ? m->at<float>(row, b) : m->at<float>(w, col);
      continue;
    }
    const float vertical = e * m->at<float>(w, col) + (1.0f - e) * m->at<float>(u, col);
    const float horizontal = d * m->at<float>(row, b) + (1.0f - d) * m->at<float>(row, a);
    hole = (vertical * d + horizontal * e) / (e + d);
  }
}

void FrameInterp::splatInverseMaps(const cv::Mat& flow, cv::Mat& mapX, cv::Mat& mapY) {
  mapX.create(flow.size(), CV_32F);
  mapY.create(flow.size(), CV_32F);
  mapX.setTo(-1.0f);
  mapY.setTo(0.0f);
  for (int r = 0; r < flow.rows; ++r) {
    const cv::Vec2f* v = flow.ptr<cv::Vec2f>(r);
    for (int c = 0; c < flow.cols; ++c) {
      const int tr = static_cast<int>(static_cast<float>(r) + v[c][1] + 0.5f);
      const int tc = static_cast<int>(static_cast<float>(c) + v[c][0] + 0.5f);
      if (tr < 0 || tr >= flow.rows || tc < 0 || tc >= flow.cols) continue;
      mapX.at<float>(tr, tc) = static_cast<float>(c);
      mapY.at<float>(tr, tc) = static_cast<float>(r);
    }
  }
  // A filled hole counts as valid for the holes after it.
  cv::Mat filled = mapX >= 0.0f;
  for (int r = 0; r < flow.rows; ++r)
    for (int c = 0; c < flow.cols; ++c)
      if (filled.at<uint8_t>(r, c) == 0) {
        fillMapHole(mapX, mapY, filled, r, c);
        filled.at<uint8_t>(r, c) = 1;
      }
}

// Type 4 frames are RGBA; grey frames are used as they are.
void FrameInterp::interpolateSequence(const cv::Mat& a, const cv::Mat& b, float scale,
                                      int32_t count, std::vector<cv::Mat>& out, int32_t type) {
  if (scale > 0.999999f && scale < 1.000001f) {
    reducedA_ = a;
    reducedB_ = b;
  } else {
    const cv::Size reduced(static_cast<int>(a.cols * scale), static_cast<int>(a.rows * scale));
    cv::resize(a, reducedA_, reduced, 0, 0, cv::INTER_AREA);
    cv::resize(b, reducedB_, reduced, 0, 0, cv::INTER_AREA);
  }
  cv::Mat greyA, greyB;
  if (reducedA_.channels() == 1) {
    greyA = reducedA_;
    greyB = reducedB_;
  } else {
    const int code = type == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY;
    cv::cvtColor(reducedA_, greyA, code);
    cv::cvtColor(reducedB_, greyB, code);
  }
  cv::Mat flow;
  if (flowMethod_ == kBlockFlow) {
    BlockFlow blocks(greyA.cols, greyA.rows, false, 16, 0, false, 8, 150, 2);
    blocks.calc(greyA, greyB, flow, true, true);
  } else {
    frame_flow::DisFlow(greyA, greyB, cv::DISOpticalFlow::PRESET_MEDIUM, flow);
  }
  out.resize(count);
  if (flow.empty()) {
    // No flow for this pair: the first frame stands for every fraction.
    for (cv::Mat& frame : out) frame = a.clone();
    return;
  }
  cv::resize(flow, fullFlow_, a.size(), 0, 0, cv::INTER_LINEAR);
  cv::Mat mapX, mapY;
  for (int32_t i = 0; i < count; ++i) {
    const float t = static_cast<float>(i + 1) / static_cast<float>(count + 1);
    const cv::Mat scaled = fullFlow_ * (t / scale);
    splatInverseMaps(scaled, mapX, mapY);
    cv::remap(a, out[i], mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE, cv::Scalar());
  }
}

void FrameInterp::frameInterpolation(const cv::Mat& a, const cv::Mat& b, float scale,
                                     int32_t count, std::vector<cv::Mat>& out, int32_t type) {
  if (type != 0 && type != 1 && type != 2 && type != 4) {
    std::cout << "FrameInterp::frameInterpolation(): unsupported format." << std::endl;
    return;
  }
  // The flow is computed on frames of (columns x scale, rows x scale): each
  // side must keep a pixel, and the colour frames must have 1, 3 or 4 channels.
  const bool usable =
      frame_checks::IsPair(a, b) && count >= 0 &&
      (type == 2 ? frame_checks::IsYuv420(a) : a.depth() == CV_8U && a.channels() != 2 && a.channels() <= 4);
  const int rows = type == 2 ? a.rows * 2 / 3 : a.rows;
  // Each output is a frame of a's layout (I420 ones made through BGR); the
  // reduced frames must hold a pixel each way and no more than the flow takes.
  if (!usable || !(scale > 0.0f) || !frame_checks::FitsFrame(std::floor(double{scale} * a.cols),
                                                             std::floor(double{scale} * rows)) ||
      !frame_checks::FitsCount(count, a.total() * a.elemSize() * (type == 2 ? 2 : 1))) {
    std::cout << "FrameInterp::frameInterpolation(): invalid input." << std::endl;
    return;
  }
  if (type == 2) {
    cv::Mat bgrA, bgrB;
    cv::cvtColor(a, bgrA, cv::COLOR_YUV2BGR_I420);
    cv::cvtColor(b, bgrB, cv::COLOR_YUV2BGR_I420);
    std::vector<cv::Mat> bgr;
    interpolateSequence(bgrA, bgrB, scale, count, bgr, 0);
    out.resize(bgr.size());
    for (size_t i = 0; i < bgr.size(); ++i) {
      cv::Mat i420;
      cv::cvtColor(bgr[i], i420, cv::COLOR_BGR2YUV_I420);
      out[i] = i420;
    }
    return;
  }
  interpolateSequence(a, b, scale, count, out, type == 4 ? 4 : 0);
}

}  // namespace ulv
