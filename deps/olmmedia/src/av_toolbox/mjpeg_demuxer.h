// Reads concatenated JPEG pictures frame by frame: a scan through FFmpeg's
// MJPEG parser indexes every picture, packets are read at those positions.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "av_toolbox/idemuxer.h"

namespace cvn {

// The options the JPEG demuxer opens its input with: the FFmpeg demuxer's,
// the frame rate written as a whole number.
std::map<std::string, std::string> MjpegOpenOptions(
    const std::string& url, const std::map<std::string, std::string>* options,
    const IOSourceParam& param, int32_t frameRate);

class MjpegDemuxer : public IDemuxer {
 public:
  struct Frame {
    int64_t position;
    int32_t size;
  };

  // A scan limit above 0 reads at most that many bytes of the URL.
  MjpegDemuxer(const std::string& url, int64_t scanLimit);
  ~MjpegDemuxer() override;
  MjpegDemuxer(const MjpegDemuxer&) = delete;
  MjpegDemuxer& operator=(const MjpegDemuxer&) = delete;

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
  AVStream* GetVideoStream() override;
  AVStream* GetAudioStream() override { return nullptr; }
  AVStream* GetDataStream() override { return nullptr; }
  bool GetMetadata(const std::string& key, std::string* value) override;
  std::map<std::string, std::string> GetAllMetadata() override;
  AVStream* GetStream(unsigned index) override { return index == 0 ? GetVideoStream() : nullptr; }
  AVStream* FindBestStream(AVMediaType type) override {
    return type == AVMEDIA_TYPE_VIDEO ? GetVideoStream() : nullptr;
  }
  int64_t GetVideoDurationMs() override;
  int64_t GetAudioDurationMs() override { return -1; }
  int64_t GetDurationMs() override { return GetVideoDurationMs(); }
  int64_t GetBitRate() override { return formatContext_ != nullptr ? formatContext_->bit_rate : 0; }
  int GetVideoStreamIndex() override { return 0; }
  int GetAudioStreamIndex() override { return AVERROR_STREAM_NOT_FOUND; }
  int GetSubtitleStreamIndex() override { return AVERROR_STREAM_NOT_FOUND; }
  int GetDataStreamIndex() override { return AVERROR_STREAM_NOT_FOUND; }
  bool HasSphericalMapping() override { return false; }
  bool HasStereo3D() override { return false; }
  bool GetSphericalProjection(int*) override { return false; }
  bool GetStereo3DType(int*) override { return false; }
  unsigned GetStreamCount() override { return 1; }
  int NextPacket(std::shared_ptr<OLMPacket>* packet) override;
  int Seek(int streamIndex, int64_t timestamp, int flags) override;
  void Interrupt() override;
  void Flush() override {}
  void Close() override;

  const std::vector<Frame>& frames() const { return frames_; }

 private:
  static int InterruptCallback(void* opaque);
  int ScanAllFrames();
  int OpenReadIO();
  // The sticky result, the scan (once) and the reader (once) before a read or seek.
  int PrepareReading();
  // Moves the reader to `position`; false (and the sticky -5) when it cannot.
  bool Reposition(int64_t position);

  std::string url_;
  int64_t scanLimit_;
  std::shared_ptr<IOSource> customSource_;
  AVFormatContext* formatContext_ = nullptr;
  AVIOContext* customIO_ = nullptr;
  int32_t frameRate_ = 30;
  bool fastParse_ = false;
  bool scanned_ = false;
  std::mutex scanMutex_;
  std::shared_ptr<IOSource> scanSource_;
  std::vector<Frame> frames_;
  std::mutex sourceMutex_;
  std::shared_ptr<IOSource> currentSource_;
  std::mutex readerMutex_;
  std::shared_ptr<IOSource> reader_;
  int64_t readPos_ = 0;
  int32_t openResult_ = 0;
  std::atomic<bool> interrupted_{false};
  uint64_t index_ = 0;
  bool closed_ = false;
  IOSourceParam ioParam_;
};

}  // namespace cvn
