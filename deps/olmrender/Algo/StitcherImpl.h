// The state and the per-frame work behind DynamicStitcher: the blender
// choice and set-up, and the stitch of one frame into maps, synchronous or
// on the worker queue "DynamicStitcher" (asynchronous mode).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>

#include "Algo/BlenderConfig.h"
#include "Algo/StitchInfo.h"
#include "editor2/MediaSampleMeta.h"
#include "editor2/MediaSampleTime.h"

namespace awl {
class DispatchQueue2;
}
namespace Kestrel {
class Gfx;
}
namespace glidelock {
class MultiGlidelockSystem;
}
namespace cvn {
class MediaSample;
namespace stitcher {
class AsyncMapUpdater;
class SeamlessBlender;
}  // namespace stitcher
}  // namespace cvn

namespace olmrender {

class FrameTextureData;
class SequenceStabilizer;
class SingleGyroStabilizer;
class Stabilizer;

class StitcherImpl {
 public:
  using Clock = std::chrono::steady_clock;

  struct StitchInput {
    std::vector<std::shared_ptr<cvn::MediaSample>> samples;
    cvn::MediaSampleTime timing;
    // This frame's glidelock warp map (a copy); empty without the warp.
    cv::Mat glidelockMap;
    // The texture transform of the frame's first texture.
    glm::mat4 transform{1.0f};
  };

  // The maps the worker made for one input: finished uv maps, or (with the
  // glidelock warp) the blender's seam flows, which Process composes with
  // the warp map of the frame it renders. Never changed once published.
  struct AsyncResult {
    std::shared_ptr<cvn::stitcher::AsyncMapUpdater> mapUpdater;
    bool useCuda = false;  // the flows are the GPU pair (the CUDA blender)
    cv::Mat leftFlowMap, rightFlowMap;
    cv::cuda::GpuMat leftFlowMapGpu, rightFlowMapGpu;
    cv::Mat alphaMap;
    cv::Mat leftUvMap, rightUvMap;
    bool success = false;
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
  bool ApplyGlidelockToMaps(const cv::Mat& warpMap, cv::Mat& leftUv, cv::Mat& rightUv, cv::Mat& alpha);
  // A sequence stabiliser drives the glidelock warp; any other kind only has
  // its data version watched (a single-gyro one is kept for that).
  void SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer);
  // The kept stabiliser's data changed since the version last seen (which
  // it then records); false without one.
  bool StabilizerChanged();
  // False when the CUDA blender's maps could not be brought to the host.
  bool GetMapFromBlender(bool twoTextures, cv::Mat* leftUv, cv::Mat* rightUv, cv::Mat* alpha,
                         const std::optional<Clock::time_point>& timer);
  // Asynchronous mode: the worker's blender pass for an input with a warp
  // map, and the composition of its flows with the current warp map.
  // The flows go into the GPU pair with the CUDA blender, else the CPU pair.
  bool BlenderToFlow(const StitchInput& input, cv::Mat& leftFlow, cv::Mat& rightFlow, cv::cuda::GpuMat& leftFlowGpu,
                     cv::cuda::GpuMat& rightFlowGpu, cv::Mat& alpha);
  // With `useCuda` the warp map's lens regions are composed on the device.
  bool GlidelockApplyToMapUpdaterAndGetMap(const std::shared_ptr<cvn::stitcher::AsyncMapUpdater>& mapUpdater,
                                           bool useCuda, bool twoTextures, cv::InputArray leftFlow,
                                           cv::InputArray rightFlow, cv::Mat& leftUv, cv::Mat& rightUv);
  // Hands an input to the worker; an input it has not taken yet is dropped.
  void SendAsyncTask(std::shared_ptr<StitchInput> input);
  // The newest published result; waits only until the first one.
  std::shared_ptr<AsyncResult> WaitForResult();
  std::shared_ptr<ImageCPUData> GetColorAdjustMap(int width, int height);
  std::shared_ptr<ImageCPUData> GetFisheyeAlphaMap(int width, int height, float param);
  // A two-lens stitcher needs its blender, and a dynamic-vertex one under a
  // sequence stabiliser its glidelock system.
  bool IsReady() const {
    std::lock_guard<std::mutex> lock(blenderMutex_);
    if (lensCount_ == 2 && blender_ == nullptr) return false;
    return !(stabilizer_ && dynamicVertex_ && glidelock_ == nullptr);
  }
  // Newer offsets stitch through sphereMap_: the blender takes it at set-up
  // and the template stitch splits it. A legacy offset keeps the blender's
  // own lens maps.
  bool BlenderHoldsSphereMap() const { return offsetVersion_ == 2 || offsetVersion_ == 3; }

