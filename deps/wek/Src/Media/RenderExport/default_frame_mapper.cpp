/*
 * Converts decoded frames to matrices for a processing stage and the stage's matrices back to
 * frames. Mapping in stores the frame's pixel format, colour range and colour space, and mapping
 * out builds its frame from those stored values, so a frame must have been mapped in first. The
 * colour type picks RGBA (0) or I420 (1) for both directions.
 */
#include "Media/RenderExport/default_frame_mapper.h"

#include "Media/wek_frame_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace wek {

namespace {

// -1 means nothing is remembered yet, so the first frame sets the value without a log line. A
// later change is only logged, and the newest value wins.
void Remember(int32_t& remembered, int32_t value, const char* what, const std::string& name) {
  if (remembered != -1 && remembered != value) {
    LLOG(VERBOSE) << name << what << remembered << " != " << value;
  }
  remembered = value;
}

}  // namespace

void DefaultFrameMapper::SetCVMatColorType(int32_t type) {
  LLOG(INFO) << name_ << " set frame mapper colortype " << type;
  cvMatColorType_ = type;
}

cv::Mat DefaultFrameMapper::MapAVFrame2CVMat(const std::shared_ptr<AVFrame>& frame) {
  CHECK(cvMatColorType_ == 0 || cvMatColorType_ == 1)
      << " DefaultFrameMapper MapAVFrame2CVMat error type " << cvMatColorType_;
  cv::Mat mat;
  const bool rgba = cvMatColorType_ == 0;
  if (!(rgba ? AVFrameToCVMat(frame, mat) : AVFrameToCVMatI420(frame, mat))) {
    LLOG(ERROR) << name_ << (rgba ? " AVFrameToCVMat error" : " AVFrameToCVMatI420 error");
    return cv::Mat();
  }
  // Reached only after a successful conversion, so a rejected frame leaves the remembered
  // properties as they were.
  Remember(lastAVFrameFormat_, frame->format, " frame format mismatch(", name_);
  Remember(lastAVFrameColorRange_, frame->color_range, " frame colorrange mismatch(", name_);
  Remember(lastAVFrameColorSpace_, frame->colorspace, " frame colorspace mismatch(", name_);
  return mat;
}

std::shared_ptr<AVFrame> DefaultFrameMapper::MapCVMat2AVFrame(const cv::Mat& mat) {
  CHECK(lastAVFrameFormat_ != -1) << " lastAVFrameFormat_ -1";
  CHECK(lastAVFrameColorRange_ != -1) << " lastAVFrameColorRange_ -1";
  CHECK(lastAVFrameColorSpace_ != -1) << " lastAVFrameColorSpace_ -1";
  CHECK(cvMatColorType_ == 0 || cvMatColorType_ == 1)
      << " DefaultFrameMapper MapCVMat2AVFrame error type " << cvMatColorType_;
  const bool rgba = cvMatColorType_ == 0;
  // An I420 matrix holds the luma rows plus half as many rows of chroma, so 1080 matrix rows give
  // 2 * 1080 / 3 = 720 picture rows.
  const int height = rgba ? mat.rows : 2 * mat.rows / 3;
  std::shared_ptr<AVFrame> frame =
      CreateVideoFrame(mat.cols, height, lastAVFrameFormat_, lastAVFrameColorSpace_, lastAVFrameColorRange_);
  if (!frame) return nullptr;
  if (!(rgba ? RGBACVMatToAVFrameData(mat, frame) : YUVI420CVMatToAVFrameData(mat, frame))) {
    LLOG(ERROR) << name_ << (rgba ? " RGBACVMatToAVFrameData error " : " YUVI420CVMatToAVFrameData error ");
    return nullptr;
  }
  return frame;
}

}  // namespace wek
