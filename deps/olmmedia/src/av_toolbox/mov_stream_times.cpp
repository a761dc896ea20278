#include "av_toolbox/mov_stream_times.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace cvn {

// FFmpeg only adds entries to a stream's index: a new count, a moved array or
// other ends tell that it changed.
struct IndexIdentity {
  const AVIndexEntry* entries = nullptr;
  int count = -1;
  int64_t firstTimestamp = 0, firstPos = 0, lastTimestamp = 0, lastPos = 0;

  static IndexIdentity Of(const AVIndexEntry* entries, int count) {
    IndexIdentity id{entries, count};
    if (count > 0) {
      id.firstTimestamp = entries[0].timestamp;
      id.firstPos = entries[0].pos;
      id.lastTimestamp = entries[count - 1].timestamp;
      id.lastPos = entries[count - 1].pos;
    }
    return id;
  }
  bool operator==(const IndexIdentity& o) const {
    return entries == o.entries && count == o.count && firstTimestamp == o.firstTimestamp &&
           firstPos == o.firstPos && lastTimestamp == o.lastTimestamp && lastPos == o.lastPos;
  }
};

struct MovTimesEntry {
  std::vector<int64_t> samplePositions;
  std::vector<std::pair<int64_t, uint32_t>> byPosition;  // (position, sample), sorted
  // What each sample adds to its dts: its run's offset and the dts shift;
  // empty when the stream has no runs. Samples beyond the runs have none.
  std::vector<int64_t> sampleShifts;
  // IndexPts's table and the index it was made from.
  MovIndexPts indexPts;
  IndexIdentity indexIdentity;

  // The sample at a file position, -1 when there is none. FFmpeg's index
  // entry k is sample k unless edits reorder them.
  int64_t SampleAt(int64_t position, int hintIndex) const {
    if (hintIndex >= 0 && static_cast<size_t>(hintIndex) < samplePositions.size() &&
        samplePositions[hintIndex] == position) {
      return hintIndex;
    }
    auto at = std::lower_bound(byPosition.begin(), byPosition.end(), std::make_pair(position, uint32_t{0}));
    return (at == byPosition.end() || at->first != position) ? -1 : at->second;
  }
};

namespace {

std::mutex g_mutex;
std::map<const AVStream*, MovTimesEntry>& Registry() {
  static std::map<const AVStream*, MovTimesEntry> registry;
  return registry;
}

}  // namespace

void RegisterMovStreamTimes(const AVStream* stream, MovStreamTimes times) {
  MovTimesEntry entry;
  entry.byPosition.reserve(times.samplePositions.size());
  for (size_t i = 0; i < times.samplePositions.size(); ++i) {
    entry.byPosition.emplace_back(times.samplePositions[i], static_cast<uint32_t>(i));
  }
  std::sort(entry.byPosition.begin(), entry.byPosition.end());
  entry.samplePositions = std::move(times.samplePositions);
  for (const MovCompositionRun& run : times.runs) {
    // A count beyond the samples there are would only pad the table.
    const size_t room = entry.samplePositions.size() - entry.sampleShifts.size();
    entry.sampleShifts.insert(entry.sampleShifts.end(), std::min<size_t>(run.count, room),
                              run.offset + times.dtsShift);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  Registry()[stream] = std::move(entry);
}

MovEntryTimes::MovEntryTimes(const AVStream* stream) : lock_(g_mutex) {
  auto it = Registry().find(stream);
  if (it != Registry().end() && !it->second.sampleShifts.empty()) entry_ = &it->second;
}

bool MovEntryTimes::EntryPts(int index, const AVIndexEntry& entry, int64_t* pts) const {
  *pts = entry.timestamp;
  if (entry_ == nullptr) return true;
  const int64_t sample = entry_->SampleAt(entry.pos, index);
  if (sample < 0 || static_cast<size_t>(sample) >= entry_->sampleShifts.size()) return false;
  *pts = entry.timestamp + entry_->sampleShifts[sample];
  return true;
}

const MovIndexPts& MovEntryTimes::IndexPts(const AVIndexEntry* entries, int count) const {
  MovTimesEntry& e = *entry_;
  if (entries == nullptr || count < 0) count = 0;
  const IndexIdentity identity = IndexIdentity::Of(entries, count);
  if (e.indexIdentity == identity) return e.indexPts;
  MovIndexPts table;
  table.pts.resize(count);
  table.mapped.resize(count);
  table.bounded = true;
  for (int k = 0; k < count; ++k) {
    table.mapped[k] = EntryPts(k, entries[k], &table.pts[k]) ? 1 : 0;
    int64_t shift = 0;
    if (!table.mapped[k] || (k > 0 && entries[k].timestamp < entries[k - 1].timestamp) ||
        __builtin_sub_overflow(table.pts[k], entries[k].timestamp, &shift)) {
      table.bounded = false;
    } else if (k == 0) {
      table.minShift = table.maxShift = shift;
    } else {
      table.minShift = std::min(table.minShift, shift);
      table.maxShift = std::max(table.maxShift, shift);
    }
  }
  e.indexPts = std::move(table);
  e.indexIdentity = identity;
  return e.indexPts;
}

void UnregisterMovStreamTimes(const AVStream* stream) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Registry().erase(stream);
}

}  // namespace cvn

int av_mov_stream_dts_to_pts(AVStream* stream, int64_t dts, int64_t* pts, int* found) {
  if (stream == nullptr || pts == nullptr) return -1;
  *pts = dts;
  if (found != nullptr) *found = 0;
  const cvn::MovEntryTimes times(stream);
  if (!times.HasOffsets()) return 0;
  const int index = av_index_search_timestamp(stream, dts, AVSEEK_FLAG_ANY);
  const AVIndexEntry* entry = index >= 0 ? avformat_index_get_entry(stream, index) : nullptr;
  if (entry == nullptr) return -1;
  int64_t entryPts = 0;
  if (!times.EntryPts(index, *entry, &entryPts)) return -1;
  *pts = dts + (entryPts - entry->timestamp);
  if (found != nullptr) *found = 1;
  return 0;
}
