// One block plane per pyramid level, searched coarsest first: every finer level
// starts from the coarser level's vectors and, with the global flag, from its
// dominant vector.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "block_search/block_plane.h"
#include "block_search/frame_levels.h"
#include "block_search/motions.h"

namespace ulv::block_flow {

class BlockPyramid {
 public:
  // Level i has the blocks of the level-0 grid's covered size shifted right
  // by i; level 0 has the pel, the others pel 1.
  BlockPyramid(int32_t blockSizeX, int32_t blockSizeY, int32_t levelCount, int32_t pel,
               int32_t flags, int32_t overlapX, int32_t overlapY, int32_t blockColumns,
               int32_t blockRows, int32_t xRatio, int32_t yRatio, int32_t chromaSadScale);

  // Writes the vector array: its length, 1, then one section per level from
  // the coarsest down to level 0.
  void searchVectors(const FrameLevels& source, const FrameLevels& reference, int32_t searchType,
                     int32_t searchParameter, int32_t pelSearchParameter, int32_t lambda,
                     int32_t lambdaSadLimit, int32_t newVectorPenalty, int32_t lambdaLevelMode,
                     bool global, int32_t flags, int32_t* vectors, int32_t fieldShift,
                     int32_t zeroVectorPenalty, int32_t globalVectorPenalty,
                     int32_t badSadThreshold, int32_t badSearchRange);
  // Recalculates level 0 from the motions; returns level 0's section length.
  int32_t recalculateVectors(const Motions& motions, const FrameLevels& source,
                             const FrameLevels& reference, int32_t searchType,
                             int32_t searchParameter, int32_t lambda, int32_t lambdaSadLimit,
                             int32_t newVectorPenalty, int32_t flags, int32_t* vectors,
                             int32_t fieldShift, int32_t sadThreshold, int32_t smoothingMode);

  int32_t arraySize() const;
  int32_t finestArraySize() const { return planes_[0]->arraySize(); }
  // CV_32SC3, one element (x, y, SAD) per block of the level.
  cv::Mat levelVectors(int level) const;
  const BlockPlane& plane(int level) const { return *planes_[level]; }
  int32_t levelCount() const { return levelCount_; }

 private:
  int32_t blockSizeX_;
  int32_t blockSizeY_;
  int32_t levelCount_;
  int32_t pel_;
  int32_t flags_;
  int32_t overlapX_;
  int32_t overlapY_;
  int32_t xRatio_;
  int32_t yRatio_;
  int32_t chromaSadScale_;
  std::vector<std::unique_ptr<BlockPlane>> planes_;
};

}  // namespace ulv::block_flow
