// The asynchronous mode of the stitcher: Process hands each frame's input to
// the worker queue "DynamicStitcher" and takes the newest result the worker
// has published, which may belong to an earlier frame. The worker always
// stitches the newest input; inputs that arrive while it is busy replace
// each other. With the glidelock warp the worker publishes the blender's
// seam flows, and Process composes them with the warp map of its own frame.
#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/frame.h>
}

#include "Algo/FrameCudaContext.h"
#include "Algo/StitchMaps.h"
#include "Algo/StitcherImpl.h"
#include "lens_offset/wrap_sampling.h"
#include "Gfx/Gfx.h"
#include "SeamlessBlender/async_map_updater.h"
#include "SeamlessBlender/seamless_blender.h"
#include "awl/dispatch_queue2.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

double MsSince(StitcherImpl::Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(StitcherImpl::Clock::now() - start).count() / 1000.0;
}

}  // namespace

void StitcherImpl::SendAsyncTask(std::shared_ptr<StitchInput> input) {
  {
    std::lock_guard<std::mutex> lock(pendingInput_.mutex);
    pendingInput_.input = std::move(input);
    pendingInput_.pending = true;
  }
  pendingInput_.condition.notify_one();
  // A full queue drops its oldest waiting task: that one would only have
  // found this newest input, which the new task takes.
  queue_->Dispatch([this] { AsyncWorkerTask(); });
}

std::shared_ptr<StitcherImpl::AsyncResult> StitcherImpl::WaitForResult() {
  std::unique_lock<std::mutex> lock(readyResult_.mutex);
  readyResult_.condition.wait(lock, [this] { return readyResult_.ready; });
  return readyResult_.result;
}

void StitcherImpl::PublishResult(std::shared_ptr<AsyncResult> result) {
  {
    std::lock_guard<std::mutex> lock(readyResult_.mutex);
    readyResult_.result = std::move(result);
    readyResult_.ready = true;
  }
  readyResult_.condition.notify_one();
}

void StitcherImpl::AsyncWorkerTask() {
  std::shared_ptr<StitchInput> input;
  {
    std::lock_guard<std::mutex> lock(pendingInput_.mutex);
    if (!pendingInput_.pending) return;  // an earlier task took it
    input = std::move(pendingInput_.input);
    pendingInput_.pending = false;
  }
  const ScopedCudaContext cudaScope(input->samples.empty() ? nullptr : GetCudaContextOfFrame(input->samples.front()));
  bool published;
  {
    std::lock_guard<std::mutex> lock(readyResult_.mutex);
    published = readyResult_.ready;
  }
  const bool twoTextures = input->samples.size() >= 2;
  // The first result comes from the warp (or the static) map before any
  // stitch, so that the first Process waits only for the blender's set-up.
  if (!published) {
    std::lock_guard<std::mutex> blenderLock(blenderMutex_);
    const cv::Mat base = input->glidelockMap.empty() ? sphereMap_ : input->glidelockMap;
    auto first = std::make_shared<AsyncResult>();
    first->success = SureInitBlender(*input);
    if (first->success && !base.empty() &&
        ApplyGlidelockToMaps(base, first->leftUvMap, first->rightUvMap, first->alphaMap)) {
      PublishResult(first);
    }
  }
  // The frames the stitch reads come from the renderer's committed work. The
  // render thread takes the blender lock for its fisheye maps before it
  // commits, so the wait must not hold that lock.
  if (gfx_ && !gfx_->WaitCommitFrame(1000)) LLOG(WARNING) << "wait gfx idle timeout";
  std::lock_guard<std::mutex> blenderLock(blenderMutex_);
  auto result = std::make_shared<AsyncResult>();
  if (!input->glidelockMap.empty()) {
    cv::Mat leftFlow, rightFlow, alpha;
    cv::cuda::GpuMat leftFlowGpu, rightFlowGpu;
    result->success = BlenderToFlow(*input, leftFlow, rightFlow, leftFlowGpu, rightFlowGpu, alpha);
    if (result->success) {
      result->mapUpdater = mapUpdater_;
      result->useCuda = blenderType_ == NV12_CUDA;
      if (result->useCuda) {
        result->leftFlowMapGpu = leftFlowGpu.clone();
        result->rightFlowMapGpu = rightFlowGpu.clone();
      } else {
        result->leftFlowMap = leftFlow.clone();
        result->rightFlowMap = rightFlow.clone();
      }
      result->alphaMap = alpha;
    }
  } else {
    cv::Mat left, right, alpha;
    if (SureInitBlender(*input)) {
      const auto start = Clock::now();
      if (performanceTrace_) LLOG(INFO) << "[glidelock&stitch] performance trace ==>";
      // Maps that could not be read back fail the result: a successful one
      // without uv maps would be taken for a flow result by Process.
      result->success = SetFrameToBlender(*input, start) &&
                        GetMapFromBlender(twoTextures, &left, &right, &alpha, start);
      if (performanceTrace_) {
        LLOG(INFO) << "[glidelock&stitch] performance trace end ==<< total: "
                   << static_cast<int64_t>(MsSince(start));
      }
    }
    result->leftUvMap = left.clone();
    result->rightUvMap = right.clone();
    result->alphaMap = alpha;
  }
  PublishResult(result);
}

