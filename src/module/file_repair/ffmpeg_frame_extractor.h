// Frame extractor over FFmpeg: software decoding of one file's video track.
#pragma once

#include <memory>
#include <string>

#include "file_repair/repair_steps.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace repair {

class FfmpegFrameExtractor : public FrameExtractor {
 public:
  explicit FfmpegFrameExtractor(std::string utf8_path);
  ~FfmpegFrameExtractor() override;

  bool Prepare() override;
  double GetDurationMs() const override { return duration_ms_; }
  bool Seek(double time_ms, bool key_frame) override;
  bool NextVideoFrame() override;
  void Release() override;
  // Packets that failed to decode since the extractor was made.
  int decode_failures() const { return decode_failures_; }

 private:
  void CountDecodeFailure(int error);

  std::string path_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_ = -1;
  double duration_ms_ = 0;
  int decode_failures_ = 0;
};

}  // namespace repair
