// ProRes 422 frames through the ProRes encoder library, one packet per frame,
// timed by the frame count at the context's frame rate.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "av_toolbox/codec_interfaces.h"

namespace prores {
struct PREncoder;
}

namespace cvn {

// FFmpeg colour values as the ProRes header expresses them (2: not given).
int GetProresColorPrimaries(int primaries);
int GetProresTransferFunction(int transfer);
int GetProresYCBCRMatrix(int matrix);
// The header's frame-rate code of an exact rate, 0 when it has none.
int GetProresFrameRateCode(AVRational framerate);

class ProresEncoder : public AbstractEncoder {
 public:
  // Fixes the stream's parameters in the shared context.
  explicit ProresEncoder(const std::shared_ptr<AVCodecContext>& context);
  ~ProresEncoder() override;
  ProresEncoder(const ProresEncoder&) = delete;
  ProresEncoder& operator=(const ProresEncoder&) = delete;

  int Open() override;
  int SendFrame(const std::shared_ptr<AVFrame>& frame) override;
  // AVERROR_EOF, or AVERROR_EXTERNAL after a failed frame: never 0.
  int SendEOF() override;
  int ReceivePacket(std::shared_ptr<AVPacket>& packet) override;
  std::shared_ptr<AVCodecContext> GetCodecContext() override { return enc_ctx_; }

 private:
  std::shared_ptr<AVCodecContext> enc_ctx_;
  std::list<std::shared_ptr<AVPacket>> ready_;
  int lastError_ = 0;
  bool inputEnded_ = false;
  prores::PREncoder* encoder_ = nullptr;
  uint32_t codecType_;
  int maxFrameSize_ = 0;
  int64_t frameCount_ = 0;
  int frameRateCode_ = 0;
};

}  // namespace cvn
