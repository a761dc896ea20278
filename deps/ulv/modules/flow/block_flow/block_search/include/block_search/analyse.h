// The motion analysis of two super frames: for every block of the first, the
// best match in the second, searched coarse level first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "block_search/block_pyramid.h"
#include "block_search/frame_levels.h"
#include "block_search/super.h"

namespace ulv::block_flow {

class Analyse {
 public:
  // Lambda, the lambda SAD limit and the bad-vector SAD threshold are given
  // for an 8x8 block and scaled to the block area. A check that the search
  // could still run after is logged and construction goes on; one after which
  // it would read blocks, levels, planes or kernels that do not exist (a block
  // size without SAD member, an overlap not below the block size, more levels
  // than the super frame holds or the grid allows, chroma the super frame lacks)
  // is logged at error severity and throws std::invalid_argument with the message.
  Analyse(std::shared_ptr<Super> super, int32_t blockSizeX, int32_t blockSizeY,
          int32_t overlapX, int32_t overlapY, bool chroma, int32_t levels, bool bit6Flag,
          int32_t chromaSadScale, int32_t searchType, int32_t searchParameter,
          int32_t pelSearchParameter, int32_t lambda, int32_t lambdaSadLimit,
          int32_t lambdaLevelMode, bool global, int32_t newVectorPenalty,
          int32_t zeroVectorPenalty, int32_t globalVectorPenalty, int32_t badSadThreshold,
          int32_t badSearchRange);

  // Views `target` onto the super frame (nothing is copied); false, logged,
  // for a super frame this analysis cannot read.
  bool loadSrcFrame(const std::vector<cv::Mat>& super, FrameLevels& target) const;
  // The CV_32SC3 vectors of a's blocks towards b; unchanged when either super
  // frame is refused.
  void analyseSupers(const std::vector<cv::Mat>& superA, const std::vector<cv::Mat>& superB,
                     cv::Mat& vectors);
  // The same from raw frames, through the analysis's own super.
  void GetFrame(const cv::Mat& a, const cv::Mat& b, cv::Mat& out);

  int32_t blockSizeX() const { return blockSizeX_; }
  int32_t blockSizeY() const { return blockSizeY_; }
  int32_t pel() const { return pel_; }
  int32_t levelCount() const { return levelCount_; }
  bool bit6Flag() const { return bit6Flag_; }
  int32_t flags() const { return flags_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t overlapX() const { return overlapX_; }
  int32_t overlapY() const { return overlapY_; }
  int32_t blockColumns() const { return blockColumns_; }
  int32_t blockRows() const { return blockRows_; }
  int32_t horizontalPadding() const { return horizontalPadding_; }
  int32_t verticalPadding() const { return verticalPadding_; }
  int32_t searchType() const { return searchType_; }
  int32_t searchParameter() const { return searchParameter_; }
  int32_t pelSearchParameter() const { return pelSearchParameter_; }
  int32_t lambda() const { return lambda_; }
  int32_t lambdaSadLimit() const { return lambdaSadLimit_; }
  int32_t badSadThreshold() const { return badSadThreshold_; }
  const BlockPyramid& pyramid() const { return *pyramid_; }

 private:
  int32_t blockSizeX_;
  int32_t blockSizeY_;
  int32_t pel_;
  int32_t levelCount_ = 0;
  bool bit6Flag_;
  int32_t flags_ = 0;
  int32_t width_;
  int32_t height_;
  int32_t overlapX_;
  int32_t overlapY_;
  int32_t blockColumns_ = 0;
  int32_t blockRows_ = 0;
  int32_t yRatio_;
  int32_t xRatio_;
  int32_t chromaSadScale_;
  int32_t horizontalPadding_;
  int32_t verticalPadding_;
  std::shared_ptr<BlockPyramid> pyramid_;
  int32_t searchType_ = 0;
  int32_t searchParameter_ = 0;
  int32_t pelSearchParameter_ = 0;
  int32_t lambda_ = 0;
  int32_t lambdaSadLimit_ = 0;
  int32_t newVectorPenalty_;
  int32_t lambdaLevelMode_;
  bool global_;
  int32_t globalVectorPenalty_;
  int32_t zeroVectorPenalty_;
  int32_t badSadThreshold_ = 0;
  int32_t badSearchRange_;
  std::unique_ptr<FrameLevels> source_;
  std::unique_ptr<FrameLevels> reference_;
  int32_t neededPlaneMask_ = kPlaneY;
  std::shared_ptr<Super> super_;
  std::shared_ptr<Super> ownSuper_;
};

}  // namespace ulv::block_flow
