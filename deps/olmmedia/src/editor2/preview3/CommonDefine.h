// Names and helpers shared by the preview player: enumeration names, stream
// specifiers, clip file tags, frame margins and the player's error domain.
#pragma once

#include <ostream>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "av_toolbox/media_error.h"

namespace cvn {

enum class PreviewMediaType { kVideo = 0, kAudio = 1 };
enum class PreviewSourceType { kFile = 1, kEmpty = 2, kImage = 3 };
enum class PreviewTrackType { kVideo = 0, kAudio = 1, kBgm = 2 };
enum class PreviewClipKind {
  kVideo = 1,
  kAudio = 2,
  kImage = 3,
  kVideoCache = 10,
  kAudioCache = 11,
  kOptionalVideo = 20,
};
enum class PreviewPlayerCommand {
  kNone = 0,
  kPrepare,
  kRelease,
  kPlay,
  kPause,
  kSeek,
  kReload,
  kNextSample,
  kSetPlayRate,
  kSetForceVideoKeyFrameOnly,
  kSetBgmWeight,
  kSetVolume,
  kSetAudioVolume,
  kSetSpatialAudioRotation,
  kStepBack,
  kStepForward,
  kEnableBeamFormingAlgorithm,
  kSetAmbientSoundAndVoiceWeight,
};

std::ostream& operator<<(std::ostream& os, PreviewMediaType value);
std::ostream& operator<<(std::ostream& os, PreviewSourceType value);
std::ostream& operator<<(std::ostream& os, PreviewTrackType value);
std::ostream& operator<<(std::ostream& os, PreviewClipKind value);
std::ostream& operator<<(std::ostream& os, PreviewPlayerCommand value);

// "v:0" for video (0), "a:0" for anything else.
std::string StreamSpecifierOf(int mediaKind);
std::string MediaTypeLetterOf(int mediaKind);

// Two and a half frame intervals before t (type 1: t itself); fps 30 when
// the rate given is not above 1e-5.
double FrameMarginTime(int type, double timeMs, double fps);
double ClampedFrameMarginTime(int type, double timeMs, double limitMs, double fps);

// numerator / denominator; 30 when either is 0.
double FrameRateToFps(AVRational rate);

// "C<n>L" or "C<n>-<m>" for video and audio, "BGM<n>" for bgm.
std::string BuildClipFileTag(int trackType, int number, int secondNumber, bool flag);

ErrorPtr NewPreviewError(int code);
ErrorPtr NewPreviewError(int code, const std::string& description);

extern const ErrorPtr kPreviewError57030003;
extern const ErrorPtr kPreviewError57030004;
extern const ErrorPtr kPreviewError57030005;

}  // namespace cvn
