/*
 * Cuts bytes that arrive in arbitrary pieces into frames through one FFmpeg parser and its codec
 * context. Parse and CountFrames both go through Run, which calls av_parser_parse2 until the input
 * is used up and hands each frame to a callback. A frame cut off by the end of a piece stays in
 * the parser, so pieces go in stream order and a flush comes last.
 */
#include "av_toolbox/codec_parser.h"

#include "av_toolbox/packet_util.h"

namespace cvn {

CodecParser::CodecParser(AVCodecID codec) {
  const AVCodec* decoder = avcodec_find_decoder(codec);
  if (decoder != nullptr) codecContext_ = avcodec_alloc_context3(decoder);
  // Made after the context, so a parser never exists without one; a codec with no decoder leaves
  // both null, and Run needs both.
  if (codecContext_ != nullptr) parser_ = av_parser_init(codec);
}

CodecParser::~CodecParser() {
  avcodec_free_context(&codecContext_);
  if (parser_ != nullptr) av_parser_close(parser_);
}

int CodecParser::Run(const uint8_t* data, int size, int64_t position,
                     const std::function<void(uint8_t*, int)>& onFrame) {
  const bool flush = data == nullptr || size <= 0;
  int offset = 0;
  do {
    uint8_t* frame = nullptr;
    int frameSize = 0;
    const int used = av_parser_parse2(parser_, codecContext_, &frame, &frameSize,
                                      flush ? nullptr : data + offset, flush ? 0 : size - offset,
                                      AV_NOPTS_VALUE, AV_NOPTS_VALUE, position + offset);
    if (used < 0) return used;
    offset += used;
    if (frameSize > 0) {
      onFrame(frame, frameSize);
    } else if (flush || used == 0) {
      // A flush repeats until it yields no frame; with input, a call that neither consumes nor
      // emits would otherwise loop forever.
      break;
    }
  } while (flush || offset < size);
  return 0;
}

int CodecParser::Parse(const uint8_t* data, int size,
                       std::vector<std::shared_ptr<AVPacket>>* out) {
  const int ret = Run(data, size, offset_, [&](uint8_t* frame, int frameSize) {
    // key_frame is -1 when the parser does not know, hence the picture type as a second sign;
    // non-video packets are all marked key.
    const bool key = codecContext_->codec_type != AVMEDIA_TYPE_VIDEO || parser_->key_frame == 1 ||
                     parser_->pict_type == AV_PICTURE_TYPE_I;
    std::shared_ptr<AVPacket> packet =
        NewPacketFromBuf(frame, frameSize, AV_NOPTS_VALUE, AV_NOPTS_VALUE, key, 0);
    packet->pos = parser_->frame_offset;
    out->push_back(packet);
  });
  if (ret < 0) return ret;
  // Keeps positions continuous: after a first piece of 1000 bytes, the next one starts at 1000.
  if (data != nullptr && size > 0) offset_ += size;
  return 0;
}

int CodecParser::CountFrames(const uint8_t* data, int size) {
  int frames = 0;
  const int ret = Run(data, size, 0, [&](uint8_t*, int) { ++frames; });
  return ret < 0 ? ret : frames;
}

int CodecParser::GetFlags() const { return parser_ != nullptr ? parser_->flags : 0; }

void CodecParser::SetFlags(int flags) {
  if (parser_ != nullptr) parser_->flags = flags;
}

}  // namespace cvn
