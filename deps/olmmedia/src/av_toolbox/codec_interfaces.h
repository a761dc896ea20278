// The decoder and encoder interfaces the codec facades drive; FFmpeg's
// send/receive contract and error numbers.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace cvn {

class AbstractDecoder {
 public:
  virtual ~AbstractDecoder() = default;
  virtual int Open() = 0;
  virtual int SendPacket(const std::shared_ptr<AVPacket>& packet) = 0;
  virtual int SendEOF() = 0;
  virtual int ReceiveFrame(std::shared_ptr<AVFrame>& frame) = 0;
  virtual void FlushBuffer() = 0;
  virtual std::shared_ptr<AVCodecContext> GetCodecContext() = 0;
};

class AbstractEncoder {
 public:
  virtual ~AbstractEncoder() = default;
  virtual int Open() = 0;
  virtual int SendFrame(const std::shared_ptr<AVFrame>& frame) = 0;
  virtual int SendEOF() = 0;
  virtual int ReceivePacket(std::shared_ptr<AVPacket>& packet) = 0;
  virtual std::shared_ptr<AVCodecContext> GetCodecContext() = 0;
};

}  // namespace cvn
