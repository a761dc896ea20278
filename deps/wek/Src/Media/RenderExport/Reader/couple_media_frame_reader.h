// The export reader over the two lens files of a recording: each video
// frame comes as a pair matched by source time (the lagging file is moved
// once when they differ); audio comes from the first file.
#pragma once

#include <string>
#include <vector>

#include "Media/RenderExport/Reader/i_media_frame_reader.h"
#include "Media/RenderExport/Reader/media_frame_reader_internal.h"

namespace wek {

class CoupleMediaFrameReader : public IMediaFrameReader {
 public:
  // Needs two urls; the second file's asset gets user data 0.
  CoupleMediaFrameReader(std::vector<std::string> urls, uint64_t userData);

  FErrorPtr Prepare(bool disableAudio, bool async, bool hwDecode) override;
  void Interrupt() override;
  FErrorPtr SeekExact(double timeMs, bool accurate) override;
  FErrorPtr Seek(double timeMs, bool accurate) override;
  FErrorPtr NextSample(std::vector<cvn::MediaSamplePtr>& outSamples) override;
  std::shared_ptr<cvn::MediaAssetTrack> GetVideoTrack() override {
    return firstReader_->GetVideoTrack();
  }
  std::shared_ptr<cvn::MediaAssetTrack> GetAudioTrack() override {
    return firstReader_->GetAudioTrack();
  }
  void SetConfigurationVideoDecodeSettingCallBack(VideoDecodeSettingCallBack callback) override;
  void SetDecodeCallback(DecodeCallback callback) override;
  void StartAsync() override;
  int DroppedPackets() const override {
    return firstReader_->DroppedPackets() + secondReader_->DroppedPackets();
  }

 private:
  void ResetReader();

  std::vector<std::string> urls_;
  uint64_t userData_;
  std::shared_ptr<MediaFrameReaderInternal> firstReader_;
  std::shared_ptr<MediaFrameReaderInternal> secondReader_;
  bool rematchEnabled_ = true;
};

}  // namespace wek
