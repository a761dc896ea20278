/*
 * Queues groups of decoded frames from producers, loads them into GL textures for the render
 * thread and reuses textures once they are drawn. AddFrame queues a group, PrepareAndCheckUpdate
 * loads the front one or drops it, and Update makes it current and retires the previous textures
 * to recycleList_. Gc marks those whose drawing is done, and LoadSampleGroup takes marked ones
 * back. Init has to run before loading, as it supplies the context and the loaders. queueMutex
 * guards the queue and recycleMutex the recycle list; the two are not held together.
 */
#include "Media/GL/TraceableGLVideoTexture.h"

#include <cmath>
#include <ios>

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Core/Assertion.h"
#include "Engine/Render/AppContext.h"
#include "Media/TextureFrame.h"
#include "Media/TextureLoader/Nv12TextureLoader.h"
#include "Media/TextureLoader/RgbTextureLoader.h"
#include "Media/TextureLoader/Yuv420pTextureLoader.h"
#include "Util/GPUSyncEvent.h"
#include "llog/llog.h"

#ifdef OLMRENDER_HAS_CUDA_TEXTURE_LOADER
#include "Media/TextureLoader/CudaNV12TextureLoader.h"
#endif

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace olmrender {
namespace {

// Frame formats of the media layer's hardware buffers; 200 and 202 come from
// an image reader and need a draw wait before their buffer is handed back.
constexpr int kHardwareBufferFormat = 200;
constexpr int kHardwareBufferFormat2 = 201;
constexpr int kImageReaderFormat = 202;

// Limit for each GLVideoTexture; past it, invalid frames are still dropped but no longer logged as
// warnings here.
constexpr int kMaxWarnings = 50;
constexpr int kDrawWaitPoolMs = 300;
// Upper bound for one blocking wait in Gc, which PrepareAndCheckUpdate runs; the longer wait above
// is spent on a pool thread.
constexpr int kDrawWaitTrimMs = 200;
// One hour.
constexpr int kUploaderIdleWaitMs = 3600000;

bool IsHardwareBufferFormat(int format) {
  return format == AV_PIX_FMT_MEDIACODEC || format == kHardwareBufferFormat || format == kHardwareBufferFormat2 ||
         format == kImageReaderFormat;
}

// One such sample is enough to count the whole group; null samples and samples without a frame are
// passed over.
bool HoldsHardwareBuffer(const std::vector<std::shared_ptr<cvn::MediaSample>>& samples) {
  for (const auto& sample : samples) {
    if (sample && sample->GetFrame() && IsHardwareBufferFormat(sample->GetFrame()->format)) return true;
  }
  return false;
}

bool HoldsHardwareBuffer(const cvn::VideoSampleGroup& group) {
  return HoldsHardwareBuffer(group.GetSamples()) || HoldsHardwareBuffer(group.GetCutsceneSamples());
}

// Main samples first, then cutscene samples. Textures are stored in this same order, so index i
// means the same picture in both lists.
std::vector<std::shared_ptr<cvn::MediaSample>> AllSamples(const cvn::VideoSampleGroup& group) {
  std::vector<std::shared_ptr<cvn::MediaSample>> samples = group.GetSamples();
  const auto cutscene = group.GetCutsceneSamples();
  samples.insert(samples.end(), cutscene.begin(), cutscene.end());
  return samples;
}

// Pairs compared in order, stopping at the first that differs.
bool AllSame(const std::vector<std::shared_ptr<cvn::MediaSample>>& a,
             const std::vector<std::shared_ptr<cvn::MediaSample>>& b) {
  // Both lists must have the same length, since b is indexed by a's size; the caller compares the
  // sizes first.
  for (size_t i = 0; i < a.size(); ++i) {
    if (!IsSameSample(a[i], b[i])) return false;
  }
  return true;
}

// Format 201 is left out: it counts as a hardware buffer above but gets no draw wait on the pool.
bool IsImageReaderFrame(const std::shared_ptr<AVFrame>& frame) {
  return frame && (frame->format == kHardwareBufferFormat || frame->format == kImageReaderFormat);
}

}  // namespace

// Decides whether a's picture is the one already loaded for b, so that its texture can be shared.
// Missing samples or frames never match, nor does an a of format 200.
bool IsSameSample(const std::shared_ptr<cvn::MediaSample>& a, const std::shared_ptr<cvn::MediaSample>& b) {
  if (!a || !b) return false;
  const std::shared_ptr<AVFrame> fa = a->GetFrame();
  const std::shared_ptr<AVFrame> fb = b->GetFrame();
  if (!fa || !fb) return false;
  if (fa->format == kHardwareBufferFormat) return false;
  const cvn::MediaSampleMeta& ma = *a->GetMeta();
  const cvn::MediaSampleMeta& mb = *b->GetMeta();
  // The source position: clip, identity and the first carried index.
  if (ma.auxInt2 == -1 || ma.clipIndex == -1) return false;
  // The -1 test above looks at a alone, which suffices because b has to carry the same values
  // here. Times 0.0009 ms apart still match, times 0.002 ms apart don't.
  if (ma.clipIndex != mb.clipIndex || ma.auxIndex != mb.auxIndex || ma.auxInt0 != mb.auxInt0 ||
      ma.auxInt2 != mb.auxInt2 || std::fabs(ma.srcTimeMs - mb.srcTimeMs) >= 0.001)
    return false;
  // Same position but another size or format: the old texture can't serve, so the frame is
  // reported as different and loaded anew.
  if (fa->format == fb->format && fa->width == fb->width && fa->height == fb->height) return true;
  LLOG(WARNING) << std::fixed << "a repeat frame has differnet format or size, frame " << ma.auxInt2 << ", "
                << ma.clipIndex << ", " << ma.srcTimeMs << "(size: " << fa->width << "x" << fa->height
                << ", format: %d" << fa->format << "vs size: " << fb->width << "x" << fb->height << ", format: %d"
                << fb->format << ")";
  return false;
}

GLVideoTexture::GLVideoTexture(int64_t capacity)
    : capacity(capacity),
      pool(std::make_unique<ThreadPool>(4, "GLVideoTexture")),
      uploader(std::make_unique<awl::TaskLoom>(1, "SamplerUploader")) {
  uploader->idleWaitMs_ = kUploaderIdleWaitMs;
}

// The order matters. Stop releases blocked producers; destroying the pool finishes its draw waits,
// which look up their entries in recycleList_, so the list is cleared only afterwards. Frames
// carry a raw pointer to their loader, so the loaders go last.
GLVideoTexture::~GLVideoTexture() {
  Stop();
  uploader->Finish();
  uploader.reset();
  pool.reset();
  recycleList_.clear();
  current.reset();
  queue_.clear();
  loaders.clear();
}

Kestrel::Gfx* GLVideoTexture::gfx() const {
  o_assert(this->appContext);
  return appContext->gfx();
}

// The order of the loaders is their priority, as LoadSampleGroup tries them from the front.
// Clearing first keeps a second call from adding duplicates.
void GLVideoTexture::Init(Kestrel::AppContext* context) {
  appContext = context;
  loaders.clear();
#ifdef OLMRENDER_HAS_CUDA_TEXTURE_LOADER
  loaders.push_back(std::make_shared<CudaNV12TextureLoader>(context, false));
#endif
  loaders.push_back(std::make_shared<Nv12TextureLoader>(context, false));
  for (int layout = 0; layout < 3; ++layout)
    loaders.push_back(std::make_shared<Yuv420pTextureLoader>(context, false, layout));
  loaders.push_back(std::make_shared<RgbTextureLoader>(context, false));
}

// With a full queue, FIFO makes AddFrame block, while MAILBOX makes it replace a waiting group or
// drop the new one.
void GLVideoTexture::SetQueueMode(int mode) {
  LLOG(INFO) << "set queue mode: " << (mode == FIFO ? "FIFO" : "MAILBOX");
  queueMode = mode;
}

void GLVideoTexture::SetQueueCapacity(int value) {
  LLOG(INFO) << "set queue capacity: " << value;
  // The current group takes up one place, so a capacity of 1 would leave no room for the next
  // group once something is shown.
  if (value > 1) capacity = value;
}

void GLVideoTexture::SetEnableStageFrame(bool enable) {
  LLOG(INFO) << "set enableStageFrame : " << (enable ? "true" : "false");
  enableStageFrame = enable;
}

void GLVideoTexture::AddSampleGroup(const std::shared_ptr<cvn::VideoSampleGroup>& sampleGroup) {
  if (!sampleGroup) return;
  AddFrame(std::make_shared<MediaTextureGroup>(sampleGroup));
}

// May block in FIFO mode until Update or a dropped group frees a place, or Stop is called. A null
// or empty group is ignored, and after Stop the group is discarded.
void GLVideoTexture::AddFrame(const std::shared_ptr<MediaTextureGroup>& mediaGroup) {
  if (!mediaGroup) return;
  const std::shared_ptr<cvn::VideoSampleGroup>& sample = mediaGroup->GetSampleGroup();
  CHECK(sample != nullptr);
  if (sample->GetSamples().empty()) return;
  std::shared_ptr<SampleFuture> future = enableStageFrame ? std::make_shared<SampleFuture>() : nullptr;

  std::unique_lock<std::mutex> lock(queueMutex);
  if (stopped) return;
  if (queueMode == MAILBOX) {
    int limit = static_cast<int>(capacity);
    // A capacity of 2 holds only if the new group and each queued one contain a hardware buffer;
    // otherwise a third place is allowed.
    if (limit == 2) {
      bool allHardware = HoldsHardwareBuffer(*sample);
      for (const QueueEntry& entry : queue_) {
        if (!allHardware) break;
        allHardware = HoldsHardwareBuffer(*std::get<0>(entry)->GetSampleGroup());
      }
      if (!allHardware) limit = 3;
    }
    // The shown group counts as well: with a limit of 3, one current and two queued groups are
    // already full.
    const int64_t inFlight = static_cast<int64_t>(queue_.size()) + (hasCurrent ? 1 : 0);
    if (inFlight >= limit) {
      if (queue_.empty()) return;
      auto candidate = queue_.begin();
      // Only the front entry can be loading or loaded, and it must stay because the render thread
      // relies on it. The oldest entry still waiting gives way; if there is none, the new group is
      // dropped.
      if (std::get<2>(*candidate) != QUEUED && queue_.size() > 1) ++candidate;
      if (std::get<2>(*candidate) != QUEUED) return;
      if (std::get<1>(*candidate)) std::get<1>(*candidate)->Cancel();
      queue_.erase(candidate);
    }
    queue_.emplace_back(mediaGroup, std::move(future), QUEUED);
    queueCondition.notify_all();
    return;
  }
  // The condition is tested again after each wake-up, since another producer may have taken the
  // place or the wake-up may be spurious.
  for (;;) {
    if (static_cast<int64_t>(queue_.size()) + (hasCurrent ? 1 : 0) < capacity) {
      if (!stopped) {
        queue_.emplace_back(mediaGroup, std::move(future), QUEUED);
        queueCondition.notify_all();
      }
      return;
    }
    if (stopped) return;
    queueCondition.wait(lock);
  }
}

// Works until the front group is loaded or the queue is empty, and returns true when Update may be
// called. A group that fails is dropped and the next one tried, so errorCode can hold an earlier
// failure although the result is true.
bool GLVideoTexture::PrepareAndCheckUpdate(int* errorCode) {
  std::unique_lock<std::mutex> lock(queueMutex);
  if (errorCode) *errorCode = 0;
  while (!queue_.empty() && std::get<2>(queue_.front()) == QUEUED) {
    const std::shared_ptr<MediaTextureGroup> mediaGroup = std::get<0>(queue_.front());
    const std::shared_ptr<SampleFuture> future = std::move(std::get<1>(queue_.front()));
    // The mark keeps AddFrame from evicting this entry while the lock is released for waiting and
    // loading, and producers can go on queueing meanwhile.
    std::get<2>(queue_.front()) = LOADING;
    lock.unlock();

    if (future) future->Wait();
    const std::shared_ptr<cvn::VideoSampleGroup> input = mediaGroup->GetSampleGroup();
    CHECK(nullptr != input);

    bool repeat = false;
    if (current) {
      const std::shared_ptr<cvn::VideoSampleGroup>& shown = current->GetSampleGroup();
      const auto samples = input->GetSamples();
      const auto shownSamples = shown->GetSamples();
      const auto cutscene = input->GetCutsceneSamples();
      const auto shownCutscene = shown->GetCutsceneSamples();
      // Equal counts are required before AllSame may pair the samples by index.
      if (samples.size() == shownSamples.size() && cutscene.size() == shownCutscene.size()) {
        const bool mainSame = AllSame(samples, shownSamples);
        const bool cutsceneSame = AllSame(cutscene, shownCutscene);
        repeat = mainSame && cutsceneSame;
      }
    }

    if (repeat) {
      const std::vector<std::shared_ptr<MediaTexture>> textures = current->GetMediaTextures();
      lock.lock();
      CHECK(!queue_.empty());
      CHECK(std::get<0>(queue_.front()) == mediaGroup);
      if (textures.empty()) {
        LLOG(INFO) << "drop one sample group because loading failed";
        queue_.pop_front();
        queueCondition.notify_all();
        continue;
      }
      mediaGroup->SetTextures(textures);
      const auto newSamples = AllSamples(*input);
      const auto oldSamples = AllSamples(*current->GetSampleGroup());
      for (size_t i = 0; i < newSamples.size(); ++i) {
        // The staged frame moves along with the shared texture, because Update looks at it later
        // to decide whether retiring the texture needs a draw wait.
        std::shared_ptr<AVFrame> staged = oldSamples[i]->GetGpuFriendlyFrame();
        newSamples[i]->SetGpuFriendlyFrame(std::move(staged));
      }
      // Tells Update that the outgoing textures live on in the new group and must not be recycled.
      reused = true;
      std::get<2>(queue_.front()) = LOADED;
      continue;
    }

    const std::vector<std::shared_ptr<TextureFrame>> frames = LoadSampleGroup(input);
    gfx()->ResetStateCache();
    lock.lock();
    CHECK(!queue_.empty());
    CHECK(std::get<0>(queue_.front()) == mediaGroup);
    // A failed load arrives here as an empty list and gives code 1.
    const int code = CheckCurrTextureFramesNativeValid(frames);
    if (code != 0) {
      LLOG(INFO) << "Drop one sample group because texture frames is invalid. ErrorCode is" << code;
      if (errorCode) *errorCode = code;
      queue_.pop_front();
      queueCondition.notify_all();
      continue;
    }
    std::vector<std::shared_ptr<MediaTexture>> textures;
    textures.reserve(frames.size());
    for (const auto& frame : frames)
      textures.push_back(
          std::make_shared<MediaTexture>(gfx(), frame->GetWidth(), frame->GetHeight(), frame, Kestrel::Id()));
    mediaGroup->SetTextures(textures);
    reused = false;
    std::get<2>(queue_.front()) = LOADED;
  }
  // Gc takes recycleMutex and may block, so producers are not held up by it. A group that arrives
  // meanwhile is still QUEUED and leaves the result false.
  lock.unlock();
  Gc();
  lock.lock();
  return !queue_.empty() && std::get<2>(queue_.front()) == LOADED;
}

// All or nothing: one sample that can't be loaded makes the result empty. Recycled frames are
// matched first, new ones are created for the rest, and uploading starts only when each sample has
// a frame.
std::vector<std::shared_ptr<TextureFrame>> GLVideoTexture::LoadSampleGroup(
    const std::shared_ptr<cvn::VideoSampleGroup>& sampleGroup) {
  const std::vector<std::shared_ptr<cvn::MediaSample>> samples = AllSamples(*sampleGroup);
  for (const auto& sample : samples) {
    // A sample without a decoded frame is one no loader takes (below).
    if (sample && sample->GetFrame()) CHECK_NE(sample->GetFrame()->format, -1);
  }
  std::vector<std::pair<std::shared_ptr<TextureFrame>, TextureLoader*>> pairs(samples.size(),
                                                                               {nullptr, nullptr});
  {
    std::lock_guard<std::mutex> lock(recycleMutex);
    for (size_t i = 0; i < samples.size(); ++i) {
      if (!samples[i] || !samples[i]->GetFrame()) continue;
      for (auto it = recycleList_.begin(); it != recycleList_.end(); ++it) {
        if (!it->drawDone) continue;
        for (const auto& loader : loaders) {
          // A frame goes back only to the loader that created it, even if another one could load
          // the sample.
          if (loader->CanLoad(samples[i]) && it->frame->GetCreatingLoader() == loader.get() &&
              loader->IsCompatible(it->frame, samples[i])) {
            pairs[i] = {it->frame, loader.get()};
            break;
          }
        }
        if (pairs[i].first) {
          // Taking the entry out keeps a second sample of the group from getting the same frame.
          // The erase invalidates the iterator, so the loop is left at once.
          recycleList_.erase(it);
          break;
        }
      }
    }
  }
  for (size_t i = 0; i < samples.size(); ++i) {
    if (pairs[i].first) continue;
    if (samples[i] && samples[i]->GetFrame()) {
      for (const auto& loader : loaders) {
        if (!loader->CanLoad(samples[i])) continue;
        std::shared_ptr<TextureFrame> frame = loader->CreateTextureFrame(samples[i]);
        if (!frame) continue;
        frame->SetCreatingLoader(loader.get());
        pairs[i] = {std::move(frame), loader.get()};
        break;
      }
    }
    if (!pairs[i].first) return {};
  }
  std::vector<std::shared_ptr<TextureFrame>> frames;
  frames.reserve(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    if (!pairs[i].second->LoadFrame(samples[i], pairs[i].first)) return {};
    frames.push_back(pairs[i].first);
  }
  return frames;
}

// Returns 0 for usable frames, otherwise the code of the first problem found. Size (4) is tested
// before the planes (3 and 5), and 0 is no valid GL texture name.
int GLVideoTexture::CheckCurrTextureFramesNativeValid(const std::vector<std::shared_ptr<TextureFrame>>& frames) {
  int code = 0;
  const char* warning = nullptr;
  if (frames.empty()) {
    code = 1;
    warning = "Warning: current textureFrames are empty.";
  }
  for (size_t i = 0; code == 0 && i < frames.size(); ++i) {
    const auto& frame = frames[i];
    if (!frame) {
      code = 2;
      warning = "Warning: current texture frame is null.";
    } else if (frame->GetWidth() <= 0 || frame->GetHeight() <= 0) {
      code = 4;
      warning = "Warning: current texture frame's size is zero or negative.";
    } else {
      for (const auto& plane : frame->GetNativeTextures()) {
        if (!plane) {
          code = 3;
          warning = "Warning: current texture frame has null native tex.";
        } else if (plane->GetNativeId() == 0) {
          code = 5;
          warning = "Warning: current texture frame's native ID is zero, which is invalid.";
        }
        if (code != 0) break;
      }
    }
  }
  if (code != 0 && warningCount < kMaxWarnings) {
    LLOG(WARNING) << warning;
    ++warningCount;
  }
  return code;
}

// Call only after PrepareAndCheckUpdate has returned true; the CHECK fails if the front group
// isn't loaded.
std::shared_ptr<MediaTextureGroup> GLVideoTexture::Update() {
  std::shared_ptr<MediaTextureGroup> result;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    CHECK(!queue_.empty() && std::get<2>(queue_.front()) == FrameLoadingState::LOADED);
    result = std::get<0>(queue_.front());
    queue_.pop_front();
    // Counted before the producers wake, so the capacity holds from the first group on.
    hasCurrent = true;
    queueCondition.notify_all();
  }
  // After a repeat the old textures are the new group's too, and recycling them would let the next
  // load overwrite the picture on show.
  if (current && !reused) {
    const auto samples = AllSamples(*current->GetSampleGroup());
    const auto textures = current->GetMediaTextures();
    CHECK_EQ(samples.size(), textures.size());
    for (size_t i = 0; i < samples.size(); ++i) {
      const std::shared_ptr<TextureFrame> frame = textures[i]->GetFrameHolder();
      const bool waitingDraw = IsImageReaderFrame(samples[i]->GetGpuFriendlyFrame());
      {
        std::lock_guard<std::mutex> lock(recycleMutex);
        // The entry has to be listed before the task is queued, since the task searches for it. It
        // also keeps the frame alive for the task's weak pointer, as Gc skips entries with
        // waitingDraw set.
        recycleList_.push_back(GcEntry{frame, false, waitingDraw});
      }
      if (waitingDraw) {
        const std::shared_ptr<cvn::MediaSample> sample = samples[i];
        const std::weak_ptr<TextureFrame> weakFrame = frame;
        pool->enqueue([this, sample, weakFrame] { WaitDrawTask(sample, weakFrame); });
      }
    }
  }
  current = result;
  return result;
}

