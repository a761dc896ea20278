/*
 * Turns the preview player's enumeration values into log text and computes its frame margins,
 * frame rates and clip file tags. Names come from static tables keyed by the enumerators' numbers,
 * and a number without an entry prints as unknown instead of failing. The error helpers stamp one
 * shared domain on the codes, including those of the constants built at program start.
 */
#include "editor2/preview3/CommonDefine.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "llog/llog.h"

namespace cvn {

namespace {

constexpr const char* kDomain = "com.corvana.dyr.Prvw3";

const char* NameOf(const std::map<int, const char*>& names, int value) {
  auto it = names.find(value);
  return it == names.end() ? "Unknown" : it->second;
}

// Shared by the stream operator and the failure message of BuildClipFileTag, so both print the
// same names.
const std::map<int, const char*>& TrackTypeNames() {
  static const std::map<int, const char*> names = {{0, "video"}, {1, "audio"}, {2, "bgm"}};
  return names;
}

}  // namespace

const ErrorPtr kPreviewError57030003 = NewPreviewError(-57030003);
const ErrorPtr kPreviewError57030004 = NewPreviewError(-57030004);
const ErrorPtr kPreviewError57030005 = NewPreviewError(-57030005);

std::ostream& operator<<(std::ostream& os, PreviewMediaType value) {
  return os << (static_cast<int>(value) == 0 ? "VIDEO" : "AUDIO");
}

std::ostream& operator<<(std::ostream& os, PreviewSourceType value) {
  static const std::map<int, const char*> names = {{1, "FILE"}, {2, "EMPTY"}, {3, "IMAGE"}};
  return os << NameOf(names, static_cast<int>(value));
}

std::ostream& operator<<(std::ostream& os, PreviewTrackType value) {
  return os << NameOf(TrackTypeNames(), static_cast<int>(value));
}

std::ostream& operator<<(std::ostream& os, PreviewClipKind value) {
  static const std::map<int, const char*> names = {
      {1, "kVideo"},       {2, "kAudio"},       {3, "kImage"},
      {10, "kVideoCache"}, {11, "kAudioCache"}, {20, "kOptionalVideo"}};
  return os << NameOf(names, static_cast<int>(value));
}

std::ostream& operator<<(std::ostream& os, PreviewPlayerCommand value) {
  static const std::map<int, const char*> names = {
      {0, "None"},
      {1, "Prepare"},
      {2, "Release"},
      {3, "Play"},
      {4, "Pause"},
      {5, "Seek"},
      {6, "Reload"},
      {7, "NextSample"},
      {8, "SetPlayRate"},
      {9, "SetForceVideoKeyFrameOnly"},
      {10, "SetBgmWeight"},
      {11, "SetVolume"},
      {12, "SetAudioVolume"},
      {13, "SetSpatialAudioRotation"},
      {14, "StepBack"},
      {15, "StepForward"},
      {16, "EnableBeamFormingAlgorithm"},
      {17, "SetAmbientSoundAndVoiceWeight"}};
  // The number is kept in the text for a missing entry, so value 18 prints "Unknown:18". A new
  // command needs its own row here to print by name.
  const int number = static_cast<int>(value);
  auto it = names.find(number);
  if (it == names.end()) return os << "Unknown:" << number;
  return os << it->second;
}

std::string StreamSpecifierOf(int mediaKind) { return mediaKind != 0 ? "a:0" : "v:0"; }

std::string MediaTypeLetterOf(int mediaKind) { return mediaKind != 0 ? "a" : "v"; }

double FrameMarginTime(int type, double timeMs, double fps) {
  if (type == 1) return timeMs;
  // Written as a negated comparison so that NaN, like zero and negative rates, falls back to 30.
  // At 25 fps a frame lasts 40 ms, so a time of 1000 gives 900.
  if (!(fps > 1e-5)) fps = 30.0;
  return timeMs - (1000.0 / fps) * 2.5;
}

double ClampedFrameMarginTime(int type, double timeMs, double limitMs, double fps) {
  // Only the upper side is limited: near the start the result can be negative, for example -100
  // for time 0 at 25 fps.
  return std::min(limitMs, FrameMarginTime(type, timeMs, fps));
}

double FrameRateToFps(AVRational rate) {
  if (rate.num == 0 || rate.den == 0) return 30.0;
  return static_cast<double>(rate.num) / static_cast<double>(rate.den);
}

std::string BuildClipFileTag(int trackType, int number, int secondNumber, bool flag) {
  switch (trackType) {
    case 0:
    case 1:
      // With number 3 and secondNumber 2 this gives "C3-2", or "C3L" when the flag is set, which
      // leaves secondNumber out.
      return "C" + std::to_string(number) + (flag ? "L" : "-" + std::to_string(secondNumber));
    case 2:
      return "BGM" + std::to_string(number);
    default:
      CHECK(false) << "unknown trackName: " << NameOf(TrackTypeNames(), trackType);
      return {};
  }
}

ErrorPtr NewPreviewError(int code) { return NewError(code, kDomain); }

ErrorPtr NewPreviewError(int code, const std::string& description) {
  return NewError(code, kDomain, description);
}

}  // namespace cvn
