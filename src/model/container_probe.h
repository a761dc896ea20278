// What a media container says about its first video track, read through a
// media asset.
#pragma once

#include <optional>
#include <string>

namespace repair {

struct ContainerInfo {
  bool has_video = false;
  int width = 0;
  int height = 0;
  std::optional<double> frame_rate;
  std::optional<double> duration;        // seconds
  std::optional<double> video_bit_rate;  // bits per second
  bool spherical = false;                // a spherical projection is declared
  bool equirectangular = false;          // ... and it is equirectangular
  std::optional<int> stereo_mode;        // 0 mono, 1 left-right, 2 top-bottom
  int color_range = 2;                   // FFmpeg's codes; 2 full range
  int color_space = 2;                   // FFmpeg's codes; 1 BT.709, 2 unspecified
};

// Opens the file and reads its stream information; nullopt when it does not open.
std::optional<ContainerInfo> ProbeContainer(const std::string& utf8_path, std::string* error = nullptr);

}  // namespace repair
