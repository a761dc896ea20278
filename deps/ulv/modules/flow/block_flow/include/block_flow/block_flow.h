// Block motion between two 8-bit frames of one size: each frame becomes a
// super frame (padded pyramid with half-sample copies), the analysis matches
// every block of the first in the second coarse level first, and an optional
// recalculation re-searches the field on the finest level. The result is the
// block-vector matrix or a flow field in pixels, dense when resized.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace ulv {

namespace block_flow {
class Super;
class Analyse;
class Recalculate;
}  // namespace block_flow

class BlockFlow {
 public:
  // A configuration the search cannot run with (a block size without kernels,
  // an overlap not below the block size, a frame smaller than one block) is
  // logged; such an object then computes nothing.
  BlockFlow(int32_t width, int32_t height, bool yuv420, int32_t blockSize, int32_t overlap,
            bool recalculate, int32_t recalcOverlap, int32_t recalcThreshold, int32_t pel);
  ~BlockFlow();
  BlockFlow(const BlockFlow&) = delete;
  BlockFlow& operator=(const BlockFlow&) = delete;

  // True when the frame is unusable (logged): no data, not one channel, or
  // another size than configured (height x 3 / 2 rows with yuv420).
  bool InputValid(const cv::Mat& frame) const;
  // The frame's super frame into `super`, reusable in any number of
  // calcFromSuperFrames calls; unchanged for a rejected frame.
  void prepareFrame(const cv::Mat& frame, std::vector<cv::Mat>& super);
  // Motion of a's blocks towards b; `out` untouched when either is rejected.
  void calc(const cv::Mat& a, const cv::Mat& b, cv::Mat& out, bool toFlow, bool resizeToFrame);
  // With toFlow false `out` is the CV_32SC3 vectors matrix (x, y in 1/pel
  // pixels, SAD); with toFlow true a CV_32FC2 flow in pixels per block,
  // resized bilinearly to the frame when resizeToFrame is set.
  void calcFromSuperFrames(const std::vector<cv::Mat>& superA, const std::vector<cv::Mat>& superB,
                           cv::Mat& out, bool toFlow, bool resizeToFrame);

  bool usable() const { return analysis_ != nullptr; }
  int32_t blockColumns() const { return blockColumns_; }
  int32_t blockRows() const { return blockRows_; }
  int32_t levels() const { return levels_; }
  int32_t overlapX() const { return overlapX_; }
  int32_t overlapY() const { return overlapY_; }
  int32_t superHeight() const { return superHeight_; }
  int32_t chromaSuperHeight() const { return chromaSuperHeight_; }

 private:
  bool yuv420_;
  int32_t width_;
  int32_t height_;
  int32_t superHeight_ = 0;
  int32_t chromaWidth_;
  int32_t chromaHeight_;
  int32_t chromaSuperHeight_ = 0;
  int32_t blockColumns_;
  int32_t blockRows_;
  int32_t blockSizeX_;
  int32_t blockSizeY_;
  int32_t overlapX_;
  int32_t overlapY_;
  int32_t chromaRatio_;
  int32_t chromaPresent_;
  int32_t pel_;
  int32_t levels_ = 0;
  int32_t recalcThreshold_;
  std::vector<cv::Mat> superA_;
  std::vector<cv::Mat> superB_;
  cv::Mat vectors_;
  std::shared_ptr<block_flow::Super> super_;
  std::shared_ptr<block_flow::Analyse> analysis_;
  std::shared_ptr<block_flow::Recalculate> recalculation_;
};

}  // namespace ulv
