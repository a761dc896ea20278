// The dynamic stitcher: frame by frame, how far the content of the first
// lens's belt image lies from the same content in the second lens's belt,
// turned into two flow maps with which the seamless blender warps the lenses
// towards each other. The belt is cut into block rows; the block matcher
// finds candidates per row, the stitcher picks one flow per row, tracks it
// over video frames and re-searches rows where tracking fails.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "DynamicStitcher/block_candidate.h"
#include "DynamicStitcher/block_matcher.h"

namespace cvn {
namespace dynamic_stitcher {

struct BlockTrack {
  float score = 0;
  float dx = 0, dy = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// state: 0 re-match failed, 1 re-match succeeded, 2 new selection, 3 kept
// without a new measurement.
struct TrackHistoryEntry {
  int32_t state = 0;
  float score = 0;
};

struct RowSegment {
  int32_t firstRow = 0, lastRow = 0;
  float meanDx = 0, meanDy = 0;
};

struct FlowSeed {
  float dx = 0, dy = 0;
  int32_t row = 0;
};

struct ChainElement {
  int32_t row = 0;
  BlockCandidate candidate;
};

}  // namespace dynamic_stitcher

class DynamicSticher {
 public:
  using Flow = std::pair<float, float>;
  using RowRange = std::pair<int, int>;

  DynamicSticher() = default;
  virtual ~DynamicSticher() = default;

  // False (and disabled) when the sizes cannot hold the blocks.
  bool init(const cv::Mat& leftBeltMap, const cv::Mat& rightBeltMap, int disabled,
            int fullSearchInterval, const std::string& name, bool wholeBlocksOnly,
            bool keepSlowSegments, bool checkStability, bool blurInput, int beltWidth,
            int beltHeight, int bigBeltWidth, int bigBeltHeight, int blockRows, int blockCols,
            float degPerPixel);
  // mode 1: video (temporal state kept), 0: single image. The belts are
  // blurred in place; the flow maps share their data with the caller's.
  // False, computing nothing, for belts of another size or type than init's.
  bool calcFlow(const cv::Mat& left, const cv::Mat& right, cv::Mat& leftFlow, cv::Mat& rightFlow,
                int mode);
  bool calcFlow(const cv::Mat& left, const cv::Mat& right, const cv::Mat& bigLeft,
                const cv::Mat& bigRight, cv::Mat& leftFlow, cv::Mat& rightFlow, int mode);
  void reset();

  void setLensType(int type) { lensType_ = type; }
  void setLensBand(const cv::Rect& band) { lensBand_ = band; }
  void setOption(int option) { option_ = option; }
  void setExcludedRanges(const std::vector<RowRange>& ranges);
  void setActiveRows(const std::vector<bool>& rows) { activeRows_ = rows; }
  void setRegionRects(const std::vector<cv::Rect>& rects) { regionRects_ = rects; }
  void setMinSegmentRows(int rows) { minSegmentRows_ = rows; }
  void setDirectionThreshold(float t) { directionThreshold_ = t; }
  void setSegmentThreshold(float t) { segmentThreshold_ = t; }
  void setFlowColumnRange(float begin, float end) {
    flowColumnBegin_ = begin;
    flowColumnEnd_ = end;
  }
  void setBuildFlow(bool on) { buildFlow_ = on; }
  void setCalcTextureDensity(bool on) { calcTextureDensity_ = on; }
  void setTextureCheck(bool on, float minimumFlow) {
    textureCheck_ = on;
    textureCheckMotion_ = minimumFlow;
  }
  void setMaxDx(float maxDx) { maxDx_ = maxDx; }
  void setRowMaxSlope(const std::vector<std::pair<float, float>>& rows);
  void setRowMaxMotion(const std::vector<std::pair<float, float>>& rows);
  void setDefaultRowMaxMotion(float motion);
  void setDisabledBlocks(const std::vector<std::pair<int, int>>& blocks);
  void setValidMasks(const cv::Mat& left, const cv::Mat& right) {
    leftValidMask_ = left;
    rightValidMask_ = right;
  }
  void setOverflowGuard(int rightColumn, int leftColumn, float scale) {
    guardRightColumn_ = rightColumn;
    guardLeftColumn_ = leftColumn;
    guardScale_ = scale;
  }

