// The sequence denoiser behind the export's error convention, opened per
// clip, fed one frame at a time and flushed at the end of the stream.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "Media/RenderExport/ferror.h"

namespace ulv {
class sequenceDenoise;
}

namespace wek {

class AlgoSequenceDenoise {
 public:
  struct AlgoSequenceDenoiseParam {
    double denoiseLevel = 3.0;
    int computeType = -1;  // -1: Prepare chooses and writes the choice back
    int pixelFormat = 3;   // 3 BGRA32, 6 YUV420
  };

  AlgoSequenceDenoise();
  ~AlgoSequenceDenoise();

  // Once; a second call is refused with -5.
  FErrorPtr Prepare(const std::shared_ptr<AlgoSequenceDenoiseParam>& param);
  // A fresh denoiser with the kept parameters; -11 before Prepare.
  FErrorPtr Reset();
  // After a failed open every call answers that error. An empty frame is
  // refused with -10.
  FErrorPtr Denoise(const cv::Mat& frame, std::vector<cv::Mat>& result, bool& tryAgain);
  FErrorPtr DenoiseEof(std::vector<cv::Mat>& result);

 private:
  FErrorPtr PrepareInternal();

  std::shared_ptr<AlgoSequenceDenoiseParam> denoiseParam_;
  std::shared_ptr<ulv::sequenceDenoise> denoise_;
  FErrorPtr prepareError_;
};

}  // namespace wek
