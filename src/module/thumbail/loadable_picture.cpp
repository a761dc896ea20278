/*
 * Passes a decoded picture through when it already has a texture colour format, and otherwise
 * returns a yuv420p copy of the same size made with swscale.
 */
#include "thumbail/loadable_picture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "Base/ColorFormat.h"
#include "llog/llog.h"

namespace repair {

std::shared_ptr<AVFrame> LoadablePicture(const std::shared_ptr<AVFrame>& frame) {
  // A null frame comes back as null through this same return, and an accepted frame is shared, not
  // copied.
  if (!frame || olmrender::MakeColorFormat(frame->format, frame->color_range) != olmrender::UNDEFINED_FORMAT)
    return frame;
  // The scaler stops the program on a format it has no description of, and
  // reads planes the frame must have.
  const auto format = static_cast<AVPixelFormat>(frame->format);
  if (av_pix_fmt_desc_get(format) == nullptr || !sws_isSupportedInput(format) || frame->width <= 0 ||
      frame->height <= 0 || frame->data[0] == nullptr) {
    LLOG(ERROR) << "a picture of pixel format " << frame->format << " at " << frame->width << "x" << frame->height
                << " cannot be converted for its texture";
    return nullptr;
  }
  // The deleter frees the frame together with its buffer references, so the early returns below
  // leak nothing.
  std::shared_ptr<AVFrame> out(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  out->format = AV_PIX_FMT_YUV420P;
  out->width = frame->width;
  out->height = frame->height;
  // The format and size must be set by now, since the buffer is laid out from them.
  if (av_frame_get_buffer(out.get(), 0) < 0) return nullptr;
  SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                   frame->width, frame->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                   nullptr);
  if (!sws) return nullptr;
  sws_scale(sws, frame->data, frame->linesize, 0, frame->height, out->data, out->linesize);
  sws_freeContext(sws);
  // Brings over metadata such as timestamps and colour properties; the format, the size and the
  // pixels stay those of the new frame.
  av_frame_copy_props(out.get(), frame.get());
  return out;
}

}  // namespace repair
