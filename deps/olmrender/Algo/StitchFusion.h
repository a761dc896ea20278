// Colour matching of the two lenses of a dual-fisheye frame: per sphere
// pixel, a gain for each lens that the stitch programs apply so that the
// lenses agree across the seam. One object per user, used from one thread
// at a time.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "Algo/FusionInfo.h"

struct AVFrame;

namespace cvn {
class MediaSample;
}

namespace olmrender {

class FrameTextureData;
class StitchFusionImpl;

class StitchFusion {
 public:
  // hwflags: the render model's hardware-acceleration flags.
  explicit StitchFusion(int hwflags);
  ~StitchFusion();
  StitchFusion(const StitchFusion&) = delete;
  StitchFusion& operator=(const StitchFusion&) = delete;

  // A level above 9 switches the per-stage timing log on for good.
  void SetPerformanceTrace(int level, const std::string& text);
  // The fusion maps of one frame from the stitcher's lens-to-sphere maps
  // (CV_32FC2 each). False, out untouched, when no maps could be made.
  bool Process(const std::shared_ptr<FrameTextureData>& frameTexture, const cv::Mat& leftMap,
               const cv::Mat& rightMap, FusionInfo& out);

  const StitchFusionImpl& Impl() const { return *impl_; }

 private:
  std::unique_ptr<StitchFusionImpl> impl_;
};

// The frame the compute type reads: the staged frame, if any, for the GPU
// back-ends, the decoded frame for the CPU.
std::shared_ptr<AVFrame> GetBestFrame(const std::shared_ptr<cvn::MediaSample>& sample, int computeType);
// One CV_32FC3 ratio map into four floats a pixel, channels reversed and 0.
void FloatMapFromFusionMap(const cv::Mat& map, float* out);
// Same size and type, and every float pair within 1e-5.
bool IsSameMap(const cv::Mat& a, const cv::Mat& b);

}  // namespace olmrender
