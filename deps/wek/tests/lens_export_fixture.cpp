#include "lens_export_fixture.h"

#include <filesystem>
#include <fstream>

#include "test_media.h"

namespace wek::testing {

std::shared_ptr<ExporterInfo2> LensExportSettings(const std::string& output, int w, int h, double fps,
                                                  bool spherical) {
  auto info = std::make_shared<ExporterInfo2>();
  info->outputUrl = output;
  info->disableHardwareDecode = true;
  info->audioEncodeOption = std::make_shared<AudioEncodeOption>();
  info->audioEncodeOption->audioBitrate = 128000;
  info->audioEncodeOption->sampleRate = 48000;
  info->audioEncodeOption->nbSample = 1024;
  info->audioEncodeOption->channelLayout = 2;
  info->edgeInsets = std::make_shared<EdgeInsets_s2<int>>(EdgeInsets_s2<int>{96, 96, 96, 96});
  info->clearColor = std::array<float, 4>{0, 0, 0, 1};
  auto video = std::make_shared<VideoEncodeOption>();
  video->videoFormat = AV_PIX_FMT_YUV420P;
  video->width = w;
  video->height = h;
  video->bitrate = 40000000;
  video->fps = fps;
  video->isSpherical = spherical;
  video->make = "Corvana";
  video->colorRange = AVCOL_RANGE_MPEG;
  video->colorSpace = AVCOL_SPC_SMPTE170M;
  video->x264EncodeOption = std::make_shared<X264EncodeOption>();
  video->x264EncodeOption->x264Preset = "veryfast";
  video->x264EncodeOption->videoEncoderProfile = "baseline";
  video->x264EncodeOption->videoEncodeTune = "zerolatency";
  video->x264EncodeOption->videoLevel = 41;
  info->videoEncodeOption = video;
  return info;
}

std::string Probe(const std::string& path, const std::string& what, const char* stream) {
  std::string output;
  cvn::mp4repair::testing::Run(std::string("ffprobe -v error -select_streams ") + stream +
                                   " -count_frames -show_entries " + what + " -of default=nw=1:nk=1 '" + path + "'",
                               &output);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

std::vector<cv::Mat> EveryTenthFrame(const std::string& path, int w, int h) {
  const std::string raw = path + ".bgr";
  cvn::mp4repair::testing::Run("ffmpeg -v error -y -i '" + path +
                               "' -vf \"select=not(mod(n\\,10))\" -vsync 0 -f rawvideo -pix_fmt bgr24 '" + raw + "'");
  std::ifstream file(raw, std::ios::binary);
  std::vector<cv::Mat> frames;
  for (;;) {
    cv::Mat frame(h, w, CV_8UC3);
    if (!file.read(reinterpret_cast<char*>(frame.data), static_cast<std::streamsize>(frame.total() * 3))) break;
    frames.push_back(frame);
  }
  std::filesystem::remove(raw);
  return frames;
}

}  // namespace wek::testing
