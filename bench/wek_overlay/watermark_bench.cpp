// Blends a 320 x 180 RGBA watermark into 300 frames of 1920 x 1080 through
// the render frame insert filter's overlay, as RGBA and as I420 frames (each
// mapped to a matrix and back, as the filter does), and times the ffmpeg CLI
// overlaying the same watermark on 300 generated frames of that size (its
// frame generation included, so the ffmpeg time is an upper bound).
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Media/RenderExport/Filter/render_frame_insert_filter.h"
#include "Media/RenderExport/default_frame_mapper.h"
#include "av_toolbox/frame_util.h"
#include "command_time.h"

namespace {

constexpr int kFrames = 300, kW = 1920, kH = 1080;

double BlendMs(int colorType) {
  auto info = std::make_shared<wek::WaterMarkInfo>();
  info->rect = {1500, 800, 320, 180};
  cv::Mat mark(180, 320, CV_8UC4);
  cv::randu(mark, 0, 256);
  info->mat = std::make_shared<cv::Mat>(mark);
  wek::RenderFrameInsertFilter filter(false, kW, kH, 1);
  auto mapper = std::make_shared<wek::DefaultFrameMapper>("WatermarkBenchMapper");
  mapper->SetCVMatColorType(colorType);
  filter.SetFrameMapper(mapper);
  filter.SetWaterMarkInfo(info);
  std::shared_ptr<AVFrame> frame =
      cvn::NewVideoAVFrame(kW, kH, colorType == 0 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_YUV420P, 32);
  for (int p = 0; p < (colorType == 0 ? 1 : 3); ++p)
    std::memset(frame->data[p], 90, static_cast<size_t>(frame->linesize[p]) * (p == 0 ? kH : kH / 2));
  auto unit = std::make_shared<wek::OutputUnit>(std::make_shared<cvn::MediaSample>(frame), false);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) {
    if (colorType == 0) {
      filter.FusionWatermarkRGBA(unit);
    } else {
      filter.FusionWatermarkYUV(unit);
    }
  }
  return bench::Ms(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main() {
  const std::string dir = SALVORA_BENCH_TMP;
  std::filesystem::create_directories(dir);
  const std::string mark = dir + "/watermark.png";
  if (bench::CommandMs("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x180 -frames:v 1 -pix_fmt rgba " +
                       mark) < 0) {
    std::fprintf(stderr, "ffmpeg cannot make the watermark\n");
    return 1;
  }
  const double rgba = BlendMs(0), i420 = BlendMs(1);
  const std::string base = "ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:size=1920x1080:rate=30 -i " + mark +
                           " -filter_complex ";
  const double generate = bench::CommandMs(base + "\"[0:v]format=yuv420p,trim=end_frame=300[v]\" -map \"[v]\" -f null -");
  const double overlay = bench::CommandMs(
      base + "\"[0:v]format=yuv420p,trim=end_frame=300[b];[b][1:v]overlay=1500:800:format=yuv420[v]\" -map \"[v]\" -f null -");
  std::printf("watermark per frame: rgba %.3f ms, i420 %.3f ms; ffmpeg overlay per frame %.3f ms (%.3f ms without "
              "its frame generation)\n",
              rgba / kFrames, i420 / kFrames, overlay / kFrames, (overlay - generate) / kFrames);
  return 0;
}
