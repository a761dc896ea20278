// Turns the packets of cut-scene cache files back into decoded samples, with
// the size, extradata, range and colour space their file heads give, through
// the FFmpeg decoder facade.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/media_error.h"
#include "editor2/MediaSample.h"
#include "editor2/MediaSampleMeta.h"
#include "editor2/codec/FFmpegDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace cvn {

class CutscenesDecoder {
 public:
  // "libx264" is taken as "h264"; the decoder name is the facade's log name.
  CutscenesDecoder(const std::string& codecName, const std::string& decoderName);

  // Decodes the sample's packet; a change of size or extradata first flushes
  // the open decoder into `out`. The first error is kept for every later call.
  ErrorPtr Decode(const std::shared_ptr<MediaSample>& sample, int width, int height, bool isFullRange,
                  int colorSpace, const uint8_t* extradata, int extradataSize,
                  std::vector<std::shared_ptr<MediaSample>>& out);
  ErrorPtr Flush(std::vector<std::shared_ptr<MediaSample>>& out);

 private:
  struct Pending {
    std::shared_ptr<MediaSampleMeta> meta;
    bool isFullRange;
    int colorSpace;
  };

  ErrorPtr OpenDecoder();
  // Gives the decoded sample its packet's meta, range and colour space.
  void Restore(MediaSample& sample, bool relabelRange);

  std::string codecName_;
  std::string decoderName_;
  std::shared_ptr<FFmpegDecoder> decoder_;
  const AVCodec* codec_ = nullptr;
  ErrorPtr error_;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> extradata_;
  std::list<Pending> pending_;
};

}  // namespace cvn
