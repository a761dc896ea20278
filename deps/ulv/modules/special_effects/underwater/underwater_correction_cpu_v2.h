// The CPU underwater back-end: the frame in blue-green-red order through the
// three stages of the base and the merged colour table, then back to the
// caller's pixel format.
#pragma once

#include "underwater/underwater_correction_base.h"

namespace ulv {

class UnderwaterCorrectionCpuV2 : public UnderwaterCorrectionBase {
 public:
  using UnderwaterCorrectionBase::UnderwaterCorrectionBase;
  ~UnderwaterCorrectionCpuV2() override = default;

  // A still image, corrected without history.
  aError ProcessImage(const cv::Mat& input, cv::Mat& output) override;
  // A video frame: the correction state carries over.
  aError ProcessVideoFrame(const cv::Mat& input, cv::Mat& output) override;

 private:
  aError ProcessFrame(const cv::Mat& input, cv::Mat& output);

  cv::Mat work_;
};

}  // namespace ulv
