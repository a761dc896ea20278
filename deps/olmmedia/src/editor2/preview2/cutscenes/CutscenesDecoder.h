// Turns the packets of cut-scene cache files back into decoded samples, with
// the size, extradata, range and colour space their file heads give. It
// decodes with the toolbox's FFmpeg engine rather than the decoder facade,
// whose display rule would turn 4:2:2 pictures into 4:2:0.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/media_error.h"
#include "editor2/MediaSample.h"
#include "av_toolbox/decoder.h"
#include "editor2/MediaSampleMeta.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace cvn {

class CutscenesDecoder {
 public:
  // "libx264" is taken as "h264"; a non-empty decoder name picks FFmpeg's
  // decoder of that name.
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
  // Takes every frame the engine has ready.
  ErrorPtr ReceiveFrames(std::vector<std::shared_ptr<MediaSample>>& out, bool relabelRange);
  // Gives the decoded sample its packet's meta, range and colour space.
  void Restore(MediaSample& sample, bool relabelRange);

  std::string codecName_;
  std::string decoderName_;
  std::unique_ptr<Decoder> decoder_;
  const AVCodec* codec_ = nullptr;
  ErrorPtr error_;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> extradata_;
  std::list<Pending> pending_;
};

}  // namespace cvn
