// Packets of one stream in, decoded frames out as media samples: hardware
// decoding where the hints allow, the system AAC decoder where preferred,
// software decoding when either fails to open or on its first packets.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/codec_interfaces.h"
#include "av_toolbox/hwaccel_util.h"
#include "av_toolbox/media_error.h"
#include "av_toolbox/scaler.h"
#include "editor2/MediaSample.h"
#include "editor2/SettingKeys.h"
#include "editor2/codec/H264MetadataBsfFilter.h"

namespace cvn {

struct VideoDecoderInfo {
  int decoderId = -1;
  bool hwaccel = false;
  bool copyHwaccel = false;
  AVCodecID codecId = AV_CODEC_ID_NONE;
};

// One size of a codec tried by the high-frame-rate decoding mode, and whether
// it kept up.
struct HighFpsDecodeRecord {
  int width = 0;
  int height = 0;
  AVCodecID codecId = AV_CODEC_ID_NONE;
  bool usable = false;
};

class FFmpegDecoder {
 public:
  using VideoDecoderInfoCallback = std::function<void(const VideoDecoderInfo&)>;

  FFmpegDecoder();
  ~FFmpegDecoder();
  FFmpegDecoder(const FFmpegDecoder&) = delete;
  FFmpegDecoder& operator=(const FFmpegDecoder&) = delete;

  ErrorPtr Open(const OutputSettings& settings);
  // Appends at most maxFrames samples (0: the configured quota); a null
  // packet only receives.
  ErrorPtr DecodePacket(const std::shared_ptr<AVPacket>& packet,
                        std::vector<std::shared_ptr<MediaSample>>& frames, int maxFrames);
  // After the input ended: one remaining frame per call, null when none is left.
  ErrorPtr SendEOF(std::shared_ptr<MediaSample>& out);
  void FlushBuffer();
  int GetPixelFormat();
  std::shared_ptr<VideoDecoderInfo> GetVideoDecoderInfo();
  bool IsInputQueueEmpty() const { return pendingPackets_.empty(); }
  void Interrupt() {}
  void ReceiveUtilEOS();
  // The process-wide records of the high-frame-rate mode, copied under their
  // lock. The facade never enters that mode (kEnableHighFpsMode has no
  // effect), so the list stays empty.
  static std::vector<HighFpsDecodeRecord> HighFpsDecodeRecords();

 private:
  ErrorPtr DoOpen(const OutputSettings& settings);
  ErrorPtr InitCodecContext(const OutputSettings& settings);
  void ApplyGeneralSettings(const OutputSettings& settings, const AVCodecDescriptor* descriptor);
  void ApplyExtradata(const Extradata& extradata);
  void ProcessVideoOutputSettings(const OutputSettings& settings);
  void Reset();
  void ReportSystemDecoderFailure(bool openFailure, const OutputSettings& settings);
  ErrorPtr DoDecodePacket(const std::shared_ptr<AVPacket>& packet,
                          std::vector<std::shared_ptr<MediaSample>>& frames, int maxFrames);
  ErrorPtr FallbackSoftDecoder();
  ErrorPtr PostProcessFrame(std::shared_ptr<AVFrame>& frame);
  bool IntraRefreshDropFrame(const AVFrame* frame);
  std::shared_ptr<MediaSample> MakeSample(const std::shared_ptr<AVFrame>& frame);
  void TellDecoderInfo(bool hwaccel);
  AVCodecID CodecId() const { return codecContext_ ? codecContext_->codec_id : AV_CODEC_ID_NONE; }

  // Members in the order the facade is laid out; the owner reads
  // codecContext_ and hwaccelContext_ (a reader output may store a hardware
  // context there) and assigns videoDecoderInfoCallback_.
  OutputSettings settings_;

 public:
  std::shared_ptr<AVCodecContext> codecContext_;

 private:
  std::unique_ptr<AbstractDecoder> decoder_;
  std::list<std::shared_ptr<AVPacket>> pendingPackets_;
  bool outputPending_ = false;
  bool enableVideoHwaccel_ = true;
  bool copyVideoHwaccel_ = false;
  bool preferOfficialHwAccel_ = false;
  bool draining_ = false;
  int maxOutputFrameCount_ = 2147483647;
  bool autoSwitchToSoftwareDecoding_ = true;
  bool hwDecodeDetecting_ = false;
  std::string name_;
  int decoderId_;
  std::vector<std::shared_ptr<AVPacket>> hwDetectingPackets_;
  ErrorPtr lastError_;

 public:
  std::shared_ptr<HwaccelContext> hwaccelContext_;

 private:
  void* externalHwaccelContext_ = nullptr;
  HWVideoAccelType hwaccelType_ = kHwaccelNone;

 public:
  VideoDecoderInfoCallback videoDecoderInfoCallback_;

 private:
  bool sampleProduced_ = false;
  std::shared_ptr<VideoDecoderInfo> videoDecoderInfo_;
  std::shared_ptr<Scaler> scaler_;
  bool force10bitOutputNV12_ = false;
  bool hwaccelZeroCopy_ = false;
  std::shared_ptr<H264MetadataBsfFilter> h264MetadataFilter_;
  int outputWidth_ = 0;
  int outputHeight_ = 0;
  bool preferSystemAudioDecoder_ = true;
  std::map<int64_t, int> intraRefreshCounts_;
  bool intraRefreshActive_ = false;
  int refreshCnt_ = 0;
  int64_t lastPts_ = AV_NOPTS_VALUE;
  int64_t prevPts_ = AV_NOPTS_VALUE;
};

}  // namespace cvn
