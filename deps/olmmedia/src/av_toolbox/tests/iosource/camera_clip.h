// Media fixtures made by the ffmpeg tool, shaped like a camera's recording:
// H.264 and AAC with the index written after the media data.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace iosource_test {

inline std::string MakeCameraClip(const std::string& dir, int seconds, const std::string& size = "1280x720") {
  const std::string path = dir + "/VID_20240101_120000_00_001.mp4";
  const std::string command =
      "ffmpeg -y -v error -f lavfi -i testsrc2=size=" + size + ":rate=30 -f lavfi -i "
      "sine=frequency=440:sample_rate=48000 -t " + std::to_string(seconds) +
      " -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p -c:a aac -b:a 128k -threads 1 "
      "-metadata:s:v handler_name=CameraVideo -metadata:s:a handler_name=CameraAudio " + path;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace iosource_test
