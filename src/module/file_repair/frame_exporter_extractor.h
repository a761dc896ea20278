// Frame extractor over the export library's frame exporter: software
// decoding of one file's video track, damaged data failing the decode.
#pragma once

#include <memory>
#include <string>

#include "file_repair/repair_steps.h"

namespace wek {
class FrameExporter;
}

namespace repair {

class FrameExporterExtractor : public FrameExtractor {
 public:
  explicit FrameExporterExtractor(std::string utf8_path);
  ~FrameExporterExtractor() override;

  bool Prepare() override;
  double GetDurationMs() const override { return duration_ms_; }
  // Lands on the key frame at or before the time; decoding goes on from there.
  bool Seek(double time_ms, bool key_frame) override;
  // Only a frame decoded without error counts; a packet that fails to decode
  // is counted and passed, as ffmpeg passes it.
  std::optional<double> NextVideoFrame() override;
  void Release() override;
  // Packets that failed to decode since the extractor was made.
  int decode_failures() const { return decode_failures_; }

 private:
  std::string path_;
  std::unique_ptr<wek::FrameExporter> exporter_;
  double duration_ms_ = 0;
  int decode_failures_ = 0;
};

}  // namespace repair
