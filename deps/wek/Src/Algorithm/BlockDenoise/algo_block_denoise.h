// The block denoiser behind the export's error convention: opened per clip
// for its size and pixel format, fed one frame at a time with a per-frame
// radius and strength, flushed at the end of the stream.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "Media/RenderExport/ferror.h"

namespace ulv {
class BlockDenoise;
}

namespace wek {

class AlgoBlockDenoise {
 public:
  struct AlgoBlockDenoiseParam {
    int maxReferFrameNum = 3;  // reference frames per side
    int referDirection = 1;    // 0 earlier frames only, 1 both sides
    int width = -1;
    int height = -1;
    int computeType = -1;  // -1: Prepare chooses and writes the choice back
    int pixelFormat = 3;   // 3 BGRA32, 6 YUV420
  };

  AlgoBlockDenoise();
  ~AlgoBlockDenoise();

  // Once; a second call is refused with -5.
  FErrorPtr Prepare(const std::shared_ptr<AlgoBlockDenoiseParam>& param);
  // A fresh denoiser at a new size; -11 before Prepare.
  FErrorPtr Reset(int width, int height);
  // tryAgain: the frame was kept and nothing came back yet. An empty frame
  // is refused with -10 (the end of the stream is DenoiseEof).
  FErrorPtr Denoise(const cv::Mat& frame, int radius, int strength, std::vector<cv::Mat>& result, bool& tryAgain);
  // Every frame still held is appended.
  FErrorPtr DenoiseEof(std::vector<cv::Mat>& result);

 private:
  FErrorPtr PrepareInternal();

  std::shared_ptr<AlgoBlockDenoiseParam> blockDenoiseParam_;
  std::shared_ptr<ulv::BlockDenoise> denoise_;
};

}  // namespace wek
