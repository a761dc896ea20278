/*
 * Takes the first picture FFmpeg can decode from the best video stream of a file, together with
 * the turn needed to show it upright. The file is opened, its decoder set up and the display
 * matrix read, then packets are fed until one frame comes out. An Input on the stack owns the
 * FFmpeg objects, so every early return frees them, while the frame is reference counted and
 * outlives them. A frame in a format MakeColorFormat does not know goes through ToYuv420p first.
 */
#include "thumbail/video_frame_decoder.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include "Base/ColorFormat.h"
#include "llog/llog.h"

namespace repair {

namespace {

struct Input {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = av_packet_alloc();
  // These calls do nothing on a null pointer, so an Input left half filled by an early return is
  // cleaned up the same way.
  ~Input() {
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

std::shared_ptr<AVFrame> NewFrame() {
  return std::shared_ptr<AVFrame>(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
}

// yuv420p of the same picture, colour properties kept.
std::shared_ptr<AVFrame> ToYuv420p(const AVFrame* src) {
  std::shared_ptr<AVFrame> dst = NewFrame();
  dst->format = AV_PIX_FMT_YUV420P;
  dst->width = src->width;
  dst->height = src->height;
  // The buffer is sized from format, width and height, so those must be set first.
  if (av_frame_get_buffer(dst.get(), 0) < 0) return nullptr;
  SwsContext* sws = sws_getContext(src->width, src->height, static_cast<AVPixelFormat>(src->format), src->width,
                                   src->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!sws) return nullptr;
  sws_scale(sws, src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
  sws_freeContext(sws);
  av_frame_copy_props(dst.get(), src);
  return dst;
}

}  // namespace

DecodedPicture DecodeFirstVideoFrame(const std::string& path) {
  DecodedPicture out;
  Input in;
  if (avformat_open_input(&in.format, path.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(in.format, nullptr) < 0) {
    LLOG(ERROR) << "cannot open " << path;
    return out;
  }
  const AVCodec* decoder = nullptr;
  const int stream = av_find_best_stream(in.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream < 0 || !decoder) {
    LLOG(ERROR) << "no decodable video stream in " << path;
    return out;
  }
  AVStream* video = in.format->streams[stream];
  in.codec = avcodec_alloc_context3(decoder);
  if (!in.codec || avcodec_parameters_to_context(in.codec, video->codecpar) < 0 ||
      avcodec_open2(in.codec, decoder, nullptr) < 0) {
    LLOG(ERROR) << "cannot open the decoder of " << path;
    return out;
  }
  if (const uint8_t* matrix = av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
    const double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    // FFmpeg reports the angle counterclockwise, from -180 to 180, or NaN for an unusable matrix.
    // So -90 gives 450 and then 90 clockwise, and 90 gives 270.
    if (!std::isnan(angle)) out.rotation = std::fmod(360.0 - angle, 360.0);
  }
  av_seek_frame(in.format, stream, 0, AVSEEK_FLAG_BACKWARD);
  std::shared_ptr<AVFrame> frame = NewFrame();
  bool draining = false;
  while (true) {
    const int got = avcodec_receive_frame(in.codec, frame.get());
    if (got == 0) break;
    // EAGAIN asks for more input. Once draining there is none left to give, so anything but a
    // frame ends the search.
    if (got != AVERROR(EAGAIN) || draining) {
      LLOG(ERROR) << "no picture decoded from " << path;
      return out;
    }
    const int read = av_read_frame(in.format, in.packet);
    if (read < 0) {
      // At the end of input the null packet makes the decoder release pictures it still holds
      // back, so very short files can yield one too.
      draining = true;
      avcodec_send_packet(in.codec, nullptr);
      continue;
    }
    // A packet the decoder refuses (a damaged one) is skipped.
    if (in.packet->stream_index == stream) avcodec_send_packet(in.codec, in.packet);
    av_packet_unref(in.packet);
  }
  if (olmrender::MakeColorFormat(frame->format, frame->color_range) == olmrender::UNDEFINED_FORMAT) {
    frame = ToYuv420p(frame.get());
    if (!frame) {
      LLOG(ERROR) << "cannot convert the picture of " << path;
      return out;
    }
  }
  out.frame = frame;
  return out;
}

}  // namespace repair
