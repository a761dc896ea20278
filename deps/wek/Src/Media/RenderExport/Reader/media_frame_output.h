// The decoding stage of one track (video or audio) for the export reader:
// opens the decoder (retrying once without hardware decoding), hands back
// at most one frame per call with the sample time of its packet, relays the
// decoder's reports and knows when it is drained.
#pragma once

#include <functional>
#include <memory>

#include "Media/RenderExport/ferror.h"
#include "editor2/MediaAssetTrack.h"
#include "editor2/MediaSample.h"
#include "editor2/SettingKeys.h"
#include "editor2/codec/FFmpegDecoder.h"
#include "editor2/reader/PacketInfoCache.h"

namespace wek {

class MediaFrameOutput {
 public:
  using VideoDecoderInfoCallback = std::function<void(const cvn::VideoDecoderInfo&)>;

  MediaFrameOutput(const std::shared_ptr<cvn::MediaAssetTrack>& track,
                   const cvn::OutputSettings& settings);
  ~MediaFrameOutput();
  MediaFrameOutput(const MediaFrameOutput&) = delete;
  MediaFrameOutput& operator=(const MediaFrameOutput&) = delete;

  // Only the first call opens; later calls return its result.
  FErrorPtr Init();
  FErrorPtr DecodePacket(const cvn::MediaSamplePtr& packet, cvn::MediaSamplePtr& outSample,
                         bool sendEof);
  FErrorPtr SendEOF(cvn::MediaSamplePtr& outSample);
  void FlushBuffer();
  void Interrupt();
  bool IsVideo() const { return isVideo_; }
  bool IsEOF() const { return eof_; }
  void SetVideoDecoderInfoCallback(VideoDecoderInfoCallback callback) {
    videoDecoderInfoCallback_ = std::move(callback);
  }

 private:
  std::unique_ptr<cvn::FFmpegDecoder> NewDecoder();
  void PostProcessOutSample(const cvn::MediaSamplePtr& sample);

  cvn::OutputSettings settings_;
  std::unique_ptr<cvn::FFmpegDecoder> decoder_;
  VideoDecoderInfoCallback videoDecoderInfoCallback_;
  bool inited_ = false;
  FErrorPtr initError_;
  cvn::PacketInfoCache packetInfoCache_;
  bool fixOutputKeyFrame_ = false;
  bool isVideo_ = false;
  bool eof_ = false;
};

}  // namespace wek
