// Our pass over an MP4/MOV file's boxes after FFmpeg opened it: the camera
// metadata marks (`cvnt` and the tail `free`), spatial audio (`SA3D`), the
// "camm" handler and the composition offsets FFmpeg 5.1 keeps private.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "av_toolbox/box_walker.h"
#include "av_toolbox/mov_stream_times.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace cvn {

// Codec id of "camm" tracks: one past AV_CODEC_ID_BIN_DATA's neighbours,
// below AV_CODEC_ID_PROBE, assigned to no FFmpeg codec.
constexpr int kCammCodecId = 0x18808;

constexpr char kCvntMagic[] = "8db42d694ccc418790edff439fe026bf";

// Receives "cvn-meta-header-offset" / "cvn-meta-tailer-offset" with an
// absolute offset and a length.
using MovMetaCallback = std::function<void(const char* key, int64_t offset, int64_t length)>;

struct MovTrackInfo {
  uint32_t trackId = 0;
  uint32_t handler = 0;
  bool spatialAudio = false;
  MovStreamTimes times;
};

struct MovReaderPassResult {
  int result = 0;  // 0, or the error that fails the open
  bool foundCvnt = false;
  std::vector<MovTrackInfo> tracks;
};

MovReaderPassResult RunMovReaderPass(BoxByteSource& source, const MovMetaCallback& callback);

// Puts the pass's findings on the streams (matched by track id): the camm
// codec id, the "spatial_audio" mark and the composition offsets.
void ApplyMovReaderPass(AVFormatContext* context, const MovReaderPassResult& pass);
// Drops the registered offsets of the context's streams.
void ForgetMovReaderPass(AVFormatContext* context);

bool IsMovFormat(const AVFormatContext* context);

}  // namespace cvn
