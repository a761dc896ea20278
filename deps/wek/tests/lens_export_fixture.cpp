/*
 * Builds export settings and still-picture recordings for lens export tests, and reads results
 * back through the ffmpeg and ffprobe command lines. Intermediate PNG and raw files are written
 * beside the recording or video and removed after use, so those directories must be writable.
 */
#include "lens_export_fixture.h"

#include <filesystem>
#include <fstream>

#include <opencv2/imgcodecs.hpp>

#include "driver_export_settings.h"
#include "test_media.h"

namespace wek::testing {

std::shared_ptr<ExporterInfo2> LensExportSettings(const std::string& output, int w, int h, double fps,
                                                  bool spherical) {
  auto info = DriverExportSettings(output, w, h, fps, 40000000);
  info->videoEncodeOption->isSpherical = spherical;
  return info;
}

std::string StillRecording(const cv::Mat& picture, const std::string& dir, const std::string& name, int fps,
                           int seconds) {
  const std::string png = dir + "/" + name + ".png", mp4 = dir + "/" + name + ".mp4";
  if (!cv::imwrite(png, picture)) return std::string();
  // Both the looped picture and the sine source are endless; -t is what ends the recording.
  const int status = cvn::mp4repair::testing::Run(
      "ffmpeg -v error -y -loop 1 -framerate " + std::to_string(fps) + " -i '" + png +
      "' -f lavfi -i sine=frequency=1000:sample_rate=48000 -t " + std::to_string(seconds) +
      " -c:v libx264 -preset ultrafast -crf 8 -pix_fmt yuv420p -c:a aac -ac 2 -threads 1 '" + mp4 + "'");
  std::filesystem::remove(png);
  return status == 0 ? mp4 : std::string();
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
  // The comma in mod is escaped because a bare one would separate filters. -vsync 0 keeps ffmpeg
  // from filling the gaps left by select with duplicates.
  cvn::mp4repair::testing::Run("ffmpeg -v error -y -i '" + path +
                               "' -vf \"select=not(mod(n\\,10))\" -vsync 0 -f rawvideo -pix_fmt bgr24 '" + raw + "'");
  std::ifstream file(raw, std::ios::binary);
  std::vector<cv::Mat> frames;
  for (;;) {
    // A new Mat each round, since copies of a Mat share their pixels. The raw file has no header,
    // so w and h must match the video.
    cv::Mat frame(h, w, CV_8UC3);
    if (!file.read(reinterpret_cast<char*>(frame.data), static_cast<std::streamsize>(frame.total() * 3))) break;
    frames.push_back(frame);
  }
  std::filesystem::remove(raw);
  return frames;
}

}  // namespace wek::testing
