// The one demuxer type the program uses: FFmpeg's, or the frame-by-frame JPEG
// demuxer when FFmpeg finds Motion-JPEG and the caller allows the switch.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "av_toolbox/idemuxer.h"

namespace cvn {

class Demuxer {
 public:
  Demuxer(const std::string& url, int64_t mjpegScanLimit);
  ~Demuxer();
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;

  int Open(const std::map<std::string, std::string>* options, std::shared_ptr<IOSource> source);
  void set_enable_mjpeg_demuxer(bool enable);
  void set_enable_fast_parse(bool enable);
  void SetIOSourceParam(const IOSourceParam& param);
  void EnableBuffering(int bufferSize, int backSize);
  void set_enable_dispose(bool enable);
  void DisposeSource();
  IOCacheInfo GetCacheInfo();

  AVFormatContext* GetFormatContext() { return Current()->GetFormatContext(); }
  // Called for every packet, on the owner's thread: the one thread that
  // replaces demuxer_ (in Open), so it reads it without the lock.
  AVStream* GetVideoStream() { return demuxer_->GetVideoStream(); }
  AVStream* GetAudioStream() { return Current()->GetAudioStream(); }
  AVStream* GetDataStream() { return Current()->GetDataStream(); }
  bool GetMetadata(const std::string& key, std::string* value) {
    return Current()->GetMetadata(key, value);
  }
  std::map<std::string, std::string> GetAllMetadata() { return Current()->GetAllMetadata(); }
  AVStream* GetStream(unsigned index) { return Current()->GetStream(index); }
  AVStream* FindBestStream(AVMediaType type) { return Current()->FindBestStream(type); }
  int64_t GetVideoDurationMs() { return Current()->GetVideoDurationMs(); }
  int64_t GetAudioDurationMs() { return Current()->GetAudioDurationMs(); }
  int64_t GetDurationMs() { return Current()->GetDurationMs(); }
  int64_t GetBitRate() { return Current()->GetBitRate(); }
  bool HasSphericalMapping() { return Current()->HasSphericalMapping(); }
  bool HasStereo3D() { return Current()->HasStereo3D(); }
  bool GetSphericalProjection(int* projection) { return Current()->GetSphericalProjection(projection); }
  bool GetStereo3DType(int* type) { return Current()->GetStereo3DType(type); }
  unsigned GetStreamCount() { return Current()->GetStreamCount(); }
  // Like GetVideoStream: the owner's thread, no lock.
  int NextPacket(std::shared_ptr<OLMPacket>* packet) { return demuxer_->NextPacket(packet); }
  int Seek(int streamIndex, int64_t timestamp, int flags) {
    return Current()->Seek(streamIndex, timestamp, flags);
  }
  void Interrupt();
  void Flush() { Current()->Flush(); }
  void Close() { Current()->Close(); }

  // The implementation in use (for tests and callers that need its kind).
  std::shared_ptr<IDemuxer> Current();

 private:
  std::mutex mutex_;  // guards demuxer_ and interrupted_ against Interrupt during the switch
  bool interrupted_ = false;
  std::shared_ptr<IDemuxer> demuxer_;
  std::string url_;
  int64_t mjpegScanLimit_;
  bool fastParse_ = false;
  bool enableMjpegDemuxer_ = false;
  IOSourceParam ioParam_;
};

}  // namespace cvn
