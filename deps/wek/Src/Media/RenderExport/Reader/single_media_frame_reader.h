// The export reader over one file.
#pragma once

#include "Media/RenderExport/Reader/i_media_frame_reader.h"
#include "Media/RenderExport/Reader/media_frame_reader_internal.h"

namespace wek {

// Adapts the one-file engine to the common reader interface. Apart from NextSample, which repacks
// the result, the calls are passed straight on, so the engine's rules on threads and waiting hold
// here too.
class SingleMediaFrameReader : public IMediaFrameReader {
 public:
  SingleMediaFrameReader(const std::string& url, uint64_t userData)
      : internal_(std::make_shared<MediaFrameReaderInternal>(url, userData)) {}

  // With async, success here does not mean that the file could be opened; that error arrives with
  // the first NextSample.
  FErrorPtr Prepare(bool disableAudio, bool async, bool hwDecode) override {
    return internal_->Init(disableAudio, async, hwDecode);
  }
  void Interrupt() override { internal_->Interrupt(); }
  FErrorPtr SeekExact(double timeMs, bool accurate) override {
    return internal_->SeekExact(timeMs, accurate);
  }
  FErrorPtr Seek(double timeMs, bool accurate) override { return internal_->Seek(timeMs, accurate); }
  FErrorPtr NextSample(std::vector<cvn::MediaSamplePtr>& outSamples) override;
  // May block until the worker has opened the file or the engine's track wait runs out, and can
  // then return null.
  std::shared_ptr<cvn::MediaAssetTrack> GetVideoTrack() override { return internal_->GetVideoTrack(); }
  std::shared_ptr<cvn::MediaAssetTrack> GetAudioTrack() override { return internal_->GetAudioTrack(); }
  void SetConfigurationVideoDecodeSettingCallBack(VideoDecodeSettingCallBack callback) override {
    internal_->SetConfigurationVideoDecodeSettingCallBack(std::move(callback));
  }
  void SetDecodeCallback(DecodeCallback callback) override {
    internal_->SetDecodeCallback(std::move(callback));
  }
  void Noop() override { internal_->Noop(); }
  void StartAsync() override { internal_->StartAsync(); }
  // Follows the samples handed out, so with async it can be lower than what the worker has already
  // dropped.
  int DroppedPackets() const override { return internal_->DroppedPackets(); }

 private:
  std::shared_ptr<MediaFrameReaderInternal> internal_;
};

}  // namespace wek
