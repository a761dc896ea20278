// The state behind StitchFusion: the fusion engine for the frames' format
// and map size, the back-end choice and the cache of the last frame.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Algo/FusionInfo.h"
#include "editor2/MediaSampleMeta.h"

namespace ulv::cud {
class CudBuffer2D;
}

struct AVFrame;

namespace cvn {
class MediaSample;
}
namespace ulv {
class FisheyeImageFusion;
}

namespace olmrender {

class FrameTextureData;

class StitchFusionImpl {
 public:
  using Samples = std::vector<std::shared_ptr<cvn::MediaSample>>;

  struct FusionConfig {
    bool limitedRange = false;
    int imageFormat = -1;  // ulv::ePixelFormat, -1 unknown
    int computeType = 1;   // ulv::eComputeType
  };

  explicit StitchFusionImpl(int hwflags);
  ~StitchFusionImpl();

  void SetPerformanceTrace(int level, const std::string& text);
  bool Process(const std::shared_ptr<FrameTextureData>& frameTexture, const cv::Mat& leftMap,
               const cv::Mat& rightMap, FusionInfo& out);

  FusionConfig ChooseFusionConfig(const std::shared_ptr<cvn::MediaSample>& sample) const;
  void SureInit(int width, int height, const AVFrame& best, const FusionConfig& config);
  static bool CheckSamplesFormatSame(const Samples& samples);
  static void FillNeutralFusionMaps(int width, int height, FusionInfo& out);
  bool GetFusionMapFromFrame(const Samples& samples, cv::Mat& leftRatio, cv::Mat& rightRatio);
  // Views over the frames' planes; empty when a frame cannot be read.
  std::vector<std::vector<cv::Mat>> GetMatFromMediaSamples(const Samples& samples);
#ifdef ULV_FISHEYE_FUSION_WITH_CUDA
  // Per CUDA frame its luma and chroma planes as device buffer views (no copy).
  std::vector<std::vector<std::shared_ptr<ulv::cud::CudBuffer2D>>> GetCudaBuffersFromMediaSamples(
      const Samples& samples);
  bool GetFusionMapFromCudaBuffers(const std::vector<std::vector<std::shared_ptr<ulv::cud::CudBuffer2D>>>& buffers,
                                   cv::Mat& leftRatio, cv::Mat& rightRatio);
#endif
  bool GetFusionMapFromMat(const std::vector<std::vector<cv::Mat>>& mats, cv::Mat& leftRatio,
                           cv::Mat& rightRatio);

  bool IsInited() const { return inited_; }
  int ComputeType() const { return computeType_; }
  int ImageFormat() const { return imageFormat_; }
  // Engines made so far, for tests of the cache and the re-creation rules.
  int EngineCount() const { return engineCount_; }

 private:
  void Trace(const char* text, std::chrono::steady_clock::time_point start) const;

  int hwflags_;
  int computeType_ = -1;
  int imageFormat_ = -1;
  int colorRange_ = 1;
  int yuvEncode_ = 0;
  std::shared_ptr<ulv::FisheyeImageFusion> fusion_;
  bool inited_ = false;
  int lastFormat_ = -1;
  int lastRange_ = 0;
  int lastColorSpace_ = 2;
  bool cudaDownload_ = false;
  int width_ = 0;
  int height_ = 0;
  std::array<std::shared_ptr<AVFrame>, 2> hostFrames_;
  void* cudaContext_ = nullptr;
  bool performanceTrace_ = false;
  int traceLevel_ = 0;
  std::string traceText_;
  cvn::MediaSampleMeta lastMeta_;
  FusionInfo lastInfo_;
  cv::Mat lastLeftMap_, lastRightMap_;
  int engineCount_ = 0;
};

}  // namespace olmrender
