// Splits a byte stream into frames with FFmpeg's parser for one codec.
#pragma once

#include <cstdint>
#include <functional>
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

  bool IsValid() const { return parser_ != nullptr && codecContext_ != nullptr; }
  // Appends every frame the bytes complete, each with its offset from the
  // first byte ever fed (`pos`) and its length; (nullptr, 0) flushes.
  // 0, or the parser's negative error (frames appended before it stay).
  int Parse(const uint8_t* data, int size, std::vector<std::shared_ptr<AVPacket>>* out);
  // The number of whole frames the bytes complete, or the parser's negative
  // error; positions are not kept. It shares the parser's state with Parse:
  // an object serves one of the two.
  int CountFrames(const uint8_t* data, int size);

  // The parser's flag word (PARSER_FLAG_*); 0, and setting ignored, without
  // a parser.
  int GetFlags() const;
  void SetFlags(int flags);

 private:
  // Feeds the bytes (a flush for none) and calls onFrame for every frame
  // that comes out; 0 or the parser's negative error.
  int Run(const uint8_t* data, int size, int64_t position,
          const std::function<void(uint8_t*, int)>& onFrame);

  AVCodecParserContext* parser_ = nullptr;
  AVCodecContext* codecContext_ = nullptr;
  int64_t offset_ = 0;
};

}  // namespace cvn
