/*
 * Passes sample groups from producers to a GL video texture and publishes the one the render loop
 * makes current. Each frame, PrepareAndCheckUpdate loads a group and, if it returns true, Update
 * swaps it in and reports the old and new groups.
 */
#include "Source/sequence_source.h"

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Media/GL/TraceableGLVideoTexture.h"

namespace olmrender {

SequenceSource::SequenceSource() : videoTexture_(std::make_shared<GLVideoTexture>(3)) {}

SequenceSource::~SequenceSource() = default;

void SequenceSource::SetQueueMode(int mode) {
  queueMode_ = mode;
  videoTexture_->SetQueueMode(mode);
}

void SequenceSource::SetQueueCapacity(int capacity) { videoTexture_->SetQueueCapacity(capacity); }

void SequenceSource::SetEnableStageFrame(bool enable) { videoTexture_->SetEnableStageFrame(enable); }

void SequenceSource::SetTextureFlag(bool flag) { videoTexture_->SetTextureFlag(flag); }

void SequenceSource::AddSampleGroup(const std::shared_ptr<cvn::VideoSampleGroup>& group) {
  videoTexture_->AddSampleGroup(group);
}

void SequenceSource::Stop() { videoTexture_->Stop(); }

void SequenceSource::NotifyUpdate(const std::shared_ptr<cvn::VideoSampleGroup>& previous,
                                  const std::shared_ptr<cvn::VideoSampleGroup>& current) {
  if (updateCallback) {
    updateCallback(this, previous, current);
  } else if (std::shared_ptr<SequenceSourceListener> listener = listener_.lock()) {
    listener->OnSourceUpdated(this, previous, current);
  }
}

void SequenceSource::Prepare() {
  // The remembered mode is applied again before Init; it is 0 if SetQueueMode was never called.
  videoTexture_->SetQueueMode(queueMode_);
  videoTexture_->Init(appContext);
}

void SequenceSource::Reset() {
  currentGroup_.reset();
  videoTexture_->Stop();
  videoTexture_->Release();
}

bool SequenceSource::PrepareAndCheckUpdate(int* status) { return videoTexture_->PrepareAndCheckUpdate(status); }

void SequenceSource::Update() {
  std::shared_ptr<cvn::VideoSampleGroup> previous;
  if (currentGroup_) {
    // The old sample group is saved before its texture group is released, so the notification can
    // still carry it; it is null on the first update and after Reset.
    previous = currentGroup_->GetSampleGroup();
    currentGroup_.reset();
  }
  currentGroup_ = videoTexture_->Update();
  NotifyUpdate(previous, currentGroup_->GetSampleGroup());
}

}  // namespace olmrender
