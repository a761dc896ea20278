// Description of a parsed media file: every field is absent unless known.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace repair {

struct AssetInfo {
  std::optional<int> width;
  std::optional<int> height;
  std::optional<double> frame_rate;
  std::optional<double> duration;   // seconds
  std::optional<double> bit_rate;   // video bits per second
  std::optional<std::string> offset;
  std::optional<std::string> offset_v2;
  std::optional<std::string> offset_v3;
  std::optional<std::string> camera_name;
  std::optional<std::pair<int, int>> resolution_size;  // recorded width, height
  std::optional<int> fov_type;
  std::optional<int> lens_type;
  std::optional<int> lens_count;
  std::optional<bool> sub_media_type_18;
  std::optional<bool> is_glidelock_online;
  std::optional<int> cam_posture;
  std::optional<int> slow_motion_plane_rotation;  // degrees
  // src_width, src_height, dst_width, dst_height, crop_offset_x, crop_offset_y
  std::optional<std::array<int, 6>> window_crop_info;
};

}  // namespace repair
