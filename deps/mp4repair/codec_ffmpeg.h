// FFmpeg edge of the decoding detectors: the global log level is changed
// only for the span of a guard, and candidate bytes reach a decoder through
// a copy followed by the zeroed padding FFmpeg's readers may touch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cvn::mp4repair {

// Sets FFmpeg's global log level and restores the previous one on exit.
class FFmpegLogLevel {
 public:
  explicit FFmpegLogLevel(int level);
  ~FFmpegLogLevel();
  FFmpegLogLevel(const FFmpegLogLevel&) = delete;
  FFmpegLogLevel& operator=(const FFmpegLogLevel&) = delete;

 private:
  int saved_;
};

// A reusable copy of candidate bytes with AV_INPUT_BUFFER_PADDING_SIZE zero
// bytes behind them.
class PaddedBytes {
 public:
  // Copies `size` bytes and returns the copy's first byte.
  uint8_t* Assign(const uint8_t* data, size_t size);

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace cvn::mp4repair
