// The frame mapper an exporter builds for a stage its caller gave none:
// RGBA or I420 matrices, and frames back in the pixel format, colour range
// and colour space of the last frame mapped in.
#pragma once

#include <string>

#include "Media/RenderExport/frame_mapper2.h"

namespace wek {

class DefaultFrameMapper : public FrameMapper2 {
 public:
  explicit DefaultFrameMapper(std::string name) : name_(std::move(name)) {}

  void SetCVMatColorType(int32_t type);
  int GetCVMatColorType() override { return cvMatColorType_; }
  // An empty matrix (logged) for a frame the conversions do not take.
  cv::Mat MapAVFrame2CVMat(const std::shared_ptr<AVFrame>& frame) override;
  // A null frame (logged) when the matrix cannot be converted.
  std::shared_ptr<AVFrame> MapCVMat2AVFrame(const cv::Mat& mat) override;

 private:
  int32_t lastAVFrameFormat_ = -1;
  int32_t lastAVFrameColorRange_ = -1;
  int32_t lastAVFrameColorSpace_ = -1;
  int32_t cvMatColorType_ = 0;
  const std::string name_;
};

}  // namespace wek
