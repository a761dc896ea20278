// The decoding stage of one file's video track for the frame exporter: opens
// the decoder (retrying once without hardware decoding), hands back at most
// one frame per call, each with the sample time of its packet.
#pragma once

#include <memory>

#include "av_toolbox/media_error.h"
#include "editor2/MediaAssetTrack.h"
#include "editor2/MediaSample.h"
#include "editor2/SettingKeys.h"
#include "editor2/codec/FFmpegDecoder.h"
#include "editor2/reader/PacketInfoCache.h"

namespace wek {

class SingleReaderFrameOutput {
 public:
  SingleReaderFrameOutput(const std::shared_ptr<cvn::MediaAssetTrack>& track,
                          const cvn::OutputSettings& settings);
  SingleReaderFrameOutput(const SingleReaderFrameOutput&) = delete;
  SingleReaderFrameOutput& operator=(const SingleReaderFrameOutput&) = delete;

  // Only the first call opens; later calls return its result.
  cvn::ErrorPtr Init();
  // A null packet only asks for a frame the decoder still holds.
  cvn::ErrorPtr DecodePacket(const cvn::MediaSamplePtr& packet, cvn::MediaSamplePtr& outSample,
                             bool sendEof);
  // After the last packet: the next frame still held, none once drained.
  cvn::ErrorPtr SendEOF(cvn::MediaSamplePtr& outSample);
  void FlushBuffer();

  const cvn::OutputSettings& settings() const { return settings_; }

 private:
  void PostProcessOutSample(const cvn::MediaSamplePtr& sample);

  cvn::OutputSettings settings_;
  std::unique_ptr<cvn::FFmpegDecoder> decoder_;
  bool inited_ = false;
  cvn::ErrorPtr initError_;
  cvn::PacketInfoCache packetInfoCache_;
  bool fixOutputKeyFrame_ = false;
};

}  // namespace wek
