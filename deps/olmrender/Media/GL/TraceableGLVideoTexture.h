// Between the decoders and the renderer: a bounded queue of decoded sample
// groups that the render thread loads into texture frames one at a time,
// reusing the textures on screen for repeated frames and recycling the
// frames of groups that left the screen once their draws are complete.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "Media/GL/SampleFuture.h"
#include "Media/GL/ThreadPool.h"
#include "editor2/MediaSample.h"
#include "taskloom/task_loom.h"

namespace Kestrel {
class AppContext;
class Gfx;
}  // namespace Kestrel

namespace olmrender {

class MediaTextureGroup;
class TextureFrame;
class TextureLoader;

// Whether sample a repeats the decoded frame of sample b.
bool IsSameSample(const std::shared_ptr<cvn::MediaSample>& a, const std::shared_ptr<cvn::MediaSample>& b);

class GLVideoTexture {
 public:
  enum QueueMode : int { MAILBOX = 0, FIFO = 1 };
  enum FrameLoadingState : int { QUEUED = 0, LOADING = 1, LOADED = 2 };

  explicit GLVideoTexture(int64_t capacity);
  // On the render thread: frees the frames and their GL textures.
  ~GLVideoTexture();
  GLVideoTexture(const GLVideoTexture&) = delete;
  GLVideoTexture& operator=(const GLVideoTexture&) = delete;

  // Render thread: keeps the context and creates the texture loaders.
  void Init(Kestrel::AppContext* appContext);

  // Set before producers start.
  void SetQueueMode(int mode);
  // Values of 1 or less are ignored.
  void SetQueueCapacity(int capacity);
  void SetEnableStageFrame(bool enable);
  // The render source's texture switch: kept, nothing here acts on it.
  void SetTextureFlag(bool flag) { textureFlag = flag; }

  // Producers. In FIFO mode they wait while the queue is full.
  void AddSampleGroup(const std::shared_ptr<cvn::VideoSampleGroup>& sampleGroup);
  void AddFrame(const std::shared_ptr<MediaTextureGroup>& mediaGroup);

  // Render thread, once per rendered frame: loads the oldest queued group
  // (dropping groups that cannot be loaded; *errorCode gets the reason) and
  // tells whether a loaded group waits for Update.
  bool PrepareAndCheckUpdate(int* errorCode);
  // Render thread, only after PrepareAndCheckUpdate returned true: the
  // loaded group becomes the one on screen.
  std::shared_ptr<MediaTextureGroup> Update();

  // Any thread: refuses further groups and releases waiting producers.
  void Stop();
  // Render thread.
  void Release();

 private:
  using QueueEntry = std::tuple<std::shared_ptr<MediaTextureGroup>, std::shared_ptr<SampleFuture>, FrameLoadingState>;

  struct GcEntry {
    std::shared_ptr<TextureFrame> frame;
    bool drawDone = false;
    bool waitingDraw = false;
  };

  Kestrel::Gfx* gfx() const;
  std::vector<std::shared_ptr<TextureFrame>> LoadSampleGroup(const std::shared_ptr<cvn::VideoSampleGroup>& sampleGroup);
  int CheckCurrTextureFramesNativeValid(const std::vector<std::shared_ptr<TextureFrame>>& frames);
  void Gc();
  void WaitDrawTask(const std::shared_ptr<cvn::MediaSample>& sample, const std::weak_ptr<TextureFrame>& frame);

  std::vector<std::shared_ptr<TextureLoader>> loaders;
  bool stopped = false;
  int queueMode = MAILBOX;
  std::list<QueueEntry> queue_;
  std::mutex queueMutex;
  std::condition_variable queueCondition;
  int64_t capacity;
  std::atomic<bool> hasCurrent{false};
  std::shared_ptr<MediaTextureGroup> current;
  bool reused = false;
  int warningCount = 0;
  std::mutex recycleMutex;
  std::list<GcEntry> recycleList_;
  std::unique_ptr<ThreadPool> pool;
  std::unique_ptr<awl::TaskLoom> uploader;
  bool enableStageFrame = true;
  bool textureFlag = false;
  Kestrel::AppContext* appContext = nullptr;
};

}  // namespace olmrender
