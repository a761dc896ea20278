/*
 * Turns a MasterTrack into encoder settings: CommonSettings fills in what both encoders share, and
 * the two public functions add only the codec and the hardware flag.
 */
#include "master_encoding.h"

#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace slam_stabilizer {
namespace {

cvn::InputSettings CommonSettings(const MasterTrack& track) {
  using Key = cvn::InputSettingKey;
  cvn::InputSettings s;
  s[Key::kVideoPixelFormat] = AV_PIX_FMT_NV12;
  s[Key::kVideoWidth] = track.width;
  s[Key::kVideoHeight] = track.height;
  s[Key::kVideoFramerate] = track.frameRate;
  // The setting is an int while the track holds 64 bits, so the rate has to stay within
  // 2147483647.
  s[Key::kVideoBitrate] = static_cast<int>(track.bitRate);
  s[Key::kTimebase] = track.timeBase;
  s[Key::kOutStreamTimebase] = track.timeBase;
  // Everything but BT.709 is labelled bt.601, the default AVCOL_SPC_UNSPECIFIED included; a caller
  // that wants bt.709 must set colorSpace itself.
  s[Key::kVideoColorSpace] = std::string(track.colorSpace == AVCOL_SPC_BT709 ? "bt.709" : "bt.601");
  s[Key::kVideoColorRange] = track.colorRange;
  s[Key::kVideoThreads] = 8;
  s[Key::kVideoTune] = std::string("zerolatency");
  s[Key::kVideoProfile] = std::string("baseline");
  s[Key::kSphericalProjection] = std::string("equirectangular");
  s[Key::kStereoType] = std::string("mono");
  return s;
}

}  // namespace

cvn::InputSettings HevcHardwareSettings(const MasterTrack& track) {
  using Key = cvn::InputSettingKey;
  cvn::InputSettings s = CommonSettings(track);
  s[Key::kCodecID] = AV_CODEC_ID_HEVC;
  s[Key::kEnableVideoHwaccel] = true;
  return s;
}

cvn::InputSettings H264SoftwareSettings(const MasterTrack& track) {
  using Key = cvn::InputSettingKey;
  cvn::InputSettings s = CommonSettings(track);
  s[Key::kCodecID] = AV_CODEC_ID_H264;
  s[Key::kEnableVideoHwaccel] = false;
  return s;
}

}  // namespace slam_stabilizer
