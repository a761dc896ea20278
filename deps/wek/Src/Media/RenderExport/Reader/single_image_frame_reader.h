// The export reader of a still-image clip: one picture-less timing sample
// per output frame, without end.
#pragma once

#include "Media/RenderExport/Reader/i_media_frame_reader.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace wek {

class SingleImageFrameReader : public IMediaFrameReader {
 public:
  // The duration does not bound the samples.
  SingleImageFrameReader(AVRational frameRate, double durationMs);

  // Fails for a frame rate that is not above 0: its samples would have no times.
  FErrorPtr Prepare(bool, bool, bool) override;
  void Interrupt() override {}
  FErrorPtr SeekExact(double, bool) override { return kWekNoError; }
  FErrorPtr Seek(double, bool) override { return kWekNoError; }
  FErrorPtr NextSample(std::vector<cvn::MediaSamplePtr>& outSamples) override;
  std::shared_ptr<cvn::MediaAssetTrack> GetVideoTrack() override { return nullptr; }
  std::shared_ptr<cvn::MediaAssetTrack> GetAudioTrack() override { return nullptr; }
  void SetConfigurationVideoDecodeSettingCallBack(VideoDecodeSettingCallBack) override {}
  void SetDecodeCallback(DecodeCallback) override {}
  void StartAsync() override {}
  int DroppedPackets() const override { return 0; }

 private:
  AVRational frameTimeBase_;
  int32_t frameIndex_ = 0;
};

}  // namespace wek
