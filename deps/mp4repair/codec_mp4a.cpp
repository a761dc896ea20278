#include "codec_mp4a.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "llog/llog.h"

namespace cvn::mp4repair {

namespace {

// The AAC profiles whose raw frames the syntax reader reads.
constexpr int kAacMain = 1;
constexpr int kAacLowComplexity = 2;
constexpr int kAacLongTermPrediction = 4;

constexpr float kMarkerChance = 32000.0f;
constexpr float kTinyFrameChance = 32000.0f;
constexpr float kShortFrameChance = 50.0f;
constexpr float kLongFrameChance = 100.0f;
// Below 6 bytes a frame is silence of one channel; the start of a video
// sample can read as one, so such a frame alone yields to every other match.
constexpr int32_t kShortestSilence = 4;
constexpr float kSilenceChance = 1.0f;
// A raw AAC frame holds at most 6144 bits (768 bytes) per channel, but
// encoders overshoot that at high bit rates (ffmpeg's by a few percent).
constexpr int32_t kMaxFrameBytesPerChannel = 1152;

bool HasMarker(const uint8_t* data, int32_t max_length) {
  if (max_length < 6) return false;
  return (data[4] == 0xEE && data[5] == 0x1B) || (data[4] == 0x3E && data[5] == 0x64);
}

}  // namespace

const aac::Config* MP4ACodec::TrackConfig() {
  if (context == nullptr) return nullptr;
  if (config_source_ != context) {
    config_source_ = context;
    config_valid_ = aac::ParseConfig(context->extradata, size_t(std::max(context->extradata_size, 0)),
                                     &config_) &&
                    (config_.object_type == kAacMain || config_.object_type == kAacLowComplexity ||
                     config_.object_type == kAacLongTermPrediction);
  }
  return config_valid_ ? &config_ : nullptr;
}

int32_t MP4ACodec::Channels() {
  const aac::Config* config = TrackConfig();
  if (config == nullptr) return 0;
  int32_t channels = 0;
  for (const aac::ChannelElement& element : config->elements) {
    channels += element.type == aac::kChannelPair ? 2 : 1;
  }
  return std::max(channels, 1);
}

int32_t MP4ACodec::FrameLength(const uint8_t* data, int32_t max_length) {
  const aac::Config* config = TrackConfig();
  if (config == nullptr || max_length <= 0) return -1;
  const int32_t cap = std::min(max_length, kMaxFrameBytesPerChannel * Channels());
  return aac::FrameLength(*config, data, cap);
}

bool MP4ACodec::BeginsCutFrame(const uint8_t* data, int32_t length) {
  const aac::Config* config = TrackConfig();
  return config != nullptr && aac::BeginsFrame(*config, data, length);
}

int64_t MP4ACodec::LongestSample() { return int64_t(kMaxFrameBytesPerChannel) * Channels(); }

MatchResult MP4ACodec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  if (context == nullptr) return result;
  if (HasMarker(data, max_length)) {
    result.chance = kMarkerChance;
    LLOG(WARNING) << "mp4a: Success because of horrible hack.";
  }
  const int32_t length = FrameLength(data, max_length);
  if (length < kShortestSilence) return result;
  if (length < 6) {
    // Frames of silence run on in a muted recording: followed by another
    // frame, or by the data's end within a frame's length, it is one.
    const int32_t rest = max_length - length;
    const bool run = rest < 6 || FrameLength(data + length, rest) >= kShortestSilence;
    result.chance = run ? kShortFrameChance : kSilenceChance;
  } else if (length == 6) {
    result.chance = kTinyFrameChance;
  } else if (length < 400) {
    result.chance = kShortFrameChance;
  } else {
    result.chance = kLongFrameChance;
  }
  result.length = length;
  result.duration = config_.frame_samples;
  return result;
}

MatchResult MP4ACodec::Search(const uint8_t* data, int32_t window_length, int32_t limit) {
  for (int32_t i = 1; i < limit && i < window_length; ++i) {
    MatchResult result = Match(data + i, window_length - i);
    if (result.chance > 0) {
      result.offset = i;
      return result;
    }
  }
  return MatchResult();
}

}  // namespace cvn::mp4repair
