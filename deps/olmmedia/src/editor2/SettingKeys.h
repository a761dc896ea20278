// Keys of the settings maps that configure decoders and reader outputs
// (OutputSettingKey) and encoders, writers and writer inputs (InputSettingKey).
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

#include "any/any.h"

namespace cvn {

// The value of the extradata keys: an owned copy of codec extradata.
class Extradata {
 public:
  Extradata() = default;
  // Copies the bytes, so the caller may free its buffer afterwards. Both ends of the range use the
  // same test, so null data or a size of zero or less gives null for both and an empty value.
  Extradata(const uint8_t* data, int size)
      : bytes_(data != nullptr && size > 0 ? data : nullptr,
               data != nullptr && size > 0 ? data + size : nullptr) {}

  // An empty value gives null explicitly, since a vector's own data() may be anything when it has
  // no elements.
  const uint8_t* data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  uint8_t* data() { return bytes_.empty() ? nullptr : bytes_.data(); }
  // The bytes come from a constructor that takes an int count, so the narrowing loses nothing.
  int32_t size() const { return static_cast<int32_t>(bytes_.size()); }
  bool empty() const { return bytes_.empty(); }
  bool operator==(const Extradata& other) const { return bytes_ == other.bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Value of kOutputColorRange.
enum CodecOutputColorSpace : int {
  kCodecOutputVideoRange = 0,
  kCodecOutputFullRange = 1,
  kCodecOutputColorRangeAuto = 2,
};

// OutputSettings is a map ordered by these numbers, and FFmpegDecoder applies the settings in that
// order: kAudioChannelLayout (23) comes before kAudioChannels (24), which relies on it.
// Renumbering changes the order of application.
enum class OutputSettingKey : int {
  kCodecID = 0,
  kEnableVideoHwaccel = 1,
  kCopyVideoHwaccel = 2,
  kDecodeThreads = 3,
  kDownsamplingFactor = 4,
  kExtradata = 5,
  kSharedEglContext = 6,
  kGlVersion = 7,
  kExternalHWAccelContext = 8,
  // An int; the decoder ignores values below 1.
  kMaxOutputFrameCount = 9,
  kVideoWidth = 10,
  kVideoHeight = 11,
  kVideoFramerate = 12,
  kEnableHighFpsMode = 13,
  // A bool that lets the decoder retry in software when accelerated decoding fails before giving a
  // frame.
  kAutoSwitchToSoftwareDecoding = 14,
  kOutputColorRange = 15,
  kOutputKeyFrameFlagAccordingPacket = 16,
  kAndroidPreferSurfaceHwBuffer = 17,
  kName = 18,
  kPreferOfficialHwAccel = 19,
  kBitsPerCodedSample = 20,
  kAudioSampleFormat = 21,
  kAudioSampleRate = 22,
  // A uint64_t channel mask; 0 leaves the layout alone.
  kAudioChannelLayout = 23,
  kAudioChannels = 24,
  kPacketTimebase = 25,
  kMediaCodecPriority = 28,
  kMediaCodecLowLatency = 29,
  kHardwareBufferCpuReadUsage = 30,
  kMediaCodecOperatingRate = 31,
  kDisableYuv420Flexible = 32,
  kPreferSystemAudioDecoder = 33,
  kImageReaderMaxImages = 34,
  kForce10bitVideoOutputNV12 = 1070,
  kVideoOutputWidth = 1080,
  kVideoOutputHeight = 1081,
  // A double, used only when no positive output width and height are given.
  kVideoOutputScaleFactor = 1082,
  // kHwaccelNone leaves the choice to the decoder.
  kHwaccelType = 2070,
  kRewriteH264Sps = 2071,
  kHwaccelZeroCopy = 3070,
  // An int; above 0 it turns on the frame dropping for intra-refresh streams from the first
  // packet.
  kIntraRefreshCount = 3071,
  // bool: damaged data fails the decode (FFmpeg's "explode") rather than
  // being concealed.
  kStrictDecoding = 3072,
};

enum class InputSettingKey : int {
  kCodecID = 0,
  kCodecTag = 1,
  kExtradata = 2,
  kTimebase = 3,
  kOutStreamTimebase = 4,
  kVideoFramerate = 5,
  kVideoPixelFormat = 6,
  kVideoColorRange = 7,
  kVideoColorSpace = 8,
  kVideoWidth = 9,
  kVideoHeight = 10,
  kVideoBitrate = 11,
  kVideoBFrames = 12,
  kVideoGopSize = 13,
  kVideoThreads = 14,
  kVideoPreset = 15,
  kVideoTune = 16,
  kVideoProfile = 17,
  kVideoLevel = 18,
  kVideoCoder = 19,
  kVideoQscale = 20,
  kVideoToolboxRealtime = 21,
  kForceVideotoolbox4KAlbumCompatible = 22,
  kEnableVideoHwaccel = 23,
  kPreferSystemAudioEncoder = 24,
  kHwaccelContext = 25,
  kMediaCodecModel = 26,
  kMediaCodecOperatingRate = 27,
  kExternalHWAccelContext = 28,
  kSphericalProjection = 29,
  kStereoType = 30,
  kFramesEveryFragment = 31,
  kAudioSampleFormat = 32,
  kAudioSampleRate = 33,
  kAudioChannelLayout = 34,
  kAudioChannels = 35,
  kAudioBitrate = 36,
  kMetadata = 37,
  kFragmentedMp4 = 38,
  kUseMetadataTags = 39,
  kAppleLayout = 40,
  kForceLevelIdc50 = 41,
  kHwaccelType = 42,
};

using OutputSettings = std::map<OutputSettingKey, any>;
using InputSettings = std::map<InputSettingKey, any>;

// The key's name, or "Unknown InputSettingKey".
std::ostream& operator<<(std::ostream& os, InputSettingKey key);

// The value of `key` cast to T, or `fallback` when the map has no such key.
template <typename T, typename Key>
T SettingOr(const std::map<Key, any>& settings, Key key, T fallback) {
  // The fallback covers only a missing key. A value stored under another type, such as an int64_t
  // width read as int, makes the cast throw instead.
  auto it = settings.find(key);
  return it == settings.end() ? fallback : any_cast<T>(it->second);
}

}  // namespace cvn
