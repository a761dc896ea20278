// In-between frames of two consecutive frames from the optical flow between
// them: one frame at a fraction from both flows (backward warps of the two
// frames, blended), runs of frames from one forward flow, 1, 3 or 7 frames by
// halving, and runs between two equirectangular panoramas that wrap at the
// left and right seam, with each pole interpolated in a view of its own.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace ulv {

class FrameInterp {
 public:
  // Image types: 0 and 1 plain 8-bit frames, 2 I420, 3 NV12 (panoramas
  // only), 4 four-channel frames.
  static constexpr int32_t kBlockFlow = 1;
  static constexpr int32_t kDisFlow = 0;

  FrameInterp();
  ~FrameInterp();

  // 1 = block flow (the default), anything else = DIS.
  void setFlowMethod(int32_t method) { flowMethod_ = method; }
  int32_t flowMethod() const { return flowMethod_; }

  // Keeps the pair for getInterpFrame and forgets the flows of any earlier
  // pair. Another type than 0, 1, 2 or 4 is refused (printed) and the
  // previous frames stay; empty frames, frames of two sizes or types, and
  // I420 frames of odd width or rows not a multiple of 3 are refused
  // (printed) and leave no pair.
  void setFrame(const cv::Mat& a, const cv::Mat& b, int32_t type);
  // The frame at (index + 1) / (count + 1) from the first frame towards the
  // second, in the input layout; the flows are computed on the first call
  // after setFrame. Without a pair, or for an index outside 0 .. count - 1,
  // `out` is left as it was.
  void getInterpFrame(int32_t count, int32_t index, cv::Mat& out);
  // `count` frames at (i + 1) / (count + 1) from one forward flow, computed
  // on the frames reduced by `scale`; only a is warped. Frames it cannot
  // take, or a scale that leaves no pixel, are refused (printed) and `out`
  // is left as it was.
  void frameInterpolation(const cv::Mat& a, const cv::Mat& b, float scale, int32_t count,
                          std::vector<cv::Mat>& out, int32_t type);
  // `count` in-between panoramas: wrap-around at the seam and the two pole
  // regions through square views centred on the pole.
  void panoImageInterp(const cv::Mat& a, const cv::Mat& b, int32_t count,
                       std::vector<cv::Mat>& out, int32_t type);
  // The middle frame of two 8-bit three-channel frames.
  void InterpTwoFrame(const cv::Mat& a, const cv::Mat& b, cv::Mat& out);
  // 1, 3 or 7 evenly spaced frames by recursive halving.
  void GetInterpolationFrames(const cv::Mat& a, const cv::Mat& b, std::vector<cv::Mat>& out,
                              int32_t count);

  bool flowsReady() const { return flowsReady_; }
  int32_t imageType() const { return imageType_; }
  const cv::Mat& flowAB() const { return flowAB_; }
  const cv::Mat& flowBA() const { return flowBA_; }

  // The pole regions' geometry, for panorama callers and tests.
  void stripToSquare(const cv::Mat& strip, cv::Mat& square, bool reverse);
  void squareToStrip(const cv::Mat& square, cv::Mat& strip, int32_t stripWidth, bool reverse);
  // Inverse maps from a forward flow: each pixel's target takes its source
  // position, holes are filled from their valid neighbours.
  static void splatInverseMaps(const cv::Mat& flow, cv::Mat& mapX, cv::Mat& mapY);

 private:
  // Fills the hole at (row, col) of both maps from the valid entries of
  // `filled` around it.
  static void fillMapHole(cv::Mat& mapX, cv::Mat& mapY, const cv::Mat& filled, int row, int col);
  void computeFlows();
  // Flows a->b and b->a of two gray frames, by the flow method.
  void bidirectionalFlows(const cv::Mat& grayA, const cv::Mat& grayB, int disPreset);
  // F resampled at p + s * V(p); V is turned into the map in place and back.
  static void warpByFlow(const cv::Mat& frame, cv::Mat& flow, float scale, cv::Mat& out);
  void interpolateSequence(const cv::Mat& a, const cv::Mat& b, float scale, int32_t count,
                           std::vector<cv::Mat>& out, int32_t type);
  void buildAcosTable();

  bool releaseGrey_ = true;
  cv::Mat frameA_, frameB_;
  int32_t imageType_ = -1;
  cv::Mat greyA_, greyB_;
  cv::Mat flowAB_, flowBA_;
  cv::Mat warpedA_, warpedB_, blendBgr_;
  bool flowsReady_ = false;
  int32_t acosTableSize_ = 200001;
  std::vector<float> acosTable_;
  cv::Mat reducedA_, reducedB_, fullFlow_;
  int32_t flowMethod_ = kBlockFlow;
  std::vector<cv::Mat> superA_, superB_;
};

}  // namespace ulv
