#include "picture_decode.h"

#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "codec_ffmpeg.h"

namespace cvn::mp4repair {

namespace {

struct ContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ParametersFree {
  void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// A decoder of its own: the engine's context of the stream stays as it is.
std::unique_ptr<AVCodecContext, ContextFree> OpenDecoder(const AVCodecContext& stream) {
  const AVCodec* decoder = avcodec_find_decoder(stream.codec_id);
  if (!decoder) return nullptr;
  std::unique_ptr<AVCodecParameters, ParametersFree> parameters(avcodec_parameters_alloc());
  std::unique_ptr<AVCodecContext, ContextFree> context(avcodec_alloc_context3(decoder));
  if (!parameters || !context || avcodec_parameters_from_context(parameters.get(), &stream) < 0 ||
      avcodec_parameters_to_context(context.get(), parameters.get()) < 0) {
    return nullptr;
  }
  context->thread_count = 1;
  if (avcodec_open2(context.get(), decoder, nullptr) < 0) return nullptr;
  return context;
}

}  // namespace

PictureDecode DecodeLastPicture(const AVCodecContext& stream, size_t count, const PictureBytes& picture) {
  if (count == 0) return PictureDecode::kUnchecked;
  const FFmpegLogLevel quiet(AV_LOG_QUIET);
  const auto context = OpenDecoder(stream);
  if (!context) return PictureDecode::kUnchecked;
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!packet || !frame) return PictureDecode::kUnchecked;
  const int64_t checked = int64_t(count) - 1;
  bool out = false;
  bool errors = false;
  // Pictures come out in display order: the checked one is told by its time.
  const auto drain = [&] {
    while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
      if (frame->pts == checked) {
        out = true;
        errors = errors || frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0;
      }
      av_frame_unref(frame.get());
    }
  };
  for (size_t index = 0; index < count; ++index) {
    const auto [data, size] = picture(index);
    if (!data || size <= 0 || av_new_packet(packet.get(), size) < 0) return PictureDecode::kErrors;
    std::memcpy(packet->data, data, size_t(size));
    packet->pts = packet->dts = int64_t(index);
    if (index == 0) packet->flags |= AV_PKT_FLAG_KEY;
    const int sent = avcodec_send_packet(context.get(), packet.get());
    av_packet_unref(packet.get());
    if (sent < 0 && int64_t(index) == checked) return PictureDecode::kErrors;
    drain();
  }
  avcodec_send_packet(context.get(), nullptr);
  drain();
  return out && !errors ? PictureDecode::kWhole : PictureDecode::kErrors;
}

}  // namespace cvn::mp4repair
