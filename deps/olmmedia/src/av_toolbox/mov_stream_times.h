// Composition offsets of MP4/MOV streams as our box pass reads them from
// `ctts`, kept per stream because FFmpeg 5.1 does not export its own.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace cvn {

struct MovCompositionRun {
  uint32_t count;
  int32_t offset;
};

struct MovStreamTimes {
  std::vector<MovCompositionRun> runs;
  // File offset of every sample in sample order; FFmpeg's index entries are
  // joined to samples by their position.
  std::vector<int64_t> samplePositions;
  // What FFmpeg adds to dts before the offset when offsets are negative.
  int64_t dtsShift = 0;
};

// The box pass registers a stream's times after an open; the demuxer removes
// them when it closes.
void RegisterMovStreamTimes(const AVStream* stream, MovStreamTimes times);
void UnregisterMovStreamTimes(const AVStream* stream);

struct MovTimesEntry;

// What EntryPts gives for every entry of a stream's index, made once per
// index so that scans over many entries read an array.
struct MovIndexPts {
  std::vector<int64_t> pts;     // the entry's timestamp where it is not mapped
  std::vector<uint8_t> mapped;  // EntryPts's result per entry
  // Every entry mapped, timestamps never falling, and pts - dts of every
  // entry within [minShift, maxShift]: the bounds that let a scan stop early.
  bool bounded = false;
  int64_t minShift = 0;
  int64_t maxShift = 0;
};

// The registered times of one stream held for a scan over many of its index
// entries: one lock and one lookup for the whole scan.
class MovEntryTimes {
 public:
  explicit MovEntryTimes(const AVStream* stream);
  MovEntryTimes(const MovEntryTimes&) = delete;
  MovEntryTimes& operator=(const MovEntryTimes&) = delete;

  // False when the stream has no composition offsets (pts = dts).
  bool HasOffsets() const { return entry_ != nullptr; }
  // pts of the stream's index entry `index`; false when no sample of the
  // stream lies at its position.
  bool EntryPts(int index, const AVIndexEntry& entry, int64_t* pts) const;
  // The table of the stream's current index (`count` entries from
  // `entries`); kept with the registered times and made again when the index
  // changed. Only when HasOffsets.
  const MovIndexPts& IndexPts(const AVIndexEntry* entries, int count) const;

 private:
  std::unique_lock<std::mutex> lock_;
  MovTimesEntry* entry_ = nullptr;
};

}  // namespace cvn

// pts of the sample with that dts: dts + its run's offset + the dts shift.
// 0 with *found = 1 on success; 0 with pts = dts and *found = 0 when the
// stream has no offsets; -1 when the sample cannot be found.
int av_mov_stream_dts_to_pts(AVStream* stream, int64_t dts, int64_t* pts, int* found);
