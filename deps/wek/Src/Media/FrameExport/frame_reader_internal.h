// The frame exporter's engine for one file: opens it, picks the first video
// track and hands out decoded frames on request, the next one, the next key
// frame, or the one at a time after a seek.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "Media/FrameExport/single_reader_frame_output.h"
#include "Media/FrameExport/video_decode_setting_callback.h"
#include "av_toolbox/media_error.h"
#include "editor2/MediaAsset.h"

namespace wek {

// Codes of the engine's own errors.
constexpr int kNoFrameAfterEof = -4001;
constexpr int kNoKeyPacketTillEof = -4002;
constexpr int kNoVideoTracks = -4005;
constexpr int kNoUrl = -4006;
constexpr int kSeekNoOutSample = -4007;
constexpr int kSeekTimeInvalid = -4008;

class FrameReaderInternal {
 public:
  FrameReaderInternal(std::string url, uint64_t userData);
  FrameReaderInternal(const FrameReaderInternal&) = delete;
  FrameReaderInternal& operator=(const FrameReaderInternal&) = delete;

  void SetFormatCacheDir(const std::string& folder) { formatCacheDir_ = folder; }
  void SetConfigurationVideoDecodeSettingCallBack(VideoDecodeSettingCallBack callback) {
    videoDecodeSettingCallBack_ = std::move(callback);
  }

  cvn::ErrorPtr Init();
  cvn::ErrorPtr Seek(double timeMs, bool accurate);
  cvn::ErrorPtr NextVideoFrame(cvn::MediaSamplePtr& outSample);
  // Frame by frame on an intra-refresh stream.
  cvn::ErrorPtr NextVideoKeyFrame(cvn::MediaSamplePtr& outSample);

  // The intra-refresh cycle of the video track; 0 before Init.
  int IntraRefreshCycle() const { return videoTrack_ ? videoTrack_->cycle : 0; }

 private:
  cvn::ErrorPtr NextVideoFrameInternal(cvn::MediaSamplePtr& outSample, bool keyOnly);
  cvn::ErrorPtr NextVideoPacket(cvn::MediaSamplePtr& outPacket, bool keyOnly);
  void SetMeta(const cvn::MediaSamplePtr& sample);
  double PtsToMs(int64_t pts) const;

  std::shared_ptr<cvn::MediaAsset> asset_;
  std::shared_ptr<SingleReaderFrameOutput> frameOutput_;
  std::shared_ptr<cvn::MediaAssetTrack> videoTrack_;
  std::string url_;
  uint64_t userData_;
  std::string formatCacheDir_;
  bool init_ = false;
  bool readerEof_ = false;
  bool keyPacketReceived_ = false;
  std::deque<int64_t> keyframeCodingPts_;
  cvn::MediaSamplePtr pendingSample_;
  VideoDecodeSettingCallBack videoDecodeSettingCallBack_;
};

}  // namespace wek
