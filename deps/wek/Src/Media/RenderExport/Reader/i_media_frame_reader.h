// The export reader's implementations: one file, the two lens files of a
// recording, or a still image.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Media/FrameExport/video_decode_setting_callback.h"
#include "Media/RenderExport/ferror.h"
#include "editor2/MediaAssetTrack.h"
#include "editor2/MediaSample.h"
#include "editor2/codec/FFmpegDecoder.h"

namespace wek {

using DecodeCallback = std::function<void(const cvn::VideoDecoderInfo&)>;

class IMediaFrameReader {
 public:
  virtual ~IMediaFrameReader() = default;
  virtual FErrorPtr Prepare(bool disableAudio, bool async, bool hwDecode) = 0;
  virtual void Interrupt() = 0;
  virtual FErrorPtr SeekExact(double timeMs, bool accurate) = 0;
  virtual FErrorPtr Seek(double timeMs, bool accurate) = 0;
  // One sample group; success with an empty list is the end.
  virtual FErrorPtr NextSample(std::vector<cvn::MediaSamplePtr>& outSamples) = 0;
  virtual std::shared_ptr<cvn::MediaAssetTrack> GetVideoTrack() = 0;
  virtual std::shared_ptr<cvn::MediaAssetTrack> GetAudioTrack() = 0;
  virtual void SetConfigurationVideoDecodeSettingCallBack(VideoDecodeSettingCallBack callback) = 0;
  virtual void SetDecodeCallback(DecodeCallback callback) = 0;
  // Does nothing in every implementation; the file readers hand it to their engines.
  virtual void Noop() {}
  virtual void StartAsync() = 0;
  // Packets dropped so far because they could not be decoded.
  virtual int DroppedPackets() const = 0;
};

}  // namespace wek
