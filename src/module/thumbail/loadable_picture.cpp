#include "thumbail/loadable_picture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "Base/ColorFormat.h"

namespace repair {

std::shared_ptr<AVFrame> LoadablePicture(const std::shared_ptr<AVFrame>& frame) {
  if (!frame || olmrender::MakeColorFormat(frame->format, frame->color_range) != olmrender::UNDEFINED_FORMAT)
    return frame;
  std::shared_ptr<AVFrame> out(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  out->format = AV_PIX_FMT_YUV420P;
  out->width = frame->width;
  out->height = frame->height;
  if (av_frame_get_buffer(out.get(), 0) < 0) return nullptr;
  SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                   frame->width, frame->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                   nullptr);
  if (!sws) return nullptr;
  sws_scale(sws, frame->data, frame->linesize, 0, frame->height, out->data, out->linesize);
  sws_freeContext(sws);
  av_frame_copy_props(out.get(), frame.get());
  return out;
}

}  // namespace repair
