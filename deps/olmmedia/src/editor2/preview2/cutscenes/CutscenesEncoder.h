// Compresses single frames of the export's cut-scene cache, one file each,
// and writes a cut scene's audio into a cache container.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "av_toolbox/media_error.h"
#include "editor2/MediaSample.h"
#include "editor2/codec/FFmpegEncoder.h"
#include "editor2/writer/MediaAssetWriter.h"
#include "editor2/writer/MediaAssetWriterInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

struct SwsContext;

namespace cvn {

class CutscenesEncoder {
 public:
  // `codecName` is an FFmpeg encoder name ("mjpeg"); without `keepSize`
  // frames above 1036800 pixels are scaled to a longer side of 1440.
  CutscenesEncoder(const std::string& codecName, bool keepSize, bool hwaccel);
  ~CutscenesEncoder();
  CutscenesEncoder(const CutscenesEncoder&) = delete;
  CutscenesEncoder& operator=(const CutscenesEncoder&) = delete;

  // Passed at the encoder's next opening; negative leaves it out.
  void SetQScale(int qscale) { qscale_ = qscale; }
  // Encodes the sample's frame and writes its cache file. The first error is
  // kept and returned by every later call.
  ErrorPtr Encode(const std::shared_ptr<MediaSample>& sample, const std::string& cacheFile);
  // Drains the encoder into the pending files and releases it.
  ErrorPtr CloseEncoder();

 private:
  struct Pending {
    int64_t pts;
    std::string file;
    bool isFullRange;
    int colorSpace;
  };

  // The pixel format the frame is encoded in, which ConvertSample yields.
  AVPixelFormat TargetFormat(int sourceFormat) const;
  std::shared_ptr<MediaSample> ConvertSample(const std::shared_ptr<MediaSample>& sample, int width, int height,
                                             AVPixelFormat format, bool* isFullRange, int* colorSpace);
  // Point sampling through the cached context, with these YUV coefficients
  // and ranges (1 full, 0 limited) on the two sides.
  std::shared_ptr<AVFrame> SwsConvert(const AVFrame& source, int width, int height, AVPixelFormat format,
                                      const int* coefficients, int srcRange, int dstRange);
  ErrorPtr CreateEncoder(int width, int height, AVPixelFormat format);
  ErrorPtr WritePendingPackets(const std::vector<std::shared_ptr<AVPacket>>& packets);
  ErrorPtr WritePacketToFile(const std::shared_ptr<AVPacket>& packet, const uint8_t* extradata, int extradataSize,
                             const std::string& file, bool isFullRange, int colorSpace);

  std::string codecName_;
  bool keepSize_;
  bool hwaccel_;
  std::shared_ptr<FFmpegEncoder> encoder_;
  ErrorPtr error_;
  const AVCodec* codec_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int pixelFormat_ = -1;
  std::list<Pending> pending_;
  int64_t frameCount_ = 0;
  SwsContext* scaler_ = nullptr;
  int qscale_ = -1;
};

// Writes the audio packets of a cut scene into "<cache path>.temp" and moves
// it to the cache path when closed; after a failure it is removed.
class CutscenesAudioWriter {
 public:
  // The stream description is what the packets were demuxed with.
  CutscenesAudioWriter(const std::string& url, const std::string& cachePath,
                       const std::shared_ptr<AVStream>& audioStream);
  ~CutscenesAudioWriter();
  CutscenesAudioWriter(const CutscenesAudioWriter&) = delete;
  CutscenesAudioWriter& operator=(const CutscenesAudioWriter&) = delete;

  ErrorPtr WriteSample(const std::shared_ptr<MediaSample>& sample);
  ErrorPtr Close();
  void Dump();

 private:
  int64_t firstPts_;
  int64_t lastPts_;
  std::string url_;
  std::string cachePath_;
  bool started_ = false;
  ErrorPtr error_;
  std::shared_ptr<AVStream> audioStream_;
  std::shared_ptr<MediaAssetWriter> writer_;
  std::shared_ptr<MediaAssetWriterInput> input_;
};

}  // namespace cvn
