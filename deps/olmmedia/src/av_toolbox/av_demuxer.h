// The FFmpeg demuxer: files, network streams and custom byte sources.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "av_toolbox/bsf_filter.h"
#include "av_toolbox/idemuxer.h"
#include "av_toolbox/iosource/FormatCacheManager.h"
#include "av_toolbox/memcache_proxy.h"
#include "av_toolbox/mov_reader_pass.h"

namespace cvn {

class MovHeadRecorder;

bool IsRtmpUrl(const std::string& url);
bool IsRtspUrl(const std::string& url);
// The URL as logged: a URL without its query, a path unchanged.
std::string UrlForLog(const std::string& url);
// Protocols an input may use: "file" for paths and custom sources, else the
// URL's scheme with the protocols it stacks on.
std::string ProtocolWhitelistFor(const std::string& url, bool customSource);
// The options FFmpeg opens an input with: the caller's, then ours, which
// win: "framerate", the time-outs by scheme, reconnection, "network_id",
// "tls_verify" for https.
std::map<std::string, std::string> DemuxerOpenOptions(
    const std::string& url, const std::map<std::string, std::string>* options,
    const IOSourceParam& param, double frameRate);
// Every demuxer of this FFmpeg but the ones that open further URLs of their
// own choosing (hls, concat, dash, webm_dash_manifest).
const std::string& DemuxerWhitelist();

// The decoders a fast parse of MP4/MOV lets stream analysis open: the text
// decoder and the decoders of the file's audio streams. No video decoder:
// video streams are described from their container data and parameter sets.
std::string FastParseCodecWhitelist(const AVFormatContext* context);

// FFmpeg's stream analysis over at most a second of the input. With a fast
// parse of MP4/MOV only the whitelist's decoders open (their refusals of the
// others are verbose), and an H.264 or HEVC stream's pixel format is read
// from its parameter sets: no picture is decoded.
void AnalyseStreams(AVFormatContext* context, bool fastParse);

class AVDemuxer : public IDemuxer {
 public:
  explicit AVDemuxer(const std::string& url);
  ~AVDemuxer() override;
  AVDemuxer(const AVDemuxer&) = delete;
  AVDemuxer& operator=(const AVDemuxer&) = delete;

  int Open(const std::map<std::string, std::string>* options,
           std::shared_ptr<IOSource> source) override;
  std::string GetUrl() override { return url_; }
  void EnableBuffering(int bufferSize, int backSize) override;
  void set_enable_dispose(bool enable) override { ioParam_.enableDispose = enable; }
  void SetIOSourceParam(const IOSourceParam& param) override { ioParam_ = param; }
  void DisposeSource() override;
  IOCacheInfo GetCacheInfo() override;
  void set_enable_fast_parse(bool enable) override { fastParse_ = enable; }
  AVFormatContext* GetFormatContext() override { return formatContext_; }
  AVStream* GetVideoStream() override { return StreamAt(videoIndex_); }
  AVStream* GetAudioStream() override { return StreamAt(audioIndex_); }
  AVStream* GetDataStream() override { return StreamAt(dataIndex_); }
  bool GetMetadata(const std::string& key, std::string* value) override;
  std::map<std::string, std::string> GetAllMetadata() override;
  AVStream* GetStream(unsigned index) override;
  AVStream* FindBestStream(AVMediaType type) override;
  int64_t GetVideoDurationMs() override { return StreamDurationMs(GetVideoStream()); }
  int64_t GetAudioDurationMs() override { return StreamDurationMs(GetAudioStream()); }
  int64_t GetDurationMs() override;
  int64_t GetBitRate() override;
  int GetVideoStreamIndex() override { return videoIndex_; }
  int GetAudioStreamIndex() override { return audioIndex_; }
  int GetSubtitleStreamIndex() override { return subtitleIndex_; }
  int GetDataStreamIndex() override { return dataIndex_; }
  bool HasSphericalMapping() override { return GetSphericalProjection(nullptr); }
  bool HasStereo3D() override { return GetStereo3DType(nullptr); }
  bool GetSphericalProjection(int* projection) override;
  bool GetStereo3DType(int* type) override;
  unsigned GetStreamCount() override;
  int NextPacket(std::shared_ptr<OLMPacket>* packet) override;
  int Seek(int streamIndex, int64_t timestamp, int flags) override;
  void Interrupt() override;
  void Flush() override;
  void Close() override;

  // Receives the camera metadata offsets of the box pass (nothing in the
  // program sets it).
  void set_meta_callback(MovMetaCallback callback) { metaCallback_ = std::move(callback); }
  bool found_cvnt() const { return foundCvnt_; }

 private:
  static int InterruptCallback(void* opaque);
  AVStream* StreamAt(int index);
  int64_t StreamDurationMs(AVStream* stream);
  int NextPacketInternal(std::shared_ptr<OLMPacket>* packet);
  static void MarkDamaged(OLMPacket* packet);
  int ReadNextPacket(std::shared_ptr<OLMPacket>* packet);
  void ResetIntraRefresh();
  void CloseInput();
  void ArmDeadline();
  // Only plain RTMP reads arm the deadline: others need no store per packet.
  void DisarmDeadline();
  int OpenVideoFilter(bool* isH264);
  // Stream analysis, our box pass and the video stream's adjustments.
  // `head`: the boxes an input that cannot seek showed during the open.
  // `headerFailed` tells a failure of the camera boxes' header read, which
  // counts as a failed open, from the failures of the later steps.
  int AnalyseOpenedInput(MovHeadRecorder* head, bool* headerFailed);
  // Stores, or removes, the URL's format-parse record once the open ends.
  void FinishFormatCache(int result, FormatCacheManager* manager,
                         const std::shared_ptr<FormatMemcache>& record,
                         const std::shared_ptr<MemcacheProxy>& proxy);
  int ReadIntraRefreshMetadata();

  double frameRate_ = 30.0;
  bool fastParse_ = false;
  bool closed_ = false;
  bool bsfEofSent_ = false;
  std::atomic<bool> interrupted_{false};
  int videoIndex_ = AVERROR_STREAM_NOT_FOUND;
  int audioIndex_ = AVERROR_STREAM_NOT_FOUND;
  int dataIndex_ = AVERROR_STREAM_NOT_FOUND;
  int subtitleIndex_ = AVERROR_STREAM_NOT_FOUND;
  std::string url_;
  AVFormatContext* formatContext_ = nullptr;
  AVIOContext* customIO_ = nullptr;  // ours to free when a byte source is read
  std::shared_ptr<BSFFilter> annexbFilter_;
  std::shared_ptr<IOSource> source_;
  std::mutex sourceMutex_;
  bool rawStream_ = false;
  int64_t rawPacketCount_ = 0;
  IOSourceParam ioParam_;
  int gopSize_ = 0;
  int refreshCount_ = 0;
  int64_t seekTargetPts_ = -1;
  std::shared_ptr<OLMPacket> pendingPacket_;
  std::shared_ptr<OLMPacket> firstIdrVPkt_;
  MovMetaCallback metaCallback_;
  bool foundCvnt_ = false;
  // A plain rtmp input that does not listen: the RTMP socket time-out bounds
  // each blocking call, as a deadline of the call in progress (steady-clock
  // nanoseconds; 0 = none).
  bool rtmpSocketTimeout_ = false;
  std::atomic<int64_t> deadline_{0};
};

}  // namespace cvn
