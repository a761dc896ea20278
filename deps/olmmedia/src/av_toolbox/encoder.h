// FFmpeg's encoders behind the encoder interface.
#pragma once

#include <memory>

#include "av_toolbox/codec_interfaces.h"

namespace cvn {

class Encoder : public AbstractEncoder {
 public:
  explicit Encoder(std::shared_ptr<AVCodecContext> context);
  ~Encoder() override;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  int Open() override;
  // Sends a new reference to the frame with its picture type cleared, so the
  // encoder chooses frame types itself.
  int SendFrame(const std::shared_ptr<AVFrame>& frame) override;
  int SendEOF() override;
  int ReceivePacket(std::shared_ptr<AVPacket>& packet) override;
  std::shared_ptr<AVCodecContext> GetCodecContext() override { return context_; }

 private:
  std::shared_ptr<AVCodecContext> context_;
  AVPacket* bufferPkt_ = nullptr;
};

}  // namespace cvn