// Runs on a pool thread and holds the sample until the draw was submitted or the wait timed out.
// Either way the entry is then released to Gc, which checks completion itself.
void GLVideoTexture::WaitDrawTask(const std::shared_ptr<cvn::MediaSample>& sample,
                                  const std::weak_ptr<TextureFrame>& weakFrame) {
  std::shared_ptr<TextureFrame> texture = weakFrame.lock();
  CHECK(texture != nullptr);
  if (!texture->GetSyncEvent()->WaitSubmitedDraw(kDrawWaitPoolMs))
    LLOG(ERROR) << "wait texture drawing complete failed";
  CHECK(sample->GetGpuFriendlyFrame() != nullptr);
  const TextureFrame* address = texture.get();
  // The render thread must drop a frame's last reference: this one goes first.
  texture.reset();
  std::lock_guard<std::mutex> lock(recycleMutex);
  bool found = false;
  for (GcEntry& entry : recycleList_) {
    if (entry.frame.get() == address) {
      entry.waitingDraw = false;
      found = true;
    }
  }
  CHECK(found) << "texture: " << static_cast<const void*>(address);
}

// First polls without blocking and frees finished frames above the limit, which is 6 for a
// capacity of 3. If that isn't enough, the oldest are waited for and removed even when the wait
// fails. Entries still waiting on the pool stay, so the list may remain above the limit.
void GLVideoTexture::Gc() {
  std::lock_guard<std::mutex> lock(recycleMutex);
  const size_t limit = static_cast<size_t>(2 * capacity);
  for (auto it = recycleList_.begin(); it != recycleList_.end();) {
    if (!it->waitingDraw && !it->drawDone && it->frame->WaitDrawComplete(0)) it->drawDone = true;
    if (it->drawDone && recycleList_.size() > limit) {
      it = recycleList_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = recycleList_.begin(); it != recycleList_.end() && recycleList_.size() > limit;) {
    if (it->waitingDraw) {
      ++it;
      continue;
    }
    if (!it->frame->WaitDrawComplete(kDrawWaitTrimMs)) LLOG(ERROR) << "wait texture draw command complete failed";
    it = recycleList_.erase(it);
  }
}

// The flag changes under the lock, so a producer about to wait can't miss the wake-up. Queued
// groups stay where they are.
void GLVideoTexture::Stop() {
  std::lock_guard<std::mutex> lock(queueMutex);
  stopped = true;
  queueCondition.notify_all();
}

// Drops the textures and loaders ahead of destruction. The pool goes before recycleList_ because
// its tasks need their entries there, and AddFrame discards groups from now on, as nothing resets
// stopped.
void GLVideoTexture::Release() {
  Stop();
  pool.reset();
  {
    // A producer woken by Stop may still be reading the queue.
    std::lock_guard<std::mutex> lock(queueMutex);
    queue_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(recycleMutex);
    recycleList_.clear();
  }
  current.reset();
  loaders.clear();
}

}  // namespace olmrender