  static std::shared_ptr<StitchInput> MakeStitchInput(const FrameTextureData& frame);

  // The application context's graphics, whose committed frames the worker
  // waits for; none for a stitcher without a context (the export's).
  Kestrel::Gfx* gfx_ = nullptr;
  bool commonInited_ = false;
  int hwflags_;
  // Vulkan's support check (a self-test dispatch, a few hundred ms once a
  // process), started when a stitcher that may use Vulkan is built so that
  // its answer is ready by the first frame; taken by InitCommon.
  std::future<bool> vulkanSupport_;
  bool useCuda_ = false;
  bool useOpenCL_ = false;
  bool useVulkanBlender_ = false;
  bool useVulkanGlidelock_ = false;
  std::string lensOffset_;
  int offsetVersion_;
  int mapWidth_, mapHeight_;
  // A map size the stitcher cannot make was reported (once).
  bool mapSizeRefused_ = false;
  double blendAngle_;
  bool drone_ = false;
  int reqStitchType_ = TEMPLATE;
  int stitchType_ = TEMPLATE;
  int blenderFrameFormat_ = -1;
  int blenderSwFormat_ = -1;
  int blenderType_ = NV12_CPU;
  std::unique_ptr<cvn::stitcher::SeamlessBlender> blender_;
  // In asynchronous mode the worker drives the blender while the caller's
  // thread may prepare it or read maps from it: both hold this lock.
  mutable std::mutex blenderMutex_;
  std::shared_ptr<cvn::stitcher::AsyncMapUpdater> mapUpdater_;
  bool useStageFrame_ = false;
  int accuracyLevel_ = 0;
  std::shared_ptr<ImageCPUData> colorAdjustMap_;
  std::shared_ptr<ImageCPUData> fisheyeAlphaMap_;
  float fisheyeAlphaParam_ = 0.0f;
  // The CUDA context of the frames the blender was built for (a CUDA driver
  // context, not owned); null for frames outside CUDA memory.
  void* cudaContext_ = nullptr;
  bool dynamicVertex_ = false;
  std::shared_ptr<glidelock::MultiGlidelockSystem> glidelock_;
  std::shared_ptr<SequenceStabilizer> stabilizer_;
  std::shared_ptr<SingleGyroStabilizer> singleStabilizer_;
  int32_t stabilizerVersion_ = 0;
  std::optional<std::array<float, 4>> glidelockQuat_;
  cv::Mat glidelockMap_;
  // Lens bands of the static fisheye-to-sphere map, built once by InitCommon.
  cv::Mat sphereMap_;
  int glidelockMapWidth_ = 0, glidelockMapHeight_ = 0;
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
  // Asynchronous mode.
  int64_t frameCounter_ = 0;
  std::shared_ptr<awl::DispatchQueue2> queue_;
  struct PendingInput {
    std::mutex mutex;
    std::condition_variable condition;
    std::shared_ptr<StitchInput> input;
    bool pending = false;
  } pendingInput_;
  struct ReadyResult {
    std::mutex mutex;
    std::condition_variable condition;
    std::shared_ptr<AsyncResult> result;
    bool ready = false;
  } readyResult_;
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

 private:
  void TraceStep(const char* text, const std::optional<Clock::time_point>& timer) const;
  void AsyncWorkerTask();
  void PublishResult(std::shared_ptr<AsyncResult> result);
  bool ProcessAsync(StitchInput& input, bool twoTextures, cv::Mat& leftUv, cv::Mat& rightUv, cv::Mat& alpha);
};

}  // namespace olmrender
