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

// Which frame NextSampleToTime picks for a target pts.
enum NextSampleOption : int {
  // The first frame at or after the target; the last frame when the track
  // ends first.
  SAMPLE_AFTER_TIME = 0,
  // The first frame at or after the target; none when the track ends first.
  STRICT_SAMPLE_AFTER_TIME = 1,
  // The last frame at or before the target; the first frame when it already
  // lies after the target.
  SAMPLE_BEFORE_TIME = 2,
  // The last frame at or before the target; an error when the first frame
  // lies after it.
  STRICT_SAMPLE_BEFORE_TIME = 3,
};

class MediaAssetReaderFrameOutput : public MediaAssetReaderOutput {
 public:
  // Skips a packet (neither decoded nor cached) when it answers true.
  using PacketFilter = std::function<bool(const std::shared_ptr<MediaSample>&, AVRational)>;
  // Accepts a video frame for the target in place of the option's rule.
  using SampleMatcher = std::function<bool(const std::shared_ptr<MediaSample>&, const AVRational&)>;

  MediaAssetReaderFrameOutput(std::shared_ptr<MediaAssetTrack> track, OutputSettings settings,
                              FFmpegDecoder::VideoDecoderInfoCallback decoderInfoCallback = {});

  // A failure of one packet's decoding is returned as the decoder gave it;
  // IsDecodeFailure tells it apart from a failing source, after which
  // reading can go on as ffmpeg goes on.
  ErrorPtr NextSample(std::shared_ptr<MediaSample>& sample) override;
  bool IsDecodeFailure(const ErrorPtr& error) const { return error && error == lastDecodeFailure_; }
  int DecodeFailures() const { return decodeFailures_; }
  int GetFormat() override;
  void Flush() override;
  ErrorPtr Open() override;

  // The frame for a pts of the track's time base, reading forward only (the
  // caller seeks the reader for a target behind). `sample` is empty when the
  // track holds no frame for it.
  ErrorPtr NextSampleToTime(std::shared_ptr<MediaSample>& sample, int64_t targetPts,
                            NextSampleOption option, SampleMatcher matcher = {});
  ErrorPtr NextVideoSampleToTime(std::shared_ptr<MediaSample>& sample, int64_t targetPts,
                                 NextSampleOption option, const SampleMatcher& matcher);
  ErrorPtr NextAudioSampleToTime(std::shared_ptr<MediaSample>& sample, int64_t targetPts,
                                 NextSampleOption option);
  // Whether a decoded video frame is the one the option picks for the target.
  bool IsSampleTimeMatch(const std::shared_ptr<MediaSample>& frameSample, int64_t targetPts,
                         NextSampleOption option);

  ErrorPtr CheckPacketValidity(const std::shared_ptr<MediaSample>& packetSample);
  void PostProcessOutSample(const std::shared_ptr<MediaSample>& frameSample);
  const HwaccelContext* GetHwaccelContext();
  std::shared_ptr<VideoDecoderInfo> GetVideoDecoderInfo();
  void Close();
  void ResetReader() { reader.reset(); }
  const OutputSettings& GetSettings() const { return settings_; }

 protected:
  ErrorPtr DecodeNext(std::shared_ptr<MediaSample>& sample, const PacketFilter& filter);
  // Counts and logs a packet that failed to decode.
  ErrorPtr DecodeFailure(ErrorPtr error);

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
  int decodeFailures_ = 0;
  ErrorPtr lastDecodeFailure_;
};

}  // namespace cvn
