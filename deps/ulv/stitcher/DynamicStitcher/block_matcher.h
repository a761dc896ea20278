// Block matching of two belt images: the blocks of each row of the left belt
// are searched in a strip of the right belt with the normalised correlation
// coefficient, neighbouring blocks that agree are grouped, and each accepted
// group becomes a ranked candidate of its row. Searches run in taskCount_
// parallel tasks, each with its own template matcher.
#pragma once

#include <memory>
#include <tuple>
#include <vector>

#include <opencv2/core.hpp>

#include "DynamicStitcher/block_candidate.h"
#include "DynamicStitcher/mytemplmatch.h"

namespace cvn::dynamic_stitcher {

struct BlockMatch {
  float score = 0, dx = 0, dy = 0, centerX = 0, centerY = 0;
};

struct GroupMember {
  float score = 0, dx = 0, dy = 0;
  int32_t blockIndex = 0;
};

// dx, dy and score of one refined row; score 0 when nothing was found.
using RefineResult = cv::Vec3f;

class BlockMatcher {
 public:
  BlockMatcher() = default;
  virtual ~BlockMatcher() = default;

  void setRects(const std::vector<std::vector<cv::Rect>>& blockRects,
                const std::vector<std::vector<cv::Rect>>& searchRects);
  void init(int imageWidth, int imageHeight, int blockRows, int blockCols, float minMotion,
            float maxDx, float degPerPixel, bool wholeBlocksOnly,
            const std::vector<cv::Rect>& rowRegions, const std::vector<cv::Rect>& rowSearchStarts);
  void setTextureCounts(const std::vector<std::vector<float>>& counts) { textureCounts_ = counts; }
  void setStableRows(const std::vector<bool>& rows) { stableRows_ = rows; }
  void setBlockEnable(const std::vector<std::vector<bool>>& enable) { blockEnable_ = enable; }
  void setRowMaxSlope(const std::vector<float>& v) { rowMaxSlope_ = v; }
  void setRowMaxMotion(const std::vector<float>& v) { rowMaxMotion_ = v; }
  void setCandidates(const std::vector<std::vector<BlockCandidate>>& candidates, float sx, float sy);

  void setImages(const cv::Mat& left, const cv::Mat& right);
  void reset();
  void search(const cv::Mat& left, const cv::Mat& right);
  void searchRows(const cv::Mat& left, const cv::Mat& right, const std::vector<int>& rows);
  void getCandidates(std::vector<std::vector<BlockCandidate>>& out) const { out = candidates_; }
  void refine(const cv::Mat& left, const cv::Mat& right, std::vector<RefineResult>& out);
  void refineRows(const cv::Mat& left, const cv::Mat& right, const std::vector<int>& rows,
                  std::vector<RefineResult>& out);
  float matchPair(const cv::Rect& leftRect, const cv::Rect& rightRect, float threshold,
                  int& passed, float& score, int task);

  int blockWidth() const { return blockWidth_; }
  int blockHeight() const { return blockHeight_; }
  const std::vector<std::vector<BlockMatch>>& blockMatches() const { return blockMatches_; }

 private:
  void buildRects(bool wholeBlocksOnly, const std::vector<cv::Rect>& rowRegions,
                  const std::vector<cv::Rect>& rowSearchStarts);
  void matchRow(int row, std::vector<cv::Mat>& results, myMatchTemplate& matcher);
  void groupRow(int row, std::vector<cv::Mat>& results);
  bool tryJoinBlock(int row, int k, float dx, float dy, const std::vector<cv::Mat>& results,
                    std::vector<GroupMember>& group) const;
  void refineRow(int row, myMatchTemplate& matcher, std::vector<RefineResult>& out) const;
  // Runs body(task, first, end) over taskCount_ consecutive chunks of n items.
  template <typename Body>
  void runChunks(int n, Body body);

  int imageWidth_ = 60, imageHeight_ = 1080;
  int blockRows_ = 60, blockCols_ = 7;
  int blockWidth_ = 0, blockHeight_ = 0, blockStep_ = 0;
  int searchWidth_ = 0, searchHeight_ = 0;
  std::vector<std::vector<cv::Rect>> blockRects_;
  std::vector<std::vector<cv::Rect>> searchRects_;
  std::vector<std::vector<bool>> blockEnable_;
  std::vector<std::vector<float>> textureCounts_;
  std::vector<bool> stableRows_;
  std::vector<std::vector<BlockMatch>> blockMatches_;
  std::vector<std::vector<BlockCandidate>> candidates_;
  float maxSlope_ = 1.0f;
  std::vector<float> rowMaxSlope_;
  std::vector<float> rowMaxMotion_;
  float minTexture_ = 5.0f;
  float minMotion_ = 0, maxDx_ = 0, degPerPixel_ = 0;
  std::vector<std::vector<BlockCandidate>> refineCandidates_;
  bool edgeBlock_ = true;
  cv::Mat leftImage_, rightImage_;
  std::vector<std::shared_ptr<myMatchTemplate>> matchers_;
  int taskCount_ = 6;
};

}  // namespace cvn::dynamic_stitcher
