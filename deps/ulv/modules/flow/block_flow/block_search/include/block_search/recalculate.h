// Re-searches an existing vector field on the finest level only, at its own
// block grid: each block starts from the field interpolated at its centre and
// is searched again where that start matches worse than a SAD threshold.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "block_search/analyse.h"

namespace ulv::block_flow {

class Recalculate {
 public:
  // The threshold, lambda and lambda SAD limit are given for an 8x8 block.
  // Throws std::invalid_argument (logged) for a block size without SAD member
  // and for an overlap not below the block size.
  Recalculate(std::shared_ptr<Analyse> analysis, int32_t sadThreshold, int32_t blockSizeX,
              int32_t blockSizeY, int32_t overlapX, int32_t overlapY, int32_t smoothingMode,
              int32_t searchType, int32_t searchParameter, int32_t lambda,
              int32_t newVectorPenalty, int32_t chromaSadScale, int32_t lambdaSadLimit);

  bool LoadSrcFrame(const std::vector<cv::Mat>& super, FrameLevels& target) const;
  // Refines `vectors` for the pair; a field that is not the analysis's grid
  // (empty, another size or type) is first made by the analysis. Unchanged
  // when a super frame is refused.
  void recalculateSupers(const std::vector<cv::Mat>& superA, const std::vector<cv::Mat>& superB,
                         cv::Mat& vectors);

  int32_t blockColumns() const { return blockColumns_; }
  int32_t blockRows() const { return blockRows_; }
  int32_t overlapX() const { return overlapX_; }
  int32_t overlapY() const { return overlapY_; }
  int32_t sadThreshold() const { return sadThreshold_; }
  int32_t lambda() const { return lambda_; }

 private:
  int32_t blockSizeX_;
  int32_t blockSizeY_;
  int32_t pel_;
  int32_t flags_;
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
  std::shared_ptr<Super> super_;
  std::shared_ptr<Analyse> analysis_;
  std::shared_ptr<BlockPyramid> pyramid_;
  int32_t lambda_;
  int32_t searchType_;
  int32_t searchParameter_;
  int32_t newVectorPenalty_;
  int32_t smoothingMode_;
  int32_t sadThreshold_;
  int32_t lambdaSadLimit_;
  int32_t neededPlaneMask_;
  std::unique_ptr<FrameLevels> source_;
  std::unique_ptr<FrameLevels> reference_;
};

}  // namespace ulv::block_flow
