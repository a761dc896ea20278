/*
 * Defines the key texts of the named values in a sample's meta, the same-frame test, and typed
 * reads that turn a missing meta or key into a default. The readers go through Find, which
 * separates absent from present; each then picks its own default.
 */
#include "editor2/MediaSampleMeta.h"

#include <cmath>

namespace cvn {

const char* const kNextVideoPacketTs = "NextVideoPacketTs";
const char* const kNextVideoKeyframes = "NextVideoKeyframes";
const char* const kCurrentVideoKeyframePts = "CurrentVideoKeyframePts";
const char* const kUniqueFFmpegDecoderId = "UniqueFFmpegDecoderId";
const char* const kVideoDecoderInfo = "VideoDecoderInfo";
const char* const kFrameSourceType = "FrameSourceType";
const char* const kDecoderOutputFramePts = "DecoderOutputFramePts";
const char* const kUniqueFrameReaderId = "UniqueFrameReaderId";
const char* const kAudioSampleOriginalSrcDurationMs = "AudioSampleOriginalSrcDurationMs";
// The blank at the end is part of the key, so a literal written without it finds nothing.
const char* const kAudioSampleOriginalSrcTimeMs = "AudioSampleOriginalSrcTimeMs ";
const char* const kIsMuteAudioData = "isMuteAudioData";

// Only this record is tested for unset ids: the equality tests then carry that over to the other
// one. Source times 33.3333 and 33.3338 differ by 0.0005 and count as the same frame.
bool MediaSampleMeta::IsSameFrame(const MediaSampleMeta& other) const {
  return auxInt2 != -1 && clipIndex != -1 && auxIndex == other.auxIndex &&
         auxInt2 == other.auxInt2 && clipIndex == other.clipIndex &&
         std::fabs(srcTimeMs - other.srcTimeMs) < 0.001;
}

namespace {

// Looks the key up without inserting it, so a read never adds an entry. A null meta reads like a
// missing key.
template <typename T>
std::optional<T> Find(const MediaSampleMetaPtr& meta, const std::string& key) {
  if (!meta) return std::nullopt;
  auto it = meta->values.find(key);
  if (it == meta->values.end()) return std::nullopt;
  return any_cast<T>(it->second);
}

}  // namespace

std::optional<int64_t> GetNextVideoPacketTs(const MediaSampleMetaPtr& meta) {
  return Find<int64_t>(meta, kNextVideoPacketTs);
}

std::vector<int64_t> GetNextVideoKeyframes(const MediaSampleMetaPtr& meta) {
  // An absent list and a stored empty list look the same to the caller.
  return Find<std::vector<int64_t>>(meta, kNextVideoKeyframes).value_or(std::vector<int64_t>{});
}

int GetFrameSourceType(const MediaSampleMetaPtr& meta) {
  return Find<int>(meta, kFrameSourceType).value_or(0);
}

int GetMetaInt(const MediaSampleMetaPtr& meta, const std::string& key) {
  return Find<int>(meta, key).value_or(-1);
}

int64_t GetMetaInt64(const MediaSampleMetaPtr& meta, const std::string& key) {
  return Find<int64_t>(meta, key).value_or(AV_NOPTS_VALUE);
}

}  // namespace cvn
