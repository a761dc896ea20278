/*
 * Wraps one libswscale context that is created from a source frame and then reused. Open must come
 * first; SetColorAttr adjusts the context it made, and ScaleFrame converts into a newly allocated
 * frame on each call. Before converting, ScaleFrame asks Fits to compare the frame with the
 * geometry stored in the context, so a change of size or format in the stream is reported rather
 * than scaled.
 */
#include "av_toolbox/scaler.h"

#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/frame_util.h"
#include "llog/llog.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace cvn {

Scaler::Scaler(int width, int height, int format, int flags)
    : width_(width), height_(height), flags_(flags), format_(format) {}

Scaler::~Scaler() { sws_freeContext(context_); }

bool Scaler::Open(const std::shared_ptr<AVFrame>& source) {
  // Once a context exists the source is not examined, so true does not mean that this frame fits;
  // Fits answers that.
  if (context_ == nullptr) {
    // libswscale asserts on a pixel format it has no description of, and
    // ends the process.
    const auto input = static_cast<AVPixelFormat>(source->format);
    const auto output = static_cast<AVPixelFormat>(format_);
    if (av_pix_fmt_desc_get(input) == nullptr || av_pix_fmt_desc_get(output) == nullptr) {
      LLOG(ERROR) << "scaler refused, unknown pixel format: " << source->format << " -> " << format_;
      return false;
    }
    context_ = sws_getContext(source->width, source->height,
                              static_cast<AVPixelFormat>(source->format), width_, height_,
                              static_cast<AVPixelFormat>(format_), flags_, nullptr, nullptr,
                              nullptr);
  }
  return context_ != nullptr;
}

bool Scaler::SetColorAttr(AVColorRange range, AVColorSpace space) {
  if (context_ == nullptr) return false;
  int* inTable = nullptr;
  int* outTable = nullptr;
  int srcRange = 0;
  int dstRange = 0;
  int brightness = 0;
  int contrast = 0;
  int saturation = 0;
  // Reads the current settings so that brightness, contrast and saturation can be passed back
  // unchanged; the tables and ranges read here are replaced.
  int ret = sws_getColorspaceDetails(context_, &inTable, &srcRange, &outTable, &dstRange,
                                     &brightness, &contrast, &saturation);
  if (ret < 0) {
    LLOG(ERROR) << "sws_getColorspaceDetails failed, " << AVErrorToString(ret);
    return false;
  }
  // The same table and range go to both sides, so this call asks for no change of matrix or range
  // between input and output.
  const int full = range == AVCOL_RANGE_JPEG ? 1 : 0;
  const int* table = sws_getCoefficients(space == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
  ret = sws_setColorspaceDetails(context_, table, full, table, full, brightness, contrast,
                                 saturation);
  if (ret < 0) LLOG(ERROR) << "sws_setColorspaceDetails " << AVErrorToString(ret);
  return ret >= 0;
}

bool Scaler::Fits(const AVFrame& source) const {
  if (context_ == nullptr) return false;
  int64_t width = 0, height = 0, format = 0;
  // The geometry is read back from the context's own options, so no second copy has to be kept in
  // step with it. A failed read counts as not fitting.
  if (av_opt_get_int(context_, "srcw", 0, &width) < 0 || av_opt_get_int(context_, "srch", 0, &height) < 0 ||
      av_opt_get_int(context_, "src_format", 0, &format) < 0) {
    return false;
  }
  return width == source.width && height == source.height && format == source.format;
}

int Scaler::ScaleFrame(const std::shared_ptr<AVFrame>& source, std::shared_ptr<AVFrame>* out) {
  // Also catches a call before a successful Open, because Fits is false without a context.
  if (!Fits(*source)) {
    LLOG(ERROR) << "scale err:" << AVErrorToString(AVERROR(EINVAL));
    // On the failure paths the caller's pointer is emptied, so a frame from an earlier call cannot
    // be taken for this one's result.
    out->reset();
    return AVERROR(EINVAL);
  }
  std::shared_ptr<AVFrame> frame = NewVideoAVFrame(width_, height_, format_, 32);
  if (!frame) {
    LLOG(ERROR) << "scale err:" << AVErrorToString(AVERROR(ENOMEM));
    out->reset();
    return AVERROR(ENOMEM);
  }
  // The whole picture is passed as one slice starting at row 0.
  const int ret = sws_scale(context_, source->data, source->linesize, 0, source->height,
                            frame->data, frame->linesize);
  if (ret < 0) {
    LLOG(ERROR) << "scale err:" << AVErrorToString(ret);
    out->reset();
    return ret;
  }
  // Copies timestamps and other metadata but not size or pixel format, which stay those of the new
  // frame.
  av_frame_copy_props(frame.get(), source.get());
  *out = frame;
  // On success this is the height of the output slice, not 0, so callers must test for a negative
  // value.
  return ret;
}

}  // namespace cvn
