// One demuxed packet or one decoded frame with its meta, and the group of
// samples of one output moment.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "editor2/MediaSampleMeta.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

namespace cvn {

class MediaSample {
 public:
  explicit MediaSample(std::shared_ptr<AVPacket> packet);
  explicit MediaSample(std::shared_ptr<AVFrame> frame);
  MediaSample(std::shared_ptr<AVPacket> packet, std::shared_ptr<MediaSampleMeta> meta);
  // A meta held by this sample alone is kept for the thread's next packets.
  ~MediaSample();
  MediaSample(const MediaSample&) = delete;
  MediaSample& operator=(const MediaSample&) = delete;

  const std::shared_ptr<AVPacket>& GetPacket() const { return packet_; }
  const std::shared_ptr<AVFrame>& GetFrame() const { return frame_; }
  const std::shared_ptr<MediaSampleMeta>& GetMeta() const { return meta_; }

  // Takes the frame's key-frame flag into the meta; the frame already held
  // changes nothing.
  void SetFrame(std::shared_ptr<AVFrame> frame);
  void SetMeta(std::shared_ptr<MediaSampleMeta> meta) { meta_ = std::move(meta); }

  // The frame a GPU stage attached, else the decoded frame.
  std::shared_ptr<AVFrame> GetGpuFriendlyFrame();
  std::shared_ptr<AVFrame> GetStageFrame();
  // An empty frame takes the stage frame out.
  void SetGpuFriendlyFrame(std::shared_ptr<AVFrame> frame);

 private:
  std::shared_ptr<AVPacket> packet_;
  std::shared_ptr<AVFrame> frame_;
  std::shared_ptr<MediaSampleMeta> meta_;
  std::mutex mutex_;
  std::shared_ptr<AVFrame> stageFrame_;
};

using MediaSamplePtr = std::shared_ptr<MediaSample>;

// The asset reader's discontinuity marker: compared by identity, never changed.
extern const std::shared_ptr<MediaSample> kDiscontinuitySample;

class VideoSampleGroup {
 public:
  VideoSampleGroup() = default;
  explicit VideoSampleGroup(std::vector<MediaSamplePtr> samples,
                            std::vector<MediaSamplePtr> cutsceneSamples = {})
      : samples_(std::move(samples)), cutsceneSamples_(std::move(cutsceneSamples)) {}

  std::vector<MediaSamplePtr> GetSamples() const { return samples_; }
  std::vector<MediaSamplePtr> GetCutsceneSamples() const { return cutsceneSamples_; }

  int32_t groupIndex = 0;
  int32_t auxIndex = -1;

 private:
  std::vector<MediaSamplePtr> samples_;
  std::vector<MediaSamplePtr> cutsceneSamples_;
};

}  // namespace cvn