  void getBlockRects(std::vector<std::vector<cv::Rect>>& rects, int& cols, int& rows) const {
    rects = blockRects_;
    cols = blockCols_;
    rows = blockRows_;
  }
  void getSearchRects(std::vector<std::vector<cv::Rect>>& rects) const { rects = searchRects_; }
  void getRowFlows(std::vector<Flow>& flows) const { flows = rowFlow_; }
  void getRowTextureDensity(std::vector<float>& d) const { d = rowTextureDensity_; }
  void getExcludedRows(std::vector<int>& rows) const { rows = excludedRows_; }
  int isFlowOverflow() const { return flowOverflow_; }
  // Whether the flow at the guard columns crosses the lens band's edge.
  void checkFlowOverflow();

  // Rows whose flow came from no valid track this frame.
  const std::vector<bool>& invalidRows() const { return invalidRows_; }

  // Operations besides the per-frame flow, which does not call them.
  // Re-measures the tracks of every row (or of the rows of this frame's
  // re-search ranges) between two windows 6 degrees wide at the belt's
  // middle, the left one half the flow back and the right one the rest on.
  // Every row: each result is appended to the track's history and becomes
  // its score. Ranges: a failure turns the newest entry into "kept" (3) and
  // makes a row without an older entry invalid. A success makes the row valid.
  void rematchSymmetric(bool researchRangesOnly);
  // Counts, per row, the calls it has been active without a break and the
  // calls since it was last active (both 1 at the first call); a row inactive
  // for more than 20 calls loses its tracks and becomes invalid. Once counted,
  // the re-search plan also takes every active invalid row that has just
  // become active.
  void ageInactiveRows();
  // Marks the rows of the segments that broke away from a segment of the
  // previous call that was faster than its neighbour (segments from the
  // tracks); stores the segments for the next call (only that at frame 0).
  void markSegmentResearch(std::vector<bool>& marked);
  // The rule of markSegmentResearch on two given segmentations.
  static void markSegmentChanges(const std::vector<dynamic_stitcher::RowSegment>& previous,
                                 const std::vector<dynamic_stitcher::RowSegment>& current,
                                 float threshold, std::vector<bool>& marked);
  // Two row intervals [a0, a1] and [b0, b1]: (overlap length, -1) when they
  // overlap, else (-1, distance between their middles).
  static std::pair<int, float> compareRowIntervals(int a0, int a1, int b0, int b1);

 private:
  using Candidates = std::vector<std::vector<dynamic_stitcher::BlockCandidate>>;
  using Chain = std::vector<dynamic_stitcher::ChainElement>;
  struct Mark {
    dynamic_stitcher::BlockCandidate candidate;
    bool on = false;
  };

  // Set-up.
  // Regions from the belt maps, then the lens band's trim; whole rows when
  // the right map is empty.
  void validRegionsFromMaps(const cv::Mat& leftMap, const cv::Mat& rightMap);
  void validRegionsFromMapEdges(const cv::Mat& leftMap, const cv::Mat& rightMap);
  void validRegionsWholeRows();
  void validRegionsFromMasks();
  void validRegionsFromEdges(const std::vector<int>& leftEdge, const std::vector<int>& rightStart,
                             int halfWidth);
  void buildBlockRects();
  void buildSearchRects();
  void resizeRowState();
  void handRowLimitsToMatchers();
  void rebuildBlockEnable();

  // Per-frame driver.
  void frameStep();
  void firstFramePath();
  void trackingPath();
  void updateStableRows();
  void trackingStep();
  void applyRegionRects();
  void planResearch();
  void research();
  void refineChosen(const std::vector<int>* rows);
  void updateResearchedTracks();
  void dropShortSegments(float threshold, bool slowOnly);
  void dropRowTracks(int row);
  void computeTextureDensity();
  void pushHistory(std::deque<dynamic_stitcher::TrackHistoryEntry>& q,
                   dynamic_stitcher::TrackHistoryEntry e) const;

  // Flow selection.
  void rowFlowsFromTracks();
  void rowFlowsFromChosen();
  void segment(int form, float threshold, float cosineLimit);
  void segmentFromTracks(float t) { segment(0, t, 0); }
  void segmentFromChosen(float t) { segment(1, t, 0); }
  void segmentWithDirection(float t, float c) { segment(2, t, c); }
  void removeShortSegments();
  void segmentCleanup();
  void tracksToCandidates();
  dynamic_stitcher::BlockCandidate seedPick(int row, float vx, float vy) const;
  void linkStep(int a, int b, std::vector<Mark>& marks, Chain& chain) const;
  Chain buildChain(int start, const dynamic_stitcher::BlockCandidate& c, int low, int high,
                   std::vector<Mark>& marks) const;
  float chainScore(const Chain& chain) const;
  void firstFrameSelection();
  void firstFrameChains();
  void resolveChainOverlaps(std::vector<Chain>& chains);
  void researchChains(bool withTextureCheck);
  void textureCheckFirst();
  void textureCheckResearch();
  bool rowHasDetail(int row) const;
  float segmentThresholdPixels() const;
  bool rowIsActive(int row) const;
  bool rowIsExcluded(int row) const;

