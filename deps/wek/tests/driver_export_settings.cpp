/*
 * Builds a fresh ExporterInfo2 on every call: the caller gives path, size, frame rate, bitrate and
 * matrix, and the rest is constant. A test may therefore change the returned object without
 * touching another test's settings.
 */
#include "driver_export_settings.h"

namespace wek::testing {

std::shared_ptr<ExporterInfo2> DriverExportSettings(const std::string& output, int width, int height, double fps,
                                                    int bitrate, AVColorSpace colorSpace) {
  auto info = std::make_shared<ExporterInfo2>();
  info->outputUrl = output;
  info->disableHardwareDecode = true;
  info->audioEncodeOption = std::make_shared<AudioEncodeOption>();
  info->audioEncodeOption->audioBitrate = 128000;
  info->audioEncodeOption->sampleRate = 48000;
  info->audioEncodeOption->nbSample = 1024;
  info->audioEncodeOption->channelLayout = 2;
  // make_shared cannot forward a bare braced list, so the insets are built as a temporary and
  // copied in.
  info->edgeInsets = std::make_shared<EdgeInsets_s2<int>>(EdgeInsets_s2<int>{96, 96, 96, 96});
  info->clearColor = std::array<float, 4>{0, 0, 0, 1};
  auto video = std::make_shared<VideoEncodeOption>();
  video->videoFormat = AV_PIX_FMT_YUV420P;
  video->width = width;
  video->height = height;
  video->bitrate = bitrate;
  video->fps = fps;
  video->make = "Corvana";
  // MPEG range is the limited one, with 8-bit luma from 16 to 235.
  video->colorRange = AVCOL_RANGE_MPEG;
  video->colorSpace = colorSpace;
  video->x264EncodeOption = std::make_shared<X264EncodeOption>();
  video->x264EncodeOption->x264Preset = "veryfast";
  video->x264EncodeOption->videoEncoderProfile = "baseline";
  video->x264EncodeOption->videoEncodeTune = "zerolatency";
  video->x264EncodeOption->videoLevel = 41;
  info->videoEncodeOption = video;
  return info;
}

}  // namespace wek::testing
