// The block search on one level of the pyramid: one vector per block of an
// (optionally overlapping) grid, the candidate of lowest cost, where the cost
// adds the block's SAD to a penalty on the distance from a predicted vector.
// Candidates come from the zero and global vectors, the block's prediction and
// its scanned neighbours, then a search pattern refines the best of them.
//
// Rows are searched in bands of consecutive rows, one task per band, each band
// in scan order. A row reads the rows above it in its own band as this level
// left them; across a band border, and for every row below, it reads the
// vectors the level started from (the predictions from the coarser level). So
// the result does not depend on how many threads run the bands, or in which
// order. The smallest plane, which has no predictions, is one band.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "block_search/block_functions.h"
#include "block_search/block_vector.h"
#include "block_search/level_frame.h"
#include "block_search/motions.h"

namespace ulv::block_flow {

// Flags of a plane.
constexpr int32_t kFlagSmallestPlane = 0x80;
constexpr int32_t kFlagChroma = 0x800;

// Search type codes.
constexpr int32_t kOneAtATimeSearch = 1;
constexpr int32_t kNStepSearch = 2;
constexpr int32_t kLogarithmicSearch = 4;
constexpr int32_t kExhaustiveSearch = 8;
constexpr int32_t kHexagonSearch = 16;
constexpr int32_t kUnevenMultiHexagonSearch = 32;
constexpr int32_t kHorizontalSearch = 64;
constexpr int32_t kVerticalSearch = 128;

class BlockPlane {
 public:
  // Throws std::invalid_argument when chroma takes part and no SAD member
  // exists for the chroma block size.
  BlockPlane(int32_t blocksAcross, int32_t blocksDown, int32_t blockWidth, int32_t blockHeight,
             int32_t pel, int32_t level, int32_t flags, int32_t overlapX, int32_t overlapY,
             int32_t xRatio, int32_t yRatio, int32_t chromaSadScale);

  // Searches every block; fills the vector list and `output` (3 x blocks + 1
  // words: the length, then x, y, SAD per block in row-major order).
  void searchVectors(const LevelFrame& source, const LevelFrame& reference, int32_t searchType,
                     int32_t searchParameter, int32_t lambda, int32_t lambdaSadLimit,
                     int32_t newVectorPenalty, int32_t lambdaLevelMode, int32_t flags,
                     int32_t* output, const BlockVector& globalVector, int32_t fieldShift,
                     int32_t zeroVectorPenalty, int32_t globalVectorPenalty,
                     int32_t badSadThreshold, int32_t badSearchRange);
  // Re-searches every block from the previous field at this plane's grid,
  // where the predicted match costs more than `threshold`; one thread.
  void recalculateVectors(const Motions& previous, const LevelFrame& source,
                          const LevelFrame& reference, int32_t searchType,
                          int32_t searchParameter, int32_t lambda, int32_t lambdaSadLimit,
                          int32_t newVectorPenalty, int32_t flags, int32_t* output,
                          int32_t fieldShift, int32_t threshold, int32_t smoothingMode);
  // The dominant vector of this level, doubled for the next finer level; the
  // SAD of `global` is left as it was.
  void estimateGlobalVector(BlockVector& global);
  // Replaces the vector list by predictions from the next coarser plane; the
  // wide variant sums the SADs of the small-overlap weighting in 64 bits.
  void interpolatePrediction(const BlockPlane& coarser);
  void interpolatePredictionWide(const BlockPlane& coarser);

  int32_t arraySize() const { return 3 * blockCount_ + 1; }
  // The header and (0, 0, very big SAD) for every block.
  int32_t writeDefaults(int32_t* output) const;
  // Word 0; returns the block count.
  int32_t writeHeader(int32_t* output) const;
  std::vector<BlockVector> vectorList() const { return vectors_; }

  int32_t blocksAcross() const { return blocksAcross_; }
  int32_t blocksDown() const { return blocksDown_; }
  int32_t pel() const { return pel_; }
  int32_t level() const { return level_; }
  int32_t flags() const { return flags_; }
  // Bad-vector re-searches of the last level search.
  int32_t badVectorCount() const { return badVectorCount_; }

 private:
  // The scratch state of one block scan.
  struct WorkingArea {
    virtual ~WorkingArea() = default;

    int32_t planeX[3] = {0, 0, 0};
    int32_t planeY[3] = {0, 0, 0};
    int32_t blockColumn = 0, blockRow = 0, blockIndex = 0;
    int32_t scanStep = 1;
    BlockVector globalPredictor;
    int32_t firstRow = 0, endRow = 0;
    const uint8_t* source[3] = {nullptr, nullptr, nullptr};
    BlockVector best;
    int32_t minCost = 0;
    BlockVector predictor;
    // Slots 0-3: median, left (or right), upper, diagonal; the rest unused.
    BlockVector predictors[20];
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    int32_t lambda = 0;
    // First row of this scan's band, and the re-searches done in the band.
    int32_t bandFirstRow = 0;
    int32_t badVectors = 0;
  };

