// EmuJson playlists: the reader refuses or accepts without crashing; an
// accepted playlist maps any time into one of its segments, and what it
// writes back reads again as the same number of segments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "editor2/EmPlaylist.h"
#include "llog/llog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    llog::GetLogOptions()->minLevel = llog::kSeverityERROR + 1;
    return true;
  }();
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  cvn::EmuJsonDeserializer reader;
  if (reader.DeserializeContent(text) != nullptr) return 0;
  const cvn::EmPlaylistPtr playlist = reader.GetPlaylist();
  if (playlist == nullptr || playlist->segments_.empty()) std::abort();
  const int count = static_cast<int>(playlist->segments_.size());
  const double total = playlist->totalSrcDurationMs_;
  for (double ms : {0.0, total / 2, total, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
    cvn::MediaSampleTime time;
    playlist->MapClipSrcTimeToSegmentSrcTime(ms, &time);
    if (time.index < 0 || time.index >= count) std::abort();
    double clipMs = 0;
    playlist->MapSegmentSrcTimeToClipSrcTime(time, &clipMs);
  }
  for (int64_t ticks : {int64_t{0}, int64_t{90000}, int64_t{-1}, std::numeric_limits<int64_t>::max()}) {
    cvn::IdxTimestamp ts;
    playlist->MapClipSrcTsToSegmentSrcTs(ticks, AVRational{1, 90000}, &ts);
    if (ts.index < 0 || ts.index >= count) std::abort();
    int64_t back = 0;
    playlist->MapSegmentSrcTsToClipSrcTs(ts, AVRational{1, 90000}, &back);
  }
  playlist->MarkValidRange(0, total / 2);
  playlist->GetSegment(playlist->GetFirstValidSegmentIndex());
  playlist->GetSegment(playlist->GetLastInvalidSegmentIndex());
  playlist->ToString();
  cvn::EmuJsonSerializer writer;
  const std::string again = writer.SerializeToMemory(playlist, false);
  cvn::EmuJsonDeserializer second;
  const std::string prefix = "EmuJson:";
  if (again.compare(0, prefix.size(), prefix) != 0) std::abort();
  // A playlist whose segments all went invalid is refused on the second read.
  if (second.DeserializeContent(again.substr(prefix.size())) == nullptr &&
      static_cast<int>(second.GetPlaylist()->segments_.size()) != count) {
    std::abort();
  }
  return 0;
}
