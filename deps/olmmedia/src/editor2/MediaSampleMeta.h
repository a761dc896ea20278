// What travels with every media sample: its times, its playlist position,
// rotation, key-frame flag, carried values and named extras.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "any/any.h"
#include "editor2/MediaSampleTime.h"

namespace cvn {

// Keys of MediaSampleMeta::values.
extern const char* const kNextVideoPacketTs;
extern const char* const kNextVideoKeyframes;
extern const char* const kCurrentVideoKeyframePts;
extern const char* const kUniqueFFmpegDecoderId;
extern const char* const kVideoDecoderInfo;
extern const char* const kFrameSourceType;
extern const char* const kDecoderOutputFramePts;
extern const char* const kUniqueFrameReaderId;
extern const char* const kAudioSampleOriginalSrcDurationMs;
extern const char* const kAudioSampleOriginalSrcTimeMs;  // with its trailing blank
extern const char* const kIsMuteAudioData;

struct MediaSampleMeta {
  std::string label;
  int32_t clipIndex = -1;
  int32_t auxIndex = -1;     // the render library's identity index (same-frame test, second stream)
  int32_t auxInt0 = 0;
  int32_t auxInt1 = 0;       // the composite render model's per-group mark
  double srcTimeMs = -1.0;
  double progressSrcTimeMs = 0.0;
  MediaSampleTime sampleTime;
  double mediaTimeMs = -1.0;
  double auxTime0 = -1.0;    // the export's frame-insert offset, read by its renderer
  double auxTime1 = -1.0;
  double rotate = 0.0;
  bool auxFlag = false;
  int32_t auxInt2 = -1;      // serial id of the render source that produced the sample
  double auxTime2 = -1.0;
  uint64_t auxWord0 = 0;
  uint64_t auxWord1 = 0;
  uint64_t auxWord2 = 0;
  std::map<std::string, any> values;  // named values, keyed by the constants above
  int32_t auxInt3 = 0;
  int32_t auxInt4 = 0;
  int32_t keyFrame = 0;
  int32_t auxInt5 = 0;
  int32_t auxInt6 = -1;
  int32_t auxInt7 = -1;

  // Both describe one frame of one source: this record's serial id and clip
  // index are set, the identity index, serial id and clip index match and
  // the source times differ by less than 0.001 ms.
  bool IsSameFrame(const MediaSampleMeta& other) const;
};

using MediaSampleMetaPtr = std::shared_ptr<MediaSampleMeta>;

// Typed reads of the named values; a value of another type throws std::bad_cast.
std::optional<int64_t> GetNextVideoPacketTs(const MediaSampleMetaPtr& meta);
std::vector<int64_t> GetNextVideoKeyframes(const MediaSampleMetaPtr& meta);
int GetFrameSourceType(const MediaSampleMetaPtr& meta);
int GetMetaInt(const MediaSampleMetaPtr& meta, const std::string& key);      // -1 when absent
int64_t GetMetaInt64(const MediaSampleMetaPtr& meta, const std::string& key);  // AV_NOPTS_VALUE

}  // namespace cvn
