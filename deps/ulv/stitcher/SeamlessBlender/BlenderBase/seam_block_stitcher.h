// What the seamless blender needs of the block-matching dynamic stitcher:
// its set-up and its reset, named as the dynamic stitcher names them. The
// blender gets one from its stitcher factory; without one no seam estimate
// runs (the template road).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace cvn::stitcher {

class SeamBlockStitcher {
 public:
  virtual ~SeamBlockStitcher() = default;

  virtual void setLensType(int lensType) = 0;
  virtual void setLensBand(const cv::Rect& band) = 0;
  virtual void setOption(int option) = 0;
  virtual void init(const cv::Mat& leftBeltMap, const cv::Mat& rightBeltMap, int disabled,
                    int fullSearchInterval, const std::string& name, bool wholeBlocksOnly,
                    bool keepSlowSegments, bool checkStability, bool blurInput, int beltWidth,
                    int beltHeight, int bigBeltWidth, int bigBeltHeight, int blockRows,
                    int blockCols, float degPerPixel) = 0;
  virtual void setExcludedRanges(const std::vector<std::pair<int, int>>& rows) = 0;
  virtual void setFlowColumnRange(float begin, float end) = 0;
  virtual void setMinSegmentRows(int rows) = 0;
  virtual void setDirectionThreshold(float threshold) = 0;
  virtual void setDefaultRowMaxMotion(float motion) = 0;
  virtual void setRowMaxSlope(const std::vector<std::pair<float, float>>& rows) = 0;
  virtual void setRowMaxMotion(const std::vector<std::pair<float, float>>& rows) = 0;
  virtual void setTextureCheck(bool on, float minimumFlow) = 0;
  virtual void reset() = 0;
};

using SeamBlockStitcherFactory = std::function<std::shared_ptr<SeamBlockStitcher>()>;

}  // namespace cvn::stitcher
