// The render stage of an export: per unit it uploads the decoded frames,
// lets the clip's render model draw them into an offscreen target, reads
// the picture back into a new frame and hands it to its filter. A clip whose
// type needs stitching maps has them made ahead of rendering on two worker
// queues, "Stitch2Queue" and "Fusion2Queue", and attached to each unit's
// frame. All GL work runs on the filter's render thread, which the first
// ClipStart binds; PrepareUnit runs on the filter's queue.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <opencv2/core.hpp>

#include "Algo/FusionInfo.h"
#include "Algo/StitchInfo.h"
#include "Engine/Render/OffscreenEnv.h"
#include "Media/RenderExport/Audio/audio_post_process.h"
#include "Media/RenderExport/exporter_notifier.h"
#include "Media/RenderExport/ferror.h"
#include "Media/RenderExport/render_exporter_base.h"
#include "Render/DyrRender/RenderExport2/export_frame_pool.h"
#include "Render/DyrRender/RenderExport2/renderexport2_offscreen_render.h"
#include "Render/DyrRender/RenderExport2/stitch_result_store.h"
#include "Render/DyrRender/iexport_render.h"
#include "Source/sequence_source.h"
#include "awl/dispatch_queue.h"

namespace olmrender {
class DynamicStitcher;
class FrameTextureData;
class MediaTextureGroup;
class RenderModelType;
class Stabilizer;
class StitchFusion;
}  // namespace olmrender

namespace wek {
namespace frender {

class RenderExporter2Render : public IExportRender {
 public:
  using SpatialAudioCallback = std::function<void(double mediaTimeMs, std::shared_ptr<AudioSpatialInfo>& info)>;

  // One per unit with a frame; no value after a failed stitch.
  struct StitchResult {
    std::optional<olmrender::StitchInfo> value;
  };
  struct FusionResult {
    std::optional<olmrender::FusionInfo> value;
  };
  // Once per clip; no map when the stitcher gave none.
  struct ColorAdjustResult {
    std::shared_ptr<olmrender::ImageCPUData> map;
  };
  // The fisheye alpha map of the optimised stitch, once per clip.
  struct OptStitchResult {
    std::shared_ptr<olmrender::ImageCPUData> map;
  };

  RenderExporter2Render(int renderWidth, int renderHeight, int targetFrameInsertW, int targetFrameInsertH, int fmt,
                        int cutsceneFmt, int asyncRenderCount, int asyncCutsceneRenderCount);
  ~RenderExporter2Render() override;
  RenderExporter2Render(const RenderExporter2Render&) = delete;
  RenderExporter2Render& operator=(const RenderExporter2Render&) = delete;

  void SetClearColor(const std::array<float, 4>& rgba) { clearColor_ = rgba; }
  // A frame the clip's model leaves unchanged goes on as decoded (4:2:0) in
  // place of a converted copy in the render format, for a road whose later
  // stages take any format (no transitions, which cache the render format).
  void SetKeepUnchangedFormat(bool keep) { keepUnchangedFormat_ = keep; }
  void SetRenderNotifier(std::shared_ptr<RenderNotifier> notifier) { renderNotifier_ = std::move(notifier); }

  FErrorPtr Start();
  // Render thread. The clip's model becomes the root model; the first call
  // makes the GL environment. A type that needs stitching maps gets its
  // stitcher (and its fusion) set up on the worker queues. No model is an
  // error kept for every later render call.
  FErrorPtr ClipStart(int clipIndex);
  // Filter thread: waits for the clip's ClipStart, then starts the unit's
  // stitch (blocking while two stitches are pending).
  FErrorPtr PrepareUnit(const RenderInputPtr& unit);
  // Render thread: one output through outputCallback_, none for a motion
  // blur sub-frame that is not the target.
  FErrorPtr Render(const RenderInputPtr& unit);
  FErrorPtr ClipEnd(int clipIndex);
  // Render thread, after a ClipStart. A transition is drawn by the
  // composite model the notifier gives for the two clips, on a target and
  // a texture source of its own; no model is an error kept for later calls.
  FErrorPtr CutsceneStart(int prevClipIndex, int nextClipIndex, double cutStartMs, double cutEndMs);
  // A unit with the previous clip's frame as its cut-scene sample: one
  // output of the render size through outputCallback_.
  FErrorPtr RenderCutscene(const RenderInputPtr& unit);
  FErrorPtr CutsceneEnd(int prevClipIndex, int nextClipIndex);
  // Render thread: waits for the worker queues, releases them, the GL
  // objects and the environment.
  FErrorPtr End();

  FErrorPtr GetLastError() const;
  void SetDebug(bool debug) { debug_ = debug; }
  bool GetDebug() const { return debug_; }

  SpatialAudioCallback spatialAudioCallback_;

  static const char* const kRenderDomain;  // "com.kelvorn.dyrmediaandroid.RenderExporter2Render"

