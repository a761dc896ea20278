// An existing vector field handed to a recalculation: its grid and vectors.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "block_search/block_vector.h"

namespace ulv::block_flow {

class Motions {
 public:
  // From a CV_32SC3 vector matrix (x, y, SAD per block, rows of blocks); any
  // other matrix is logged and leaves the list empty.
  Motions(const cv::Mat& vectors, int32_t pel, int32_t blockSizeX, int32_t blockSizeY,
          int32_t overlapX, int32_t overlapY);

  int32_t pel() const { return pel_; }
  int32_t blocksAcross() const { return blocksAcross_; }
  int32_t blocksDown() const { return blocksDown_; }
  int32_t blockSizeX() const { return blockSizeX_; }
  int32_t blockSizeY() const { return blockSizeY_; }
  int32_t overlapX() const { return overlapX_; }
  int32_t overlapY() const { return overlapY_; }
  const std::vector<BlockVector>& vectors() const { return vectors_; }

 private:
  int32_t pel_;
  int32_t blocksAcross_;
  int32_t blocksDown_;
  int32_t blockSizeX_;
  int32_t blockSizeY_;
  int32_t overlapX_;
  int32_t overlapY_;
  std::vector<BlockVector> vectors_;
};

}  // namespace ulv::block_flow
