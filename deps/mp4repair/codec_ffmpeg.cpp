/*
 * Saves and restores FFmpeg's log level by scope, and refills one padded buffer per candidate.
 */
#include "codec_ffmpeg.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace cvn::mp4repair {

FFmpegLogLevel::FFmpegLogLevel(int level) : saved_(av_log_get_level()) { av_log_set_level(level); }

FFmpegLogLevel::~FFmpegLogLevel() { av_log_set_level(saved_); }

uint8_t* PaddedBytes::Assign(const uint8_t* data, size_t size) {
  bytes_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
  if (size > 0) std::memcpy(bytes_.data(), data, size);
  // resize zeroes only the bytes it adds, so a smaller refill would leave old data here.
  std::memset(bytes_.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  return bytes_.data();
}

}  // namespace cvn::mp4repair