 private:
  // Keeps the first error and returns it.
  FErrorPtr Fail(FErrorPtr error);
  FErrorPtr queueSampleGroup(const std::shared_ptr<olmrender::SequenceSource>& source,
                             const std::vector<cvn::MediaSamplePtr>& samples,
                             const std::vector<cvn::MediaSamplePtr>& cutsceneSamples);
  static bool NeedsStitch(const olmrender::RenderModelType& type);
  void QueueClipTasks(const olmrender::RenderModelType& type, const std::shared_ptr<olmrender::Stabilizer>& stabilizer);
  void SetUpStitcher(const olmrender::RenderModelType& type, const std::shared_ptr<olmrender::Stabilizer>& stabilizer);
  void StartAsyncStitch(const RenderInputPtr& unit, bool colorAdjust, bool optStitch);
  void StitchTask(const RenderInputPtr& unit, bool colorAdjust, bool optStitch);
  void FusionTask(const std::shared_ptr<olmrender::FrameTextureData>& frame, const cv::Mat& left,
                  const cv::Mat& right, const std::shared_ptr<FusionResult>& result);
  void SetStitchResult(std::shared_ptr<StitchResult> res);
  void SetFusionResult(std::shared_ptr<FusionResult> res);
  void SetColorAdjustResult(std::shared_ptr<ColorAdjustResult> res);
  void SetOptStitchResult(std::shared_ptr<OptStitchResult> res);
  std::shared_ptr<StitchResult> GetStitchResult();
  std::shared_ptr<FusionResult> GetFusionResult();
  std::shared_ptr<ColorAdjustResult> GetColorAdjustResult();
  std::shared_ptr<OptStitchResult> GetOptStitchResult();
  void CheckStitchEmpty(const char* tag);
  // Render thread: the unit's maps onto the group's first frame.
  void AttachStitchData(const RenderInput& unit, const olmrender::MediaTextureGroup& group);
  void ReportSpatialAudio(const RenderInput& unit);
  cvn::MediaSamplePtr NewOutputSample(int width, int height) const;
  cvn::MediaSamplePtr NewOutputSample(int width, int height, int format) const;
  // Uploads a transition unit's two frames (as RGBA) for the transition
  // model, after the Lottie merge filter took its values.
  FErrorPtr UpdateCutsceneMediaUnit(const RenderInput& unit, const std::shared_ptr<LottieUpdateInfo>& info);
  void EndCutscene();
  // A composite root model takes the application's main and inset
  // rectangles for the frame.
  void LayoutCompositeRoot(const cvn::MediaSampleMeta& meta);
  // The GL environment, the render target and the frame source, on the
  // render thread; an error for a target the GL cannot make.
  FErrorPtr CreateRenderObjects();

  const int renderWidth_;
  const int renderHeight_;
  const int targetFrameInsertW_;
  const int targetFrameInsertH_;
  std::shared_ptr<Kestrel::OffscreenEnv> env_;
  std::shared_ptr<RenderExport2OffscreenRender> offscreenRender_;
  std::shared_ptr<olmrender::SequenceSource> sequenceSource_;
  std::shared_ptr<RenderExport2OffscreenRender> cutsceneOffscreenRender_;
  std::shared_ptr<olmrender::SequenceSource> cutsceneSequenceSource_;
  double cutStartMs_ = -1.0;
  double cutEndMs_ = -1.0;
  std::optional<std::array<float, 4>> clearColor_;
  std::thread::id renderThreadId_;
  const int fmt_;
  mutable ExportFramePool framePool_;
  const int cutsceneFmt_;
  std::shared_ptr<awl::DispatchQueue> dynamicSitichQueue_;
  std::shared_ptr<awl::DispatchQueue> imageFusionQueue_;
  // Owned by the queues' threads: the stitcher by "Stitch2Queue", the fusion
  // by "Fusion2Queue", as are the colour-adjust and optimised-stitch settings.
  std::shared_ptr<olmrender::DynamicStitcher> dynamicStitcher_;
  std::shared_ptr<olmrender::StitchFusion> stitchFusion_;
  const int maxPendingTasks_ = 2;
  std::atomic<bool> hasStitch_{false};
  std::atomic<bool> hasFusion_{false};
  std::atomic<bool> hasColorAdjust_{false};
  std::atomic<bool> hasOptimizeStitch_{false};
  std::mutex clipMutex_;
  std::condition_variable clipCondition_;
  std::atomic<bool> clipStart_{false};
  StitchResultList<StitchResult> stitchResList_;
  StitchResultList<FusionResult> fusionResList_;
  StitchResultSlot<ColorAdjustResult> colorAdjustRes_;
  std::shared_ptr<ColorAdjustResult> lastColorAdjustRes_;
  StitchResultSlot<OptStitchResult> optStitchRes_;
  std::shared_ptr<OptStitchResult> lastOptStitchRes_;
  bool colorAdjustDone_ = false;
  bool optStitchDone_ = false;
  int colorAdjustMapWidth_ = 200;
  int colorAdjustMapHeight_ = 100;
  int optStitchMapWidth_ = 800;
  int optStitchMapHeight_ = 800;
  float occlusionRate_ = 0.0f;
  mutable std::mutex errorMutex_;  // lastError_ is read on the filter thread too
  FErrorPtr lastError_;
  bool debug_ = false;
  bool keepUnchangedFormat_ = false;
  int clipRoadLogged_ = -1;  // the clip whose way through the stage was logged
  const int asyncRenderCount_;
  const int asyncCutsceneRenderCount_;
  std::shared_ptr<RenderNotifier> renderNotifier_;
};

}  // namespace frender
}  // namespace wek
