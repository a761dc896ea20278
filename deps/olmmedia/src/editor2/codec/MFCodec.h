// AAC through the system media runtime, loaded at run time. Without the
// runtime the codecs refuse to open and the facades fall back to FFmpeg.
#pragma once

#include <memory>

#include "av_toolbox/codec_interfaces.h"

namespace cvn {

// The process-wide binding of the runtime library.
struct MFInstance {
  MFInstance();
  ~MFInstance();
  MFInstance(const MFInstance&) = delete;
  MFInstance& operator=(const MFInstance&) = delete;

  void* module = nullptr;
  void* entryPoints[6] = {};
  bool available = false;
};

MFInstance& GetMFInstance();

class MFDecoder : public AbstractDecoder {
 public:
  explicit MFDecoder(const std::shared_ptr<AVCodecContext>& context);
  ~MFDecoder() override;

  int Open() override;
  int SendPacket(const std::shared_ptr<AVPacket>& packet) override;
  int SendEOF() override;
  int ReceiveFrame(std::shared_ptr<AVFrame>* frame) override;
  void FlushBuffer() override {}
  std::shared_ptr<AVCodecContext> GetCodecContext() override { return context_; }

 private:
  std::shared_ptr<AVCodecContext> context_;
};

class MFEncoder : public AbstractEncoder {
 public:
  explicit MFEncoder(const std::shared_ptr<AVCodecContext>& context);
  ~MFEncoder() override;

  int Open() override;
  int SendFrame(const std::shared_ptr<AVFrame>& frame) override;
  int SendEOF() override;
  int ReceivePacket(std::shared_ptr<AVPacket>* packet) override;
  std::shared_ptr<AVCodecContext> GetCodecContext() override { return context_; }

 private:
  std::shared_ptr<AVCodecContext> context_;
};

}  // namespace cvn
