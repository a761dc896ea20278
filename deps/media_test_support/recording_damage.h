// The damages a recording suffers when a camera stops writing it, made from
// the file's own sample tables: the index lost, the write cut in the middle
// of a sample or of the last audio frame, a disk block zeroed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sample_tables.h"

namespace cvn::mp4repair::testing {

enum class RecordingDamage { kTruncated, kCutMidSample, kCutInLastAudioFrame, kZeroedStretch };
const char* RecordingDamageName(RecordingDamage damage);

struct DamagedRecording {
  int64_t end = 0;  // bytes kept from the original
  int64_t zero_begin = -1;  // zeroed range, when any
  int64_t zero_end = -1;
};

// Writes the damaged copy of `original` (whose tables are `tables`; `raw`
// marks the tracks whose samples are PCM frames) to `path`.
DamagedRecording DamageRecording(const std::vector<uint8_t>& original, const MovieTables& tables,
                                 const std::vector<bool>& raw, RecordingDamage damage,
                                 const std::string& path);

}  // namespace cvn::mp4repair::testing
