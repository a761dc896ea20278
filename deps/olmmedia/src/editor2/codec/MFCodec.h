// AAC through the system media runtime, loaded at run time: its binding, the
// AAC transforms and the negotiation of their media types against a codec
// context. Without the runtime the codecs refuse to open and the facades fall
// back to FFmpeg.
#pragma once

#include <list>
#include <memory>

#include "av_toolbox/codec_interfaces.h"
#include "media_foundation/com_apartment.h"
#include "media_foundation/mf_transform.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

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

using media_foundation::MediaTypePtr;
using media_foundation::TransformPtr;

bool CreateMFTransform(const std::shared_ptr<AVCodecContext>& context, bool isDecoder, TransformPtr* transform);
bool SetupMFInOutType(const std::shared_ptr<AVCodecContext>& context, const TransformPtr& transform,
                      bool isDecoder, uint32_t* inputStream, uint32_t* outputStream);
// 1 set, 0 the other side first, negative a failure.
int ChooseMFInputType(const std::shared_ptr<AVCodecContext>& context, const TransformPtr& transform,
                      uint32_t inputStream, bool isDecoder);
int ChooseMFOutputType(const std::shared_ptr<AVCodecContext>& context, const TransformPtr& transform,
                       uint32_t outputStream, bool isDecoder);
int AdjustMFInputTypeForEncoder(const std::shared_ptr<AVCodecContext>& context, const MediaTypePtr& type);
int ConfigureMFAACInputType(const std::shared_ptr<AVCodecContext>& context, const MediaTypePtr& type);
AVSampleFormat GetMFSampleFormat(const MediaTypePtr& type);
bool UpdateContext(const TransformPtr& transform, const std::shared_ptr<AVCodecContext>& context,
                   uint32_t inputStream, uint32_t outputStream, bool isDecoder);
// The sample rate and channel count of an MPEG-4 audio config (0
// where it names a reserved one); false for a config cut short or with an
// invalid channel configuration.
bool ParseMpeg4AudioConfig(const uint8_t* data, int size, int* sampleRate, int* channels);
// The encoder's bit rate: the first of 96, 128, 160, 192 kbit/s not below
// the asked one, 128 above them all.
int64_t ChooseMFEncoderBitRate(int64_t bitRate);

class BSFFilter;

// Items the transform refused wait, oldest first, and go before new ones:
// at most 30 frames in the encoder, 31 packets in the decoder.
constexpr size_t kMFMaxWaitingFrames = 30;
constexpr size_t kMFMaxWaitingPackets = 31;

class MFDecoder : public AbstractDecoder {
 public:
  explicit MFDecoder(const std::shared_ptr<AVCodecContext>& context);
  ~MFDecoder() override;

  int Open() override;
  int SendPacket(const std::shared_ptr<AVPacket>& packet) override;
  int SendEOF() override;
  int ReceiveFrame(std::shared_ptr<AVFrame>& frame) override;
  void FlushBuffer() override;
  std::shared_ptr<AVCodecContext> GetCodecContext() override { return context_; }

 private:
  int DoSendPacket(const std::shared_ptr<AVPacket>& packet);
  int DoReceiveFrame(std::shared_ptr<AVFrame>& frame);

  std::list<std::shared_ptr<AVPacket>> waiting_;
  std::list<std::shared_ptr<AVFrame>> ready_;
  std::shared_ptr<AVCodecContext> context_;
  // Left after the transform and the samples are released.
  media_foundation::ComApartment com_;
  TransformPtr trans_;
  media_foundation::SamplePtr outSample_;
  uint32_t inputStream_ = 0;
  uint32_t outputStream_ = 0;
  std::shared_ptr<BSFFilter> adtsConverter_;
  bool inputEnded_ = false;
};

class MFEncoder : public AbstractEncoder {
 public:
  explicit MFEncoder(const std::shared_ptr<AVCodecContext>& context);
  ~MFEncoder() override;

  int Open() override;
  int SendFrame(const std::shared_ptr<AVFrame>& frame) override;
  int SendEOF() override;
  int ReceivePacket(std::shared_ptr<AVPacket>& packet) override;
  std::shared_ptr<AVCodecContext> GetCodecContext() override { return context_; }

 private:
  int DoSendFrame(const std::shared_ptr<AVFrame>& frame);
  int DoReceivePacket(std::shared_ptr<AVPacket>& packet);

  std::list<std::shared_ptr<AVFrame>> waiting_;
  std::list<std::shared_ptr<AVPacket>> ready_;
  std::shared_ptr<AVCodecContext> context_;
  // Left after the transform and the samples are released.
  media_foundation::ComApartment com_;
  TransformPtr trans_;
  media_foundation::SamplePtr outSample_;
  uint32_t inputStream_ = 0;
  uint32_t outputStream_ = 0;
  bool inputEnded_ = false;
};

}  // namespace cvn
