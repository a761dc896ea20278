// What an export's encoder and container are asked for: the video option
// (with the software encoder's options when encoding in software) and the
// audio option. Filled by the export driver, read by the frame writer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

namespace wek {

struct X264EncodeOption {
  std::string x264Preset;
  std::string videoEncoderProfile;
  std::string videoEncodeTune;
  int32_t videoLevel = 0;  // level × 10

  void str() const;
};

struct VideoEncodeOption {
  AVCodecID codecId = AV_CODEC_ID_H264;
  AVPixelFormat videoFormat = AV_PIX_FMT_NV12;
  std::string fileType = "mp4";
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitrate = 0;
  int32_t videoGopSize = -1;
  double fps = 0.0;
  bool isSpherical = false;
  bool is3DLeftRight = false;
  std::string make;
  std::string model;
  std::string comment;
  int32_t videoType = 0;  // 1: live output, fragmented MP4
  std::shared_ptr<X264EncodeOption> x264EncodeOption;
  std::optional<AVColorRange> colorRange;
  std::optional<AVColorSpace> colorSpace;

  void str() const;
};

struct AudioEncodeOption {
  int32_t audioBitrate = 0;
  int32_t sampleRate = 0;
  int32_t nbSample = 0;
  int32_t channelLayout = 0;  // the channel count: 1 or 2

  void str() const;
};

// The writer module's process-wide colour-space switch, on unless switched
// off: with it off, an export without the software encoder's options is
// tagged smpte170m.
bool IsHwEncodeColorSpaceFromSource();
void SetHwEncodeColorSpaceFromSource(bool on);

}  // namespace wek
