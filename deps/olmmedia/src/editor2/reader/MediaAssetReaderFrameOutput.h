// The decoding output of one track: its packets through a decoder, each frame
// with the information of the packet it came from.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "editor2/SettingKeys.h"
#include "editor2/codec/FFmpegDecoder.h"
#include "editor2/reader/MediaAssetReaderOutput.h"
#include "editor2/reader/PacketInfoCache.h"

namespace cvn {

class MediaAssetReaderFrameOutput : public MediaAssetReaderOutput {
 public:
  // Skips a packet (neither decoded nor cached) when it answers true.
  using PacketFilter = std::function<bool(const std::shared_ptr<MediaSample>&, AVRational)>;

  MediaAssetReaderFrameOutput(std::shared_ptr<MediaAssetTrack> track, OutputSettings settings,
                              FFmpegDecoder::VideoDecoderInfoCallback decoderInfoCallback = {});

  ErrorPtr NextSample(std::shared_ptr<MediaSample>& sample) override;
  int GetFormat() override;
  void Flush() override;
  ErrorPtr Open() override;

  ErrorPtr CheckPacketValidity(const std::shared_ptr<MediaSample>& packetSample);
  void PostProcessOutSample(const std::shared_ptr<MediaSample>& frameSample);
  const HwaccelContext* GetHwaccelContext();
  std::shared_ptr<VideoDecoderInfo> GetVideoDecoderInfo();
  void Close();
  void ResetReader() { reader.reset(); }
  const OutputSettings& GetSettings() const { return settings_; }

 protected:
  ErrorPtr DecodeNext(std::shared_ptr<MediaSample>& sample, const PacketFilter& filter);

  std::shared_ptr<FFmpegDecoder> decoder_;
  std::deque<std::shared_ptr<MediaSample>> frames_;
  OutputSettings settings_;
  bool eof_ = false;
  bool opened_ = false;
  ErrorPtr openError_;
  bool isVideo_ = false;
  bool cudaColorRangeLogged_ = false;
  bool keyFrameFlagFromPacket_ = false;
  PacketInfoCache packetInfoCache_;
  AVRational timeBase_{0, 1};
};

}  // namespace cvn
