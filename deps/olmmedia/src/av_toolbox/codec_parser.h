// Splits a byte stream into frames with FFmpeg's parser for one codec.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace cvn {

class CodecParser {
 public:
  explicit CodecParser(AVCodecID codec);
  ~CodecParser();
  CodecParser(const CodecParser&) = delete;
  CodecParser& operator=(const CodecParser&) = delete;

  bool IsValid() const { return parser_ != nullptr && context_ != nullptr; }
  // Appends every frame the bytes complete, each with its offset from the
  // first byte ever fed (`pos`) and its length; (nullptr, 0) flushes.
  // 0, or the parser's negative error (frames appended before it stay).
  int Parse(const uint8_t* data, int size, std::vector<std::shared_ptr<AVPacket>>* out);

 private:
  AVCodecParserContext* parser_ = nullptr;
  AVCodecContext* context_ = nullptr;
  int64_t fed_ = 0;
};

}  // namespace cvn
