// FFmpeg's decoders behind the decoder interface.
#pragma once

#include <cstdint>
#include <memory>

#include "av_toolbox/codec_interfaces.h"

namespace cvn {

class Decoder : public AbstractDecoder {
 public:
  explicit Decoder(std::shared_ptr<AVCodecContext> context);
  ~Decoder() override = default;

  // Opens a Quick Sync decoder with GPU copy.
  void set_gpu_copy(bool enable) { gpuCopy_ = enable; }

  int Open() override;
  int SendPacket(const std::shared_ptr<AVPacket>& packet) override;
  int SendEOF() override;
  int ReceiveFrame(std::shared_ptr<AVFrame>& frame) override;
  void FlushBuffer() override;
  std::shared_ptr<AVCodecContext> GetCodecContext() override { return dec_ctx_; }

  // True when the stream cannot hold B-frames, so CUVID may keep fewer surfaces.
  static bool CanReduceSurfacePoolSize(const AVCodecContext* context, const uint8_t* extradata,
                                       int size);

 private:
  std::shared_ptr<AVCodecContext> dec_ctx_;
  bool firstPacketSent_ = false;
  int64_t nextAudioPts_ = AV_NOPTS_VALUE;
  bool audioTimeStarted_ = false;
  bool gpuCopy_ = false;
};

}  // namespace cvn
