// A file's sample tables read independently of the engine, expanded to one
// value per sample: the oracle of the layout property.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cvn::mp4repair::testing {

struct TrackTables {
  std::string handler;
  uint32_t timescale = 0;
  uint64_t media_duration = 0;  // mdhd
  uint64_t track_duration = 0;  // tkhd, movie time scale
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> durations;
  std::vector<int64_t> positions;  // file offset of each sample
  // Composition offsets (ctts); empty without the box.
  std::vector<int32_t> composition;

  // Each sample's place in presentation order.
  std::vector<size_t> ShownOrder() const;
};

struct MovieTables {
  uint32_t timescale = 0;
  uint64_t duration = 0;
  // File offset of the first media byte (the content of the first mdat).
  int64_t media_start = 0;
  std::vector<TrackTables> tracks;
  // What could not be read; empty when the tables are whole and agree.
  std::string error;
};

MovieTables ReadSampleTables(const std::vector<uint8_t>& file);

// The bytes of file[pos, pos + size), or a marker where that lies outside
// the file.
std::string FileBytes(const std::vector<uint8_t>& file, int64_t pos, int64_t size);

// The samples of `tables` in `file` that a damage left whole: those that end
// by `end` and miss the zeroed [zero_begin, zero_end).
struct Survivors {
  std::vector<std::string> samples;  // each sample's bytes, unless joined
  std::string joined;                // all their bytes, where asked to join
  int lost = 0;
  uint64_t leading_ticks = 0;  // the duration of those before the first lost one
};
Survivors SurvivingSamples(const std::vector<uint8_t>& file, const TrackTables& tables, int64_t end,
                           int64_t zero_begin, int64_t zero_end, bool join);

// The runs of samples that follow each other in the file, as byte ranges
// moved back by `shift`.
std::vector<std::pair<int64_t, int64_t>> ContiguousRuns(const TrackTables& tables, int64_t shift);

// The samples `tables` place in `file` against `wanted`: how many of the
// wanted come back in their order, and how many other samples stand among
// them.
struct SamplesInOrder {
  size_t matched = 0;
  int extra = 0;
};
SamplesInOrder MatchInOrder(const std::vector<uint8_t>& file, const TrackTables& tables,
                            const std::vector<std::string>& wanted);

}  // namespace cvn::mp4repair::testing
