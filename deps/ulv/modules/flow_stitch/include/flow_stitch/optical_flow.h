// The stitching blender's optical-flow object: a forward and a backward engine
// of one algorithm (0 DIS, 1 pyramid flow, 2 ODS, 4 FDS, 5 block flow), gray
// and blurred input, the two directions as two parallel tasks, and for video a
// running background per side whose change mask lets the engines keep the
// previous flow where nothing moved.
#pragma once

#include <cfloat>
#include <memory>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "block_flow/block_flow.h"
#include "dis_flow/dis_optical_flow.h"
#include "fds_flow/fds_flow.h"
#include "ods_flow/ods_flow.h"
#include "pyramid_flow/pyramid_flow.h"

namespace ulv::of {

class OpticalFlow {
 public:
  OpticalFlow(int algorithm, bool forwardOnly);

  // Completes the set-up after the setters; acts on its own algorithm argument.
  // Algorithm 5 makes its two block-flow engines here, for frames of the size
  // given; without a size it answers false and has none.
  bool init(int algorithm, int width, int height);

  void calc(const cv::Mat& first, const cv::Mat& second, cv::Mat& flow);
  void calcBidirectional(cv::Mat& first, cv::Mat& second, cv::Mat& forwardFlow,
                         cv::Mat& backwardFlow);
  void calcBidirectionalTemporal(cv::Mat& first, cv::Mat& second, cv::Mat& forwardFlow,
                                 cv::Mat& backwardFlow);

  void setFlowBounds(cv::Point2f low, cv::Point2f high);
  void setFlowMasks(const std::vector<cv::Mat>& masks);
  void setPatchStride(int stride) { patchStride = stride; }
  void setTemporalFilterMode(int mode) { temporalFilterMode = mode; }
  // The FDS engines' finest level: their patch grid and flows are in units
  // of 2^level pixels. Effective at init.
  void setEngineLevel(int level) { engineLevel = level; }
  void setLowTextureParams(bool enable, float threshold) {
    lowTextureBounds = enable;
    lowTextureThreshold = threshold;
  }
  void setUpdateRects(const std::vector<cv::Rect>& rects);
  void getPatchRanges(std::vector<std::pair<int, int>>& ranges, int length) const;
  void getRowMeanFlow(std::vector<std::pair<float, float>>& means) const;

  int algorithm;
  cv::Mat previousFirst;
  cv::Mat previousSecond;
  cv::Mat changeMask;
  std::vector<cv::Mat> flowMasks;
  std::shared_ptr<flow::DISOpticalFlow> disForward, disBackward;
  std::shared_ptr<flow::PyramidFlow> pyramidForward, pyramidBackward;
  std::shared_ptr<flow::ODSFlow> odsForward, odsBackward;
  std::shared_ptr<BlockFlow> blockForward, blockBackward;
  std::shared_ptr<flow::FDSFlow> fdsForward, fdsBackward;
  int changeThreshold = 10;
  float changeRatio = 0.2f;
  float backgroundRate = 0.3f;
  float blurSigma = 1.8f;
  bool boundsSet = false;
  cv::Point2f boundsLow{FLT_MAX, FLT_MAX};
  cv::Point2f boundsHigh{FLT_MAX, FLT_MAX};
  bool resetPending = false;
  int temporalFilterMode = 1;
  int patchStride = 3;
  int engineLevel = 1;
  bool lowTextureBounds = false;
  float lowTextureThreshold = 800.0f;
  bool baseMaskStored = false;
  bool restrictToUpdateRects = false;
  cv::Mat baseMask;
  cv::Mat updateMask;
  cv::Mat outsideUpdateMask;

  void computeChangeMask(const cv::Mat& first, const cv::Mat& second);

 private:
  void checkSettings(const char* function) const;
  void prepareGray(cv::Mat& first, cv::Mat& second) const;
  void blur(cv::Mat& first, cv::Mat& second) const;
  void calcOdsPair(const cv::Mat& first, const cv::Mat& second, cv::Mat& forwardFlow,
                   cv::Mat& backwardFlow);
  std::shared_ptr<flow::FDSFlow> makeFds() const;
  void mergeSmallFlowRows();
  std::vector<cv::Mat> backwardMasks() const;
  bool unsupportedTemporalLogged = false;
};

}  // namespace ulv::of
