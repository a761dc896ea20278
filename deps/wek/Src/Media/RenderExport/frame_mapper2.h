// Turns a decoded or rendered video frame into an 8-bit matrix for the CPU
// stages and a processed matrix back into a frame of the same pixel
// format, colour range and colour space.
#pragma once

#include <memory>

#include <opencv2/core/mat.hpp>

struct AVFrame;

namespace wek {

class FrameMapper2 {
 public:
  virtual ~FrameMapper2() = default;
  // 0: RGBA, four channels, height x width; 1: I420 in one channel of
  // (height * 3 / 2) x width, Y then U then V.
  virtual int GetCVMatColorType() = 0;
  virtual cv::Mat MapAVFrame2CVMat(const std::shared_ptr<AVFrame>& frame) = 0;
  virtual std::shared_ptr<AVFrame> MapCVMat2AVFrame(const cv::Mat& mat) = 0;
};

}  // namespace wek
