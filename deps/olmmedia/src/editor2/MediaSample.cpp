/*
 * Holds a packet or a frame together with its meta, and passes the meta to a shelf when the sample
 * dies so that a later one can use it again.
 */
#include "editor2/MediaSample.h"

#include "editor2/SampleMetaShelf.h"

namespace cvn {

const std::shared_ptr<MediaSample> kDiscontinuitySample =
    std::make_shared<MediaSample>(std::shared_ptr<AVPacket>());

MediaSample::MediaSample(std::shared_ptr<AVPacket> packet)
    : packet_(std::move(packet)), meta_(std::make_shared<MediaSampleMeta>()) {}

// The meta must not be null, because SetFrame writes through it unchecked.
MediaSample::MediaSample(std::shared_ptr<AVPacket> packet, std::shared_ptr<MediaSampleMeta> meta)
    : packet_(std::move(packet)), meta_(std::move(meta)) {}

MediaSample::~MediaSample() { SampleMetaShelf::Keep(std::move(meta_)); }

MediaSample::MediaSample(std::shared_ptr<AVFrame> frame)
    : frame_(std::move(frame)), meta_(std::make_shared<MediaSampleMeta>()) {
  if (frame_) meta_->keyFrame = frame_->key_frame;
}

void MediaSample::SetFrame(std::shared_ptr<AVFrame> frame) {
  // Setting the same frame again leaves a keyFrame value changed in the meantime untouched.
  if (frame == frame_) return;
  frame_ = std::move(frame);
  if (frame_) meta_->keyFrame = frame_->key_frame;
}

std::shared_ptr<AVFrame> MediaSample::GetGpuFriendlyFrame() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Prefers the replacement frame once one is set, and falls back to the original.
  return stageFrame_ ? stageFrame_ : frame_;
}

std::shared_ptr<AVFrame> MediaSample::GetStageFrame() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stageFrame_;
}

void MediaSample::SetGpuFriendlyFrame(std::shared_ptr<AVFrame> frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  stageFrame_ = std::move(frame);
}

}  // namespace cvn