  // Flow maps.
  void videoFlowBuilder();
  void singleImageFlowBuilder();
  void prepareCoarseFlow();
  void writeBoundary(int i, Flow a, Flow b, Flow p, Flow q, bool temporal);
  void upscaleFlow();

 protected:
  // The state, open to subclasses that inspect it.
  int beltWidth_ = 60, beltHeight_ = 1080;
  int bigBeltWidth_ = 180, bigBeltHeight_ = 3240;
  int blockRows_ = 60, blockCols_ = 7;
  int blockWidth_ = 0, blockHeight_ = 0, blockStep_ = 0;
  int searchWidth_ = 0, searchHeight_ = 0;
  int flowOverflow_ = 0;
  int guardRightColumn_ = -1, guardLeftColumn_ = -1;
  float guardScale_ = -1.0f;
  float flowColumnBegin_ = 0.25f, flowColumnEnd_ = 0.75f;
  int minSegmentRows_ = 3;
  float maxDx_ = -1.0f;
  float defaultRowMaxMotion_ = 0;
  float degPerPixel_ = 0;
  float minMotion_ = 0;
  float textureCheckMotion_ = 0;
  int lensType_ = 0;
  std::vector<std::vector<cv::Rect>> blockRects_;
  std::vector<std::vector<cv::Rect>> searchRects_;
  int frameCount_ = 0;
  int mode_ = 0;
  std::vector<cv::Rect> leftValid_, rightValid_;
  int disabled_ = 0;
  int fullSearchInterval_ = 20;
  bool checkStability_ = true, blurInput_ = true, keepSlowSegments_ = true;
  bool wholeBlocksOnly_ = false;
  bool buildFlow_ = true;
  bool calcTextureDensity_ = false;
  bool twoScale_ = false;
  bool textureCheck_ = false;
  bool edgeBlock_ = true;
  cv::Mat textureMask_, detailMask_;
  cv::Mat leftBelt_, rightBelt_, leftBigBelt_, rightBigBelt_;
  cv::Mat coarseFlow_, leftFlow_, rightFlow_;
  std::vector<bool> invalidRows_, prevInvalidRows_, stableRows_;
  std::vector<std::vector<float>> textureCounts_;
  std::vector<float> rowTextureDensity_;
  std::vector<std::vector<dynamic_stitcher::BlockTrack>> tracks_;
  std::vector<Flow> rowFlow_, prevRowFlow_;
  std::vector<dynamic_stitcher::RowSegment> segments_;
  std::vector<dynamic_stitcher::RowSegment> prevSegments_;
  std::vector<std::vector<std::deque<dynamic_stitcher::TrackHistoryEntry>>> history_;
  int historyLength_ = 10;
  std::vector<RowRange> researchRanges_;
  std::vector<std::vector<dynamic_stitcher::FlowSeed>> seeds_;
  Candidates candidates_;
  Candidates chosen_;
  std::vector<int> excludedRows_;
  std::vector<RowRange> excludedRanges_;
  std::vector<bool> excludedRowMask_;
  std::vector<bool> activeRows_;
  std::vector<bool> prevActiveRows_;
  std::vector<int> activeRunLength_, inactiveRunLength_;
  std::vector<std::vector<bool>> blockEnable_;
  std::vector<std::pair<int, int>> disabledBlocks_;
  std::vector<cv::Rect> regionRects_;
  float directionThreshold_ = 0.87f;
  float segmentThreshold_ = -1.0f;
  std::vector<float> rowMaxSlope_, rowMaxMotion_;
  cv::Mat leftValidMask_, rightValidMask_;
  cv::Rect lensBand_;
  int option_ = 0;
  std::vector<std::shared_ptr<dynamic_stitcher::BlockMatcher>> matchers_;
  int taskCount_ = 6;
  std::string name_;
  // Row states of one re-search pass: -1 untouched, 2 new selection, 3 kept.
  std::vector<int> rowState_;
  // The large belts of this frame are usable (two-scale set-up).
  bool bigThisFrame_ = false;
};

}  // namespace cvn
