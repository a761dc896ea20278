// Block motion between two 8-bit one-channel frames of one size: each frame
// is turned once into a super frame, and any two super frames give the raw
// vectors of the first one's blocks towards the second.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "block_search/analyse.h"
#include "block_search/super.h"

namespace ulv {

class BlockFlow {
 public:
  // Only the single-pass search without overlap is built: the second
  // refinement pass and overlapping blocks are refused with
  // std::invalid_argument, as is a frame too small for one block.
  BlockFlow(int32_t width, int32_t height, bool yuv420, int32_t blockSize, int32_t overlap,
            bool recalculate, int32_t recalcOverlap, int32_t recalcThreshold, int32_t pel);

  // True when the frame cannot be used (no data, not one channel, another size).
  bool InputValid(const cv::Mat& frame) const;
  // The frame's super frame into `super` (its matrices are reused); a
  // frame InputValid rejects leaves it unchanged.
  void prepareFrame(const cv::Mat& frame, std::vector<cv::Mat>& super);
  // Motion of a's blocks towards b. With toFlow false: `out` becomes the
  // CV_32SC3 vectors (x, y in 1/pel pixels, SAD), one per block; with it
  // true a CV_32FC2 flow in pixels, resized to the frame with resizeToFrame.
  void calcFromSuperFrames(const std::vector<cv::Mat>& superA, const std::vector<cv::Mat>& superB,
                           cv::Mat& out, bool toFlow, bool resizeToFrame);

  int32_t blockColumns() const { return blockColumns_; }
  int32_t blockRows() const { return blockRows_; }

 private:
  bool yuv420_;
  int32_t width_;
  int32_t height_;
  int32_t blockColumns_;
  int32_t blockRows_;
  int32_t pel_;
  cv::Mat vectors_;
  std::shared_ptr<block_flow::Super> super_;
  std::shared_ptr<block_flow::Analyse> analysis_;
};

}  // namespace ulv
