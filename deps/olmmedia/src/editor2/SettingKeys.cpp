/*
 * Writes the name of an InputSettingKey to a stream, looked up by the key's integer value.
 */
#include "editor2/SettingKeys.h"

#include <string>
#include <unordered_map>

namespace cvn {

std::ostream& operator<<(std::ostream& os, InputSettingKey key) {
  // Built once, on the first call, and only read afterwards, so concurrent callers can share it.
  // The numbers repeat the enum's values by hand: renumbering a key in the enum without changing
  // its entry here would print another key's name.
  static const std::unordered_map<int, std::string> names = {
      {0, "kCodecID"}, {1, "kCodecTag"}, {2, "kExtradata"}, {3, "kTimebase"},
      {4, "kOutStreamTimebase"}, {5, "kVideoFramerate"}, {6, "kVideoPixelFormat"},
      {8, "kVideoColorSpace"}, {9, "kVideoWidth"}, {10, "kVideoHeight"},
      {11, "kVideoBitrate"}, {12, "kVideoBFrames"}, {13, "kVideoGopSize"},
      {14, "kVideoThreads"}, {15, "kVideoPreset"}, {16, "kVideoTune"},
      {17, "kVideoProfile"}, {18, "kVideoLevel"}, {19, "kVideoCoder"},
      {20, "kVideoQscale"}, {21, "kVideoToolboxRealtime"},
      {22, "kForceVideotoolbox4KAlbumCompatible"}, {23, "kEnableVideoHwaccel"},
      {24, "kPreferSystemAudioEncoder"}, {25, "kHwaccelContext"}, {26, "kMediaCodecModel"},
      {27, "kMediaCodecOperatingRate"}, {28, "kExternalHWAccelContext"},
      {29, "kSphericalProjection"}, {30, "kStereoType"}, {31, "kFramesEveryFragment"},
      {32, "kAudioSampleFormat"}, {33, "kAudioSampleRate"}, {34, "kAudioChannelLayout"},
      {35, "kAudioChannels"}, {36, "kAudioBitrate"}, {37, "kMetadata"},
      {38, "kFragmentedMp4"}, {39, "kUseMetadataTags"}, {40, "kAppleLayout"},
      {41, "kForceLevelIdc50"}, {42, "kHwaccelType"},
  };
  // A lookup with find leaves the table unchanged and lets a number without an entry reach the
  // fallback text.
  auto it = names.find(static_cast<int>(key));
  return os << (it == names.end() ? std::string("Unknown InputSettingKey") : it->second);
}

}  // namespace cvn
