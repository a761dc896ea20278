// The interface every demuxer implements; callers use the Demuxer facade.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "av_toolbox/io_source.h"
#include "av_toolbox/iosource/CommonDef.h"
#include "av_toolbox/packet_util.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace cvn {

// Abstract contract through which containers are opened, inspected and read: a byte source goes in
// through Open, streams and durations are then asked for, and packets come out one at a time
// through NextPacket. Every method but the destructor is pure, so an implementation must supply
// them all.
class IDemuxer {
 public:
  virtual ~IDemuxer() = default;
  // The source comes as a shared_ptr, so an implementation can keep it alive after the caller
  // drops its own reference.
  virtual int Open(const std::map<std::string, std::string>* options,
                   std::shared_ptr<IOSource> source) = 0;
  virtual std::string GetUrl() = 0;
  virtual void EnableBuffering(int bufferSize, int backSize) = 0;
  virtual void set_enable_dispose(bool enable) = 0;
  virtual void SetIOSourceParam(const IOSourceParam& param) = 0;
  virtual void DisposeSource() = 0;
  virtual IOCacheInfo GetCacheInfo() = 0;
  virtual void set_enable_fast_parse(bool enable) = 0;
  // In libavformat streams belong to their format context, so callers must not free the AVStream
  // pointers handed out below or use them once that context is gone.
  virtual AVFormatContext* GetFormatContext() = 0;
  virtual AVStream* GetVideoStream() = 0;
  virtual AVStream* GetAudioStream() = 0;
  virtual AVStream* GetDataStream() = 0;
  // The separate bool lets a missing key be told from an empty value.
  virtual bool GetMetadata(const std::string& key, std::string* value) = 0;
  virtual std::map<std::string, std::string> GetAllMetadata() = 0;
  virtual AVStream* GetStream(unsigned index) = 0;
  virtual AVStream* FindBestStream(AVMediaType type) = 0;
  virtual int64_t GetVideoDurationMs() = 0;
  virtual int64_t GetAudioDurationMs() = 0;
  virtual int64_t GetDurationMs() = 0;
  virtual int64_t GetBitRate() = 0;
  virtual int GetVideoStreamIndex() = 0;
  virtual int GetAudioStreamIndex() = 0;
  virtual int GetSubtitleStreamIndex() = 0;
  virtual int GetDataStreamIndex() = 0;
  virtual bool HasSphericalMapping() = 0;
  virtual bool HasStereo3D() = 0;
  virtual bool GetSphericalProjection(int* projection) = 0;
  virtual bool GetStereo3DType(int* type) = 0;
  virtual unsigned GetStreamCount() = 0;
  virtual int NextPacket(std::shared_ptr<OLMPacket>* packet) = 0;
  virtual int Seek(int streamIndex, int64_t timestamp, int flags) = 0;
  virtual void Interrupt() = 0;
  virtual void Flush() = 0;
  virtual void Close() = 0;
};

}  // namespace cvn
