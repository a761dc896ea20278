// The state and the per-frame work behind DynamicStitcher: the blender
// choice and set-up, and the synchronous stitch of one frame into maps.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Algo/BlenderConfig.h"
#include "Algo/StitchInfo.h"
#include "editor2/MediaSampleMeta.h"
#include "editor2/MediaSampleTime.h"

namespace glidelock {
class MultiGlidelockSystem;
}
namespace cvn {
class MediaSample;
namespace stitcher {
class SeamlessBlender;
}
}  // namespace cvn

namespace olmrender {

class FrameTextureData;
class SequenceStabilizer;

class StitcherImpl {
 public:
  using Clock = std::chrono::steady_clock;

  struct StitchInput {
    std::vector<std::shared_ptr<cvn::MediaSample>> samples;
    cvn::MediaSampleTime timing;
  };

  StitcherImpl(std::string lensOffset, int mapWidth, int mapHeight, double blendAngle, int hwflags);
  ~StitcherImpl();

  void InitCommon(bool separateFrames, int frameWidth, int frameHeight);
  bool SureInitBlender(const StitchInput& input);
  bool Process(const std::shared_ptr<FrameTextureData>& frameTexture, cvn::MediaSampleTime timing,
               StitchInfo& stitchInfo);
  bool SetFrameToBlender(const StitchInput& input, const std::optional<Clock::time_point>& timer);
  // The glidelock warp maps: a stabilised per-frame fisheye-to-sphere map
  // while a sequence stabiliser is set and the vertices are dynamic. width
  // and height are those of the decoded frame of texture 0, which holds one
  // lens when separateFrames, else all lenses side by side.
  void SureInitGlidelock(int width, int height, bool separateFrames);
  std::optional<std::array<float, 4>> CalGlidelockMap(const cvn::MediaSampleTime& timing, cv::Mat& map,
                                                      const std::optional<Clock::time_point>& timer);
  bool SetGlidelockMapToBlender(const cv::Mat& map, const std::optional<Clock::time_point>& timer);
  // The synchronous stitch of one frame into the caller's maps.
  bool GlidelockAndBlenderToMap(const StitchInput& input, cv::Mat& leftUv, cv::Mat& rightUv, cv::Mat& alpha,
                                std::optional<std::array<float, 4>>& quat);
  void ApplyGlidelockToMaps(const cv::Mat& warpMap, cv::Mat& leftUv, cv::Mat& rightUv, cv::Mat& alpha);
  void SetStabilizer(std::shared_ptr<SequenceStabilizer> stabilizer);
  void GetMapFromBlender(bool twoTextures, cv::Mat* leftUv, cv::Mat* rightUv, cv::Mat* alpha,
                         const std::optional<Clock::time_point>& timer);
  std::shared_ptr<ImageCPUData> GetColorAdjustMap(int width, int height);
  std::shared_ptr<ImageCPUData> GetFisheyeAlphaMap(int width, int height, float param);
  bool IsReady() const { return lensCount_ != 2 || blender_ != nullptr; }
  // Newer offsets stitch through sphereMap_: the blender takes it at set-up
  // and the template stitch splits it. A legacy offset keeps the blender's
  // own lens maps.
  bool BlenderHoldsSphereMap() const { return offsetVersion_ == 2 || offsetVersion_ == 3; }

  static std::shared_ptr<StitchInput> MakeStitchInput(const FrameTextureData& frame);

  bool commonInited_ = false;
  int hwflags_;
  bool useCuda_ = false;
  bool useOpenCL_ = false;
  bool useVulkanBlender_ = false;
  bool useVulkanGlidelock_ = false;
  std::string lensOffset_;
  int offsetVersion_;
  int mapWidth_, mapHeight_;
  double blendAngle_;
  bool drone_ = false;
  int reqStitchType_ = TEMPLATE;
  int stitchType_ = TEMPLATE;
  int blenderFrameFormat_ = -1;
  int blenderSwFormat_ = -1;
  int blenderType_ = NV12_CPU;
  std::unique_ptr<cvn::stitcher::SeamlessBlender> blender_;
  bool useStageFrame_ = false;
  int accuracyLevel_ = 0;
  std::shared_ptr<ImageCPUData> colorAdjustMap_;
  std::shared_ptr<ImageCPUData> fisheyeAlphaMap_;
  float fisheyeAlphaParam_ = 0.0f;
  bool dynamicVertex_ = false;
  double lastSrcTimeMs_ = -1.0;
  cvn::MediaSampleTime frameTiming_;
  bool asyncStitch_ = false;
  int updateInterval_ = 0;
  int coldshoeMode_ = 0;
  bool blenderSwitchA_ = false;
  bool blenderSwitchB_ = false;
  bool blenderSwitchC_ = false;
  int stitchModeOfDIS_ = 1;
  bool blenderSwitchD_ = false;
  int optFlowType_ = 0;
  cvn::MediaSampleMeta lastSampleMeta_;
  StitchInfo lastStitchInfo_;
  int traceLevel_ = 0;
  std::string traceText_;
  bool performanceTrace_ = false;
  bool bulletTimeOptimize_ = false;
  int lensCount_;
  bool blenderInited_ = false;
  int speed_ = 0;
  bool anglePresetA_ = false;
  bool anglePresetB_ = false;
  bool blenderSwitchE_ = false;
  cv::Mat lastLeftUvMap_, lastRightUvMap_;
  std::shared_ptr<SequenceStabilizer> stabilizer_;
  int32_t stabilizerVersion_ = -1;
  std::shared_ptr<glidelock::MultiGlidelockSystem> glidelock_;
  cv::Mat glidelockMap_;
  // Lens bands of the static fisheye-to-sphere map, built once by InitCommon.
  cv::Mat sphereMap_;
  int glidelockMapWidth_ = 0, glidelockMapHeight_ = 0;
  std::optional<std::array<float, 4>> glidelockQuat_;

 private:
  void TraceStep(const char* text, const std::optional<Clock::time_point>& timer) const;
};

}  // namespace olmrender