bool StitcherImpl::ProcessAsync(StitchInput& input, bool twoTextures, cv::Mat& leftUv, cv::Mat& rightUv,
                                cv::Mat& alpha) {
  const std::shared_ptr<AVFrame> frame = input.samples.front()->GetFrame();
  SureInitGlidelock(frame->width, frame->height, twoTextures);
  const auto start = Clock::now();
  if (glidelock_) {
    glidelockQuat_ = CalGlidelockMap(input.timing, glidelockMap_, start);
    input.glidelockMap = glidelockMap_.clone();
  }
  bool send = true;
  if (updateInterval_ >= 1) {
    send = frameCounter_ % updateInterval_ == 0;
    ++frameCounter_;
  }
  if (send) SendAsyncTask(std::make_shared<StitchInput>(input));
  const std::shared_ptr<AsyncResult> result = WaitForResult();
  if (!result || !result->success) return false;
  alpha = result->alphaMap;
  if (result->leftUvMap.empty()) {
    if (!result->leftFlowMapGpu.empty()) {
      return GlidelockApplyToMapUpdaterAndGetMap(result->mapUpdater, result->useCuda, twoTextures,
                                                 result->leftFlowMapGpu, result->rightFlowMapGpu, leftUv, rightUv);
    }
    return GlidelockApplyToMapUpdaterAndGetMap(result->mapUpdater, result->useCuda, twoTextures,
                                               result->leftFlowMap, result->rightFlowMap, leftUv, rightUv);
  }
  leftUv = result->leftUvMap;
  rightUv = result->rightUvMap;
  return true;
}

bool StitcherImpl::BlenderToFlow(const StitchInput& input, cv::Mat& leftFlow, cv::Mat& rightFlow,
                                 cv::cuda::GpuMat& leftFlowGpu, cv::cuda::GpuMat& rightFlowGpu, cv::Mat& alpha) {
  CHECK(!input.glidelockMap.empty());
  if (!SureInitBlender(input)) return false;
  const auto start = Clock::now();
  if (performanceTrace_) LLOG(INFO) << "[stitch] performance trace ==>";
  // The input carries its warp map: the worker never reads the caller's.
  if (!SetGlidelockMapToBlender(input.glidelockMap, start)) return false;
  if (!SetFrameToBlender(input, start)) return false;
  if (blenderType_ == NV12_CUDA) {
    blender_->getFlow(leftFlowGpu, rightFlowGpu);
  } else {
    blender_->getFlow(leftFlow, rightFlow);
  }
  if (!GetMapFromBlender(input.samples.size() >= 2, nullptr, nullptr, &alpha, start)) return false;
  if (performanceTrace_) LLOG(INFO) << "[stitch] performance trace end ==<< total: " << MsSince(start);
  return true;
}

bool StitcherImpl::GlidelockApplyToMapUpdaterAndGetMap(
    const std::shared_ptr<cvn::stitcher::AsyncMapUpdater>& mapUpdater, bool useCuda, bool twoTextures,
    cv::InputArray leftFlow, cv::InputArray rightFlow, cv::Mat& leftUv, cv::Mat& rightUv) {
  CHECK(glidelock_ != nullptr);
  if (!mapUpdater) return false;
  mapUpdater->SetSeamFlows(leftFlow, rightFlow);
  cv::Mat map = glidelockMap_.clone();
  if (!twoTextures) cvn::MergeLensMaps(map);
  leftUv = map(cv::Rect(0, 0, mapWidth_, mapHeight_));
  rightUv = map(cv::Rect(0, mapHeight_, mapWidth_, mapHeight_));
  if (useCuda) {
    cv::cuda::GpuMat left, right;
    try {
      left.upload(leftUv);
      right.upload(rightUv);
    } catch (const cv::Exception& e) {
      LLOG(VERBOSE) << "AsyncMapUpdater update map using last flow fail, because" << e.what();
      return false;
    }
    mapUpdater->GetMaps(left, right);
    try {
      left.download(leftUv);
      right.download(rightUv);
    } catch (const cv::Exception& e) {
      LLOG(VERBOSE) << "AsyncMapUpdater update map using last flow fail, because" << e.what();
      return false;
    }
  } else {
    mapUpdater->GetMaps(leftUv, rightUv);
  }
  if (twoTextures) {
    leftUv = ConvertTo2FisheyeMergedMap(leftUv, true);
    rightUv = ConvertTo2FisheyeMergedMap(rightUv, false);
  }
  return true;
}

}  // namespace olmrender
