// Known pictures for the render-stage tests, the frames that carry them and
// a frame mapper for RGBA and I420 frames.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Media/RenderExport/frame_mapper2.h"
#include "editor2/MediaSample.h"

namespace wek {
namespace testing_render {

// A gradient in red and green under a checker of 16-pixel blue squares,
// opaque; `shift` moves the checker so two pictures differ.
cv::Mat PatternRgba(int width, int height, int shift = 0);
// An RGBA frame (32-byte lines) holding the picture.
std::shared_ptr<AVFrame> FrameOf(const cv::Mat& rgba);
cvn::MediaSamplePtr SampleOf(const cv::Mat& rgba, int clipIndex = 0, double mediaMs = 0.0);
// A YUV420P or YUV422P frame of the picture, BT.601 video range.
std::shared_ptr<AVFrame> PlanarFrameOf(const cv::Mat& rgba, AVPixelFormat format);
// The RGBA picture of an RGBA or YUV420P frame (BT.601 video range).
cv::Mat RgbaOf(const AVFrame& frame);
// PSNR of the colour channels.
double ColourPsnr(const cv::Mat& a, const cv::Mat& b);

// Maps RGBA frames to four-channel matrices (type 0) or YUV420P frames to
// one-channel I420 matrices (type 1) and back.
class PlainFrameMapper : public FrameMapper2 {
 public:
  explicit PlainFrameMapper(int colorType) : colorType_(colorType) {}
  int GetCVMatColorType() override { return colorType_; }
  cv::Mat MapAVFrame2CVMat(const std::shared_ptr<AVFrame>& frame) override;
  std::shared_ptr<AVFrame> MapCVMat2AVFrame(const cv::Mat& mat) override;

 private:
  int colorType_;
};

}  // namespace testing_render
}  // namespace wek
