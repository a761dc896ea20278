#include "model/container_probe.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include <memory>

namespace repair {

namespace {

struct InputCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

}  // namespace

std::optional<ContainerInfo> ProbeContainer(const std::string& utf8_path, std::string* error) {
  AVFormatContext* raw = nullptr;
  int result = avformat_open_input(&raw, utf8_path.c_str(), nullptr, nullptr);
  if (result < 0) {
    if (error) *error = ErrorText(result);
    return std::nullopt;
  }
  std::unique_ptr<AVFormatContext, InputCloser> context(raw);
  result = avformat_find_stream_info(context.get(), nullptr);
  if (result < 0) {
    if (error) *error = ErrorText(result);
    return std::nullopt;
  }

  ContainerInfo info;
  if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
    info.duration = static_cast<double>(context->duration) / AV_TIME_BASE;
  }
  const int index = av_find_best_stream(context.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return info;
  AVStream* stream = context->streams[index];
  const AVCodecParameters* par = stream->codecpar;
  info.has_video = true;
  info.width = par->width;
  info.height = par->height;
  const AVRational rate = av_guess_frame_rate(context.get(), stream, nullptr);
  if (rate.num > 0 && rate.den > 0) info.frame_rate = av_q2d(rate);
  if (!info.duration && stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    info.duration = stream->duration * av_q2d(stream->time_base);
  }
  if (par->bit_rate > 0) info.video_bit_rate = static_cast<double>(par->bit_rate);
  info.color_range = par->color_range;
  info.color_space = par->color_space;

  size_t size = 0;
  if (const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_SPHERICAL, &size);
      data && size >= sizeof(AVSphericalMapping)) {
    info.spherical = true;
    info.equirectangular =
        reinterpret_cast<const AVSphericalMapping*>(data)->projection == AV_SPHERICAL_EQUIRECTANGULAR;
  }
  if (const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_STEREO3D, &size);
      data && size >= sizeof(AVStereo3D)) {
    switch (reinterpret_cast<const AVStereo3D*>(data)->type) {
      case AV_STEREO3D_2D: info.stereo_mode = 0; break;
      case AV_STEREO3D_SIDEBYSIDE: info.stereo_mode = 1; break;
      case AV_STEREO3D_TOPBOTTOM: info.stereo_mode = 2; break;
      default: break;
    }
  }
  return info;
}

}  // namespace repair
