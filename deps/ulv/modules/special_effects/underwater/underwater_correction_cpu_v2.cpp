/*
 * Runs each frame through a blue-green-red copy, the base's correction stages and the merged
 * colour table, and converts the result back to the caller's format, with still images first
 * clearing the carried state.
 */
#include "underwater/underwater_correction_cpu_v2.h"

#include "Utils/cvt_color.h"
#include "hpc/ulv_log.h"

namespace ulv {

namespace {

const char* const kProcessFrame = "ulv::UnderwaterCorrectionCpuV2::ProcessFrame";

}  // namespace

aError UnderwaterCorrectionCpuV2::ProcessImage(const cv::Mat& input, cv::Mat& output) {
  ResetCorrectionState();
  return ProcessFrame(input, output);
}

aError UnderwaterCorrectionCpuV2::ProcessVideoFrame(const cv::Mat& input, cv::Mat& output) {
  return ProcessFrame(input, output);
}

aError UnderwaterCorrectionCpuV2::ProcessFrame(const cv::Mat& input, cv::Mat& output) {
  if (!initialized_) return underwater::NotInitialised(LLOG_FILE, __LINE__, kProcessFrame);
  if (eof_) return aError(-21, std::string());
  if (underwater::EmptyImage(input)) {
    // An empty frame ends the stream: later frames also get -21 until Reset. A frame of the wrong
    // size fails below without ending it.
    eof_ = true;
    return aError(-21, std::string());
  }
  ULV_RETURN_IF_ERROR(CheckParam(input, output, false), kProcessFrame);
  ULV_RETURN_IF_ERROR(ConvertImageFormat(input, pixel_format_, BGR24, work_, false, 0, 0), kProcessFrame);
  ChannelCompensate(work_, output);
  if (!skip_correction_) {
    Brighten(output);
    RemoveHaze(output);
    // Must precede Apply, so that a changed strength or table reaches this frame.
    AdjustLut();
    merged_lut_.Apply(output, output);
  }
  ULV_RETURN_IF_ERROR(ConvertImageFormat(output, BGR24, pixel_format_, output, false, 0, 0), kProcessFrame);
  return aError::Ok();
}

}  // namespace ulv
