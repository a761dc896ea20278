// The render source of a stream of decoded sample groups (video frames):
// producers add groups, the render loop takes one per frame through the
// source's GL video texture.
#pragma once

#include <functional>
#include <memory>

#include "Source/sequence_source_listener.h"
#include "Source/source.h"
#include "editor2/MediaSample.h"

namespace olmrender {

class GLVideoTexture;

class SequenceSource : public Source {
 public:
  // Takes precedence over the listener.
  using UpdateCallback = std::function<void(SequenceSource*, const std::shared_ptr<cvn::VideoSampleGroup>&,
                                            const std::shared_ptr<cvn::VideoSampleGroup>&)>;

  // A GL video texture of capacity 3 in MAILBOX mode.
  SequenceSource();
  ~SequenceSource() override;
  SequenceSource(const SequenceSource&) = delete;
  SequenceSource& operator=(const SequenceSource&) = delete;

  // Configuration: before producers start and before Prepare.
  void SetQueueMode(int mode);
  void SetQueueCapacity(int capacity);
  void SetEnableStageFrame(bool enable);
  void SetListener(const std::weak_ptr<SequenceSourceListener>& listener) { listener_ = listener; }
  void SetUpdateCallback(UpdateCallback callback) { updateCallback = std::move(callback); }
  std::shared_ptr<SequenceSourceListener> GetListener() const { return listener_.lock(); }

  // From producer threads. In FIFO mode AddSampleGroup blocks while the
  // queue is full; Stop releases it without queueing.
  void AddSampleGroup(const std::shared_ptr<cvn::VideoSampleGroup>& group);
  void Stop();

  // Tells the callback, else a living listener, else nobody.
  void NotifyUpdate(const std::shared_ptr<cvn::VideoSampleGroup>& previous,
                    const std::shared_ptr<cvn::VideoSampleGroup>& current);

  void Prepare() override;
  // Drops the group on screen, stops and releases the GL video texture.
  void Reset() override;
  // Loads the oldest queued group into textures; `status` receives the GL
  // video texture's error code of a dropped group.
  bool PrepareAndCheckUpdate(int* status) override;
  // Makes the loaded group current and notifies; only after
  // PrepareAndCheckUpdate returned true.
  void Update() override;
  std::shared_ptr<MediaTextureGroup> GetTextureGroup() override { return currentGroup_; }
  // Handed to the GL video texture, which keeps it without acting on it.
  void SetTextureFlag(bool flag) override;

 private:
  std::weak_ptr<SequenceSourceListener> listener_;
  UpdateCallback updateCallback;
  int queueMode_ = 0;
  std::shared_ptr<GLVideoTexture> videoTexture_;
  std::shared_ptr<MediaTextureGroup> currentGroup_;
};

}  // namespace olmrender
