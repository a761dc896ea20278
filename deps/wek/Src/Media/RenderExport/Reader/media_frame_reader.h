// The export's sequential reader of one clip: its decoded samples in order,
// one group per call (an audio sample, a video sample, a lens pair, or an
// image clip's timing sample), from a start position.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Media/RenderExport/Reader/i_media_frame_reader.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace wek {

class MediaFrameReader {
 public:
  // Two urls: a lens pair; otherwise the first url. Needs a url.
  MediaFrameReader(const std::vector<std::string>& urls, uint64_t userData);
  // A still-image clip at the output frame rate.
  MediaFrameReader(AVRational frameRate, double durationMs, uint64_t userData);

  // Before Prepare.
  void SetConfigurationVideoDecodeSettingCallBack(VideoDecodeSettingCallBack callback);
  void SetDecodeCallback(DecodeCallback callback);
  FErrorPtr Prepare(bool disableAudio, bool async, bool hwDecode);
  FErrorPtr Seek(double timeMs, bool accurate);
  FErrorPtr SeekExact(double timeMs, bool accurate);
  void StartAsync();
  std::shared_ptr<cvn::MediaAssetTrack> GetVideoTrack();
  std::shared_ptr<cvn::MediaAssetTrack> GetAudioTrack();
  // Success with an empty list: the end of the clip's stream.
  FErrorPtr NextSample(std::vector<cvn::MediaSamplePtr>& outSamples);
  // From any thread.
  void Interrupt();
  void Noop();
  // Drops the implementation before the front goes; no guarded call may follow.
  void Release();
  // From any thread: packets dropped so far because they could not be
  // decoded (their place is a hole in the stream); 0 once released.
  int DroppedPackets() const { return reader_ ? reader_->DroppedPackets() : 0; }

 private:
  void CheckPrepare(const char* call) const;

  bool prepared_ = false;
  std::shared_ptr<IMediaFrameReader> reader_;
};

}  // namespace wek
