/*
 * Searches block motion from coarse to fine over a stack of planes, index 0 being the finest. Each
 * plane keeps the same block size over a smaller picture, and its vectors seed the prediction of
 * the next finer one, so a full search has to run from the last index down to 0. Results go to one
 * int array supplied by the caller: two header values, then one section per plane, coarsest first.
 * Recalculation instead starts from a given field and touches plane 0 alone.
 */
#include "block_search/block_pyramid.h"

namespace ulv::block_flow {
namespace {

// Block area from which the finer levels take the 64-bit interpolation.
constexpr int32_t kWideInterpolationArea = 280;

// Compared by equality, so a mask that joins one of these with another bit does not count and
// turns exhaustive on the coarse levels.
bool keepsTypeOnEveryLevel(int32_t type) {
  return type == kHorizontalSearch || type == kVerticalSearch;
}

}  // namespace

BlockPyramid::BlockPyramid(int32_t blockSizeX, int32_t blockSizeY, int32_t levelCount,
                           int32_t pel, int32_t flags, int32_t overlapX, int32_t overlapY,
                           int32_t blockColumns, int32_t blockRows, int32_t xRatio,
                           int32_t yRatio, int32_t chromaSadScale)
    : blockSizeX_(blockSizeX),
      blockSizeY_(blockSizeY),
      levelCount_(levelCount),
      pel_(pel),
      flags_(flags),
      overlapX_(overlapX),
      overlapY_(overlapY),
      xRatio_(xRatio),
      yRatio_(yRatio),
      chromaSadScale_(chromaSadScale) {
  // Blocks advance by size minus overlap, and the last one adds its overlap: 10 columns of 16 with
  // overlap 8 cover 10 * 8 + 8 = 88 samples.
  const int32_t coveredWidth = blockColumns * (blockSizeX - overlapX) + overlapX;
  const int32_t coveredHeight = blockRows * (blockSizeY - overlapY) + overlapY;
  for (int i = 0; i < levelCount; ++i) {
    // Level 0 gives back blockColumns exactly, (88 - 8) / 8 = 10; level 1 has (44 - 8) / 8 = 4,
    // the remainder being dropped. The overlap must be smaller than the block size, or the divisor
    // is not positive.
    const int32_t across = ((coveredWidth >> i) - overlapX) / (blockSizeX - overlapX);
    const int32_t down = ((coveredHeight >> i) - overlapY) / (blockSizeY - overlapY);
    const int32_t levelFlags = flags | (i == levelCount - 1 ? kFlagSmallestPlane : 0);
    // Sub-sample precision exists on level 0 only; coarser planes work in whole samples.
    planes_.push_back(std::make_unique<BlockPlane>(across, down, blockSizeX, blockSizeY,
                                                   i == 0 ? pel : 1, i, levelFlags, overlapX,
                                                   overlapY, xRatio, yRatio, chromaSadScale));
  }
}

int32_t BlockPyramid::arraySize() const {
  // Starts at 2 for the header values. The array given to searchVectors needs room for this many
  // ints.
  int32_t size = 2;
  for (const auto& plane : planes_) size += plane->arraySize();
  return size;
}

void BlockPyramid::searchVectors(const FrameLevels& source, const FrameLevels& reference,
                                 int32_t searchType, int32_t searchParameter,
                                 int32_t pelSearchParameter, int32_t lambda,
                                 int32_t lambdaSadLimit, int32_t newVectorPenalty,
                                 int32_t lambdaLevelMode, bool global, int32_t flags,
                                 int32_t* vectors, int32_t fieldShift, int32_t zeroVectorPenalty,
                                 int32_t globalVectorPenalty, int32_t badSadThreshold,
                                 int32_t badSearchRange) {
  // Flags accumulate in flags_: a bit passed in one call stays set for the later ones.
  flags_ |= flags;
  vectors[0] = arraySize();
  vectors[1] = 1;
  BlockVector globalVector{0, 0, -1};
  // Without global estimation the global vector stays (0, 0), so it gets the same penalty as the
  // zero vector.
  const int32_t globalPenalty = global ? globalVectorPenalty : zeroVectorPenalty;
  int32_t* section = vectors + 2;
  // Coarse levels search exhaustively around their predictions; the finest
  // level refines with the caller's pattern.
  for (int i = levelCount_ - 1; i >= 0; --i) {
    const bool finest = i == 0;
    const int32_t type = finest || keepsTypeOnEveryLevel(searchType) ? searchType
                                                                      : kExhaustiveSearch;
    const int32_t parameter = finest ? pelSearchParameter : searchParameter;
    // The coarsest level has no plane above it to predict from. For the others, level i + 1 has
    // already been searched, and its vectors must be interpolated before this level's search
    // starts.
    if (i < levelCount_ - 1) {
      if (global) planes_[i + 1]->estimateGlobalVector(globalVector);
      // 16x16 blocks, area 256, take the narrow version; 24x12, area 288, take the wide one.
      if (blockSizeX_ * blockSizeY_ >= kWideInterpolationArea)
        planes_[i]->interpolatePredictionWide(*planes_[i + 1]);
      else
        planes_[i]->interpolatePrediction(*planes_[i + 1]);
    }
    planes_[i]->searchVectors(*source.level(i), *reference.level(i), type, parameter, lambda,
                              lambdaSadLimit, newVectorPenalty, lambdaLevelMode, flags_, section,
                              globalVector, finest ? fieldShift : 0, zeroVectorPenalty,
                              globalPenalty, badSadThreshold, badSearchRange);
    // Moves past this plane's section, so the finest vectors end up last in the array.
    section += planes_[i]->arraySize();
  }
}

int32_t BlockPyramid::recalculateVectors(const Motions& motions, const FrameLevels& source,
                                         const FrameLevels& reference, int32_t searchType,
                                         int32_t searchParameter, int32_t lambda,
                                         int32_t lambdaSadLimit, int32_t newVectorPenalty,
                                         int32_t flags, int32_t* vectors, int32_t fieldShift,
                                         int32_t sadThreshold, int32_t smoothingMode) {
  flags_ |= flags;
  vectors[0] = arraySize();
  vectors[1] = 1;
  planes_[0]->recalculateVectors(motions, *source.level(0), *reference.level(0), searchType,
                                 searchParameter, lambda, lambdaSadLimit, newVectorPenalty,
                                 flags_, vectors + 2, fieldShift, sadThreshold, smoothingMode);
  // Leaves out the two header values: in a pyramid of one level, vectors[0] is this result plus 2.
  return planes_[0]->arraySize();
}

cv::Mat BlockPyramid::levelVectors(int level) const {
  // level is not checked and must lie between 0 and the level count minus one.
  const BlockPlane& plane = *planes_[level];
  cv::Mat matrix = cv::Mat::zeros(plane.blocksDown(), plane.blocksAcross(), CV_32SC3);
  const std::vector<BlockVector> list = plane.vectorList();
  for (int r = 0; r < plane.blocksDown(); ++r)
    for (int c = 0; c < plane.blocksAcross(); ++c) {
      const BlockVector& v = list[static_cast<size_t>(r) * plane.blocksAcross() + c];
      matrix.at<cv::Vec3i>(r, c) = cv::Vec3i(v.x, v.y, v.sad);
    }
  return matrix;
}

}  // namespace ulv::block_flow
