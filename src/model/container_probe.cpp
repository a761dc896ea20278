/*
 * Loads a file as a media asset and copies what the container says of its first video track into a
 * ContainerInfo. Rates, duration and stereo mode stay empty when the container gives no usable
 * value, so a caller can tell unknown from zero.
 */
#include "model/container_probe.h"

#include <memory>

#include "editor2/MediaAsset.h"

extern "C" {
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

namespace repair {

namespace {

// Both parts must be positive: 30000/1001 gives about 29.97, while 0/0 gives nullopt instead of a
// division by zero.
std::optional<double> Rate(AVRational rate) {
  if (rate.num > 0 && rate.den > 0) return static_cast<double>(rate.num) / rate.den;
  return std::nullopt;
}

}  // namespace

std::optional<ContainerInfo> ProbeContainer(const std::string& utf8_path, std::string* error) {
  auto asset = std::make_shared<cvn::MediaAsset>(utf8_path, 0);
  if (cvn::ErrorPtr failure = asset->Load()) {
    if (error) *error = failure->description;
    return std::nullopt;
  }
  ContainerInfo info;
  if (const double ms = asset->GetDuration(); ms > 0) info.duration = ms / 1000.0;
  const cvn::MediaAssetTrackPtr track = asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO);
  // A file without video still counts as opened: has_video stays false and only the duration may
  // be set.
  if (!track) return info;
  info.has_video = true;
  info.width = track->width;
  info.height = track->height;
  info.frame_rate = Rate(track->frameRate);
  if (!info.frame_rate) info.frame_rate = Rate(track->realFrameRate);
  if (track->bitRate > 0) info.video_bit_rate = static_cast<double>(track->bitRate);
  info.color_range = track->colorRange;
  info.color_space = track->colorSpace;
  if (track->hasSphericalMapping) {
    info.spherical = true;
    info.equirectangular = track->sphericalProjection == AV_SPHERICAL_EQUIRECTANGULAR;
  }
  if (track->hasStereo3d) {
    switch (track->stereo3dType) {
      case AV_STEREO3D_2D: info.stereo_mode = 0; break;
      case AV_STEREO3D_SIDEBYSIDE: info.stereo_mode = 1; break;
      case AV_STEREO3D_TOPBOTTOM: info.stereo_mode = 2; break;
      // Another layout leaves stereo_mode empty, which differs from 0, a declared mono picture.
      default: break;
    }
  }
  return info;
}

}  // namespace repair
