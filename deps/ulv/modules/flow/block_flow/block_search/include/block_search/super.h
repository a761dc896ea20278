// Builds super frames: one zeroed 8-bit buffer per plane holding a frame's
// padded level 0 with its half-sample copies and every reduced level below it,
// all of the buffer's width and left-aligned, at fixed row offsets.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "block_search/frame_levels.h"

namespace ulv::block_flow {

class Super {
 public:
  // Levels <= 0, or more than the frame allows, give every level the frame
  // allows (down to 2 x chroma ratio samples each way). Throws
  // std::invalid_argument for a pel other than 1 or 2 and for a frame too
  // small for one level.
  Super(int32_t width, int32_t height, bool chroma, int32_t horizontalPadding,
        int32_t verticalPadding, int32_t levels, int32_t pel, int32_t subPelFilter,
        int32_t reductionFilter);

  // The frame's super frame into `out` (1 matrix, or 3 with chroma, where the
  // frame is I420: height x 3 / 2 rows). A frame that is empty, has more than
  // one channel or another size is logged and leaves `out` unchanged.
  void GetFrame(const cv::Mat& frame, std::vector<cv::Mat>& out);

  int32_t horizontalPadding() const { return horizontalPadding_; }
  int32_t verticalPadding() const { return verticalPadding_; }
  int32_t pel() const { return pel_; }
  int32_t levelCount() const { return levelCount_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool chroma() const { return chroma_; }
  int32_t superWidth() const { return superWidth_; }
  int32_t superHeight() const { return superHeight_; }
  int32_t chromaSuperWidth() const { return chromaSuperWidth_; }
  int32_t chromaSuperHeight() const { return chromaSuperHeight_; }
  int32_t planeMask() const { return planeMask_; }

 private:
  int32_t horizontalPadding_;
  int32_t verticalPadding_;
  int32_t pel_;
  int32_t levelCount_ = 0;
  int32_t subPelFilter_;
  int32_t reductionFilter_;
  int32_t width_;
  int32_t height_;
  int32_t yRatio_;
  int32_t xRatio_;
  bool chroma_;
  int32_t superWidth_ = 0;
  int32_t superHeight_ = 0;
  int32_t chromaSuperWidth_ = 0;
  int32_t chromaSuperHeight_ = 0;
  int32_t planeMask_;
  std::unique_ptr<FrameLevels> levels_;
};

}  // namespace ulv::block_flow
