#include "av_toolbox/mov_stream_times.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace cvn {
namespace {

struct Entry {
  MovStreamTimes times;
  std::vector<std::pair<int64_t, uint32_t>> byPosition;  // (position, sample), sorted
};

std::mutex g_mutex;
std::map<const AVStream*, Entry>& Registry() {
  static std::map<const AVStream*, Entry> registry;
  return registry;
}

}  // namespace

void RegisterMovStreamTimes(const AVStream* stream, MovStreamTimes times) {
  Entry entry;
  entry.byPosition.reserve(times.samplePositions.size());
  for (size_t i = 0; i < times.samplePositions.size(); ++i) {
    entry.byPosition.emplace_back(times.samplePositions[i], static_cast<uint32_t>(i));
  }
  std::sort(entry.byPosition.begin(), entry.byPosition.end());
  entry.times = std::move(times);
  std::lock_guard<std::mutex> lock(g_mutex);
  Registry()[stream] = std::move(entry);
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
  std::lock_guard<std::mutex> lock(cvn::g_mutex);
  auto it = cvn::Registry().find(stream);
  if (it == cvn::Registry().end() || it->second.times.runs.empty()) return 0;
  const int index = av_index_search_timestamp(stream, dts, AVSEEK_FLAG_ANY);
  const AVIndexEntry* entry = index >= 0 ? avformat_index_get_entry(stream, index) : nullptr;
  if (entry == nullptr) return -1;
  const auto& byPosition = it->second.byPosition;
  auto at = std::lower_bound(byPosition.begin(), byPosition.end(),
                             std::make_pair(entry->pos, uint32_t{0}));
  if (at == byPosition.end() || at->first != entry->pos) return -1;
  uint64_t total = 0;
  for (const cvn::MovCompositionRun& run : it->second.times.runs) {
    total += run.count;
    if (total > at->second) {
      *pts = dts + run.offset + it->second.times.dtsShift;
      if (found != nullptr) *found = 1;
      return 0;
    }
  }
  return -1;
}
