// The value range a blend of the template blender's pixel format works in.
#include <stdexcept>

#include "TemplateBlender/BlenderBase/template_blender_base.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

// Takes the function name as an argument so that the log record shows the refusing method instead
// of this helper.
[[noreturn]] void refuseRaw(const char* function) {
  ::llog::LogMessage(LLOG_FILE, function, __LINE__, ::llog::kSeverityERROR).stream()
      << "ulv: WHITE LEVEL SHOULD BE GIVEN BY USER!!!!!";
  throw std::runtime_error("don't use this in raw stitching. ");
}

}  // namespace

cv::Scalar TemplateBlenderBase::getMaxVal(int32_t) const {
  if (blenderType_ == RAW_CPU) refuseRaw("TemplateBlenderBase::getMaxVal");
  // Bit depth type 1 means 10 bits, 2 means 12 bits and other values 8 bits.
  const double m = bitDepthType_ == 1 ? 1023.0 : bitDepthType_ == 2 ? 4095.0 : 255.0;
  return cv::Scalar(m, m, m, 0.0);
}

cv::Scalar TemplateBlenderBase::getBlackVal(int32_t plane) const {
  const double m = getMaxVal(0)[0];
  double b = 0.0, c = 0.0;
  const int t = blenderType_;
  if (t == RAW_CPU || t == RAW_CUDA || t == RAW_OPENCL) refuseRaw("TemplateBlenderBase::getBlackVal");
  if ((t >= NV12_CPU && t <= NV12_CUDA) || (t >= NV12_OPENCL && t <= YUV420P_OPENCL2)) {
    // Mid-level chroma is neutral: 128 for 8 bits, 512 for 10 and 2048 for 12. Other formats keep
    // zeros.
    b = c = (m + 1.0) * 0.5;
  }
  // A chroma plane filled on its own takes its value from channel 0.
  if (plane == 1) return cv::Scalar(b, c, c, 0.0);
  if (plane == 2) return cv::Scalar(c, b, c, 0.0);
  return cv::Scalar(0.0, b, c, 0.0);
}

}  // namespace cvn::stitcher