  // Per-search state shared by the row scans (block_plane.cpp).
  void beginSearch(const LevelFrame& source, const LevelFrame& reference, int32_t searchType,
                   int32_t searchParameter, int32_t newVectorPenalty, int32_t* output,
                   int32_t fieldShift);
  WorkingArea templateArea() const;
  void startRow(WorkingArea& area, int row) const;
  void advance(WorkingArea& area) const;
  void pointAtBlock(WorkingArea& area, int column) const;
  void searchBand(int firstRow, int endRow);
  void searchRow(WorkingArea& area, int row);
  void fetchPredictors(WorkingArea& area) const;
  void searchBlock(WorkingArea& area);
  void badVectorSearch(WorkingArea& area);
  BlockVector clipped(const WorkingArea& area, BlockVector v) const;
  // Vector of another row's block: this level's result within the band, the
  // level's starting vectors across its border.
  const BlockVector& upperVector(const WorkingArea& area, int index) const;
  void writeResult(const WorkingArea& area);

  // Costs and candidate checks (block_plane.cpp).
  const uint8_t* referenceBlock(const WorkingArea& area, int plane, int vx, int vy) const;
  int32_t lumaSad(const WorkingArea& area, int vx, int vy) const;
  int32_t chromaSad(const WorkingArea& area, int vx, int vy) const;
  int32_t distance(const WorkingArea& area, int vx, int vy) const;
  bool evaluate(const WorkingArea& area, int vx, int vy, bool penalised, int32_t& cost,
                int32_t& sad) const;
  bool checkPlain(WorkingArea& area, int vx, int vy) const;
  bool checkPredictor(WorkingArea& area, int vx, int vy) const;
  bool checkDirection(WorkingArea& area, int vx, int vy, int code, int& direction) const;
  bool checkCostOnly(WorkingArea& area, int vx, int vy, int code, int& direction) const;

  // Search patterns (block_plane_patterns.cpp).
  void refineVector(WorkingArea& area) const;
  void runPattern(WorkingArea& area, int32_t type) const;
  void oneAtATimeSearch(WorkingArea& area, int step) const;
  void nStepSearch(WorkingArea& area, int length) const;
  void logarithmicStep(WorkingArea& area, int length) const;
  void expandingSearch(WorkingArea& area, int radius, int step, int cx, int cy) const;
  void hexagonSearch(WorkingArea& area, int range) const;
  void umhSearch(WorkingArea& area, int range, int cx, int cy) const;
  void crossSearch(WorkingArea& area, int start, int xRange, int yRange, int cx, int cy) const;

  template <bool kWide>
  void interpolate(const BlockPlane& coarser);
  // One coordinate of the global estimate is in the target.
  void finishGlobalCoordinate();

  int32_t blocksAcross_;
  int32_t blocksDown_;
  int32_t blockWidth_;
  int32_t blockHeight_;
  int32_t blockCount_;
  int32_t pel_;
  int32_t log2Pel_;
  int32_t scale_;
  int32_t level_;
  int32_t flags_;
  int32_t overlapX_;
  int32_t overlapY_;
  int32_t xRatio_;
  int32_t log2XRatio_;
  int32_t yRatio_;
  int32_t log2YRatio_;
  int32_t chromaSadScale_;
  int32_t chromaShift_;
  BlockCostFunction sad_;
  // Looked up with the plane; the search copies no block.
  BlockCopyFunction lumaCopy_;
  BlockCopyFunction chromaCopy_;
  BlockCostFunction chromaSad_;
  std::vector<BlockVector> vectors_;
  // The vectors the current level search started from (not kept on the
  // smallest plane, which reads no row outside its one band).
  std::vector<BlockVector> started_;
  int32_t rowsPerBand_;
  // Bad-vector re-searches per band of the last level search.
  std::vector<int32_t> bandBadVectors_;
  bool smallestPlane_;
  bool chroma_;
  std::vector<int32_t> histogramX_, histogramY_;
  int32_t veryBigSad_;

  const LevelFrame* source_ = nullptr;
  const LevelFrame* reference_ = nullptr;
  int32_t sourcePitch_[3] = {0, 0, 0};
  int32_t referencePitch_[3] = {0, 0, 0};
  int32_t stepX_[3] = {0, 0, 0};
  int32_t stepY_[3] = {0, 0, 0};
  BlockVector zeroVector_;
  int32_t searchType_ = 0;
  int32_t searchParameter_ = 0;
  int32_t lambdaSadLimit_ = 0;
  int32_t newVectorPenalty_ = 0;
  int32_t zeroVectorPenalty_ = 0;
  int32_t globalVectorPenalty_ = 0;
  int32_t badSadThreshold_ = 0;
  int32_t badSearchRange_ = 0;
  int32_t badVectorCount_ = 0;
  BlockVector globalPredictor_;
  int32_t levelLambda_ = 0;
  int32_t* output_ = nullptr;
  // The recalculation's field and settings of the current call.
  const Motions* previous_ = nullptr;
  int32_t smoothingMode_ = 0;
  int32_t recalculationThreshold_ = 0;
  // Where the global estimate writes, and how many of its two coordinates
  // are still to finish; the last one to finish averages around the modes.
  BlockVector* globalTarget_ = nullptr;
  std::atomic<int32_t> pendingCoordinates_{0};
};

}  // namespace ulv::block_flow
