// The flat description of a footage that Asset::GetDescMetadata fills; a
// field an asset cannot answer stays absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace olmrender {

// Carries the answers about one footage as independent optionals, so that "not known" stays
// distinct from a real false, 0 or empty string. The strings are held by value and outlive the
// asset they were read from. Every field starts absent, and a positional initialiser depends on
// the declaration order, so a field inserted in the middle shifts the values after it.
struct AssetInfo {
  // For the bool fields, testing the optional itself asks only whether there is an answer: one
  // holding false still converts to true. Read the value with *isVideo or value_or(false).
  std::optional<bool> isVideo;
  std::optional<bool> isCameraOriginal;
  std::optional<bool> isMorph180Mode;
  std::optional<bool> isEquirectangular;
  std::optional<bool> isBulletTime;
  std::optional<bool> isStaticTimelapse;
  std::optional<bool> isLoopVideo;
  std::optional<bool> isPlane;
  std::optional<bool> hasVideoTrack;
  std::optional<bool> hasAudioTrack;
  // An absent optional compares less than any number, so width < 1920 is also true when the width
  // is unknown; check for presence first.
  std::optional<int32_t> width;
  std::optional<int32_t> height;
  // A double keeps fractional rates such as 30000 / 1001, about 29.97, which an integer would
  // round.
  std::optional<double> frameRate;
  std::optional<double> durationS;
  std::optional<std::string> videoCodecName;
  std::optional<std::string> url;
  std::optional<std::string> offset;
  std::optional<std::string> cameraName;
  std::optional<int32_t> gyroDataSize;
  std::optional<int32_t> exposureDataSize;
  std::optional<std::string> projection;
  std::optional<std::string> stereoMode;
  std::optional<std::string> originalOffset;
  std::optional<std::string> serialNumber;
  std::optional<std::string> fwVersion;
  std::optional<int32_t> subMediaType;
  std::optional<std::string> fileGroupIdentify;
  std::optional<int32_t> fileGroupIndex;
  std::optional<int32_t> fileGroupTotal;
  std::optional<int32_t> totalFrames;
  std::optional<int32_t> cropSrcWidth;
  std::optional<int32_t> cropSrcHeight;
  std::optional<int32_t> cropDstWidth;
  std::optional<int32_t> cropDstHeight;
  std::optional<int32_t> cropOffsetX;
  std::optional<int32_t> cropOffsetY;
  std::optional<bool> isSelfie;
  std::optional<bool> isVideoSelfie;
  std::optional<bool> isGlidelockOnline;
  std::optional<int32_t> planeRotationDegree;
  std::optional<bool> isDewarp;
  std::optional<bool> isRawGyro;
  std::optional<int32_t> batteryType;
  std::optional<int32_t> cameraPosture;
  std::optional<int32_t> resolutionWidth;
  std::optional<int32_t> resolutionHeight;
  std::optional<int32_t> fovType;
  // Wider than the other integer fields, since an int32_t ends at 2147483647.
  std::optional<int64_t> bitRate;
  std::optional<double> videoBitRate;
  std::optional<double> audioBitRate;
  std::optional<double> audioDurationS;
  std::optional<int32_t> audioChannels;
  std::optional<uint64_t> audioChannelLayout;
  std::optional<int32_t> audioSampleRate;
  std::optional<std::string> audioCodecName;
  std::optional<int32_t> lensType;
  std::optional<int32_t> lensVersion;
  std::optional<int32_t> lensCount;
  std::optional<int32_t> gyroFilterType;
  std::optional<int32_t> gyroType;
  std::optional<std::string> offsetV2;
  std::optional<std::string> offsetV3;
  std::optional<std::string> originalOffsetV2;
  std::optional<std::string> originalOffsetV3;
  std::optional<int32_t> focusSensor;
  std::optional<int32_t> expectOutputType;
  std::optional<int32_t> audioMode;
  std::optional<int32_t> rawCaptureType;
  std::optional<int32_t> ptsType;
  std::optional<int32_t> accRange;
  std::optional<int32_t> gyroRange;
  std::optional<int32_t> offsetState;
};

}  // namespace olmrender
