/*
 * Turns a sorted list of time scales into a gap-free table and places source intervals in the
 * output with it. Build has to run first: it validates the list, fills the gaps with speed 1 and
 * adds up where each entry starts in the output. MapSrcTime then handles times before, after or
 * without a table itself and leaves the rest to FindSegment and MapInSegment. These share cursor_,
 * the last entry hit, so lookups in rising order find their entry quickly.
 */
#include "editor2/utils/AudioTimeRemapper.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "llog/llog.h"

namespace cvn {
namespace {

// Absolute tolerance in milliseconds, so that rounding in the sums neither opens a gap nor reports
// an overlap.
constexpr double kEpsilon = 1e-5;

std::string Fixed(double v) {
  char text[64];
  std::snprintf(text, sizeof(text), "%f", v);
  return text;
}

}  // namespace

bool AudioTimeRemapper::Build(const std::vector<AudioTimeScale>& scales, std::string* error) {
  table_.clear();
  if (scales.empty()) return true;
  // lowest() is the most negative double, so the first scale can start anywhere, even below 0;
  // min() would be a tiny positive number.
  double previousEnd = std::numeric_limits<double>::lowest();
  bool scaling = false;
  std::vector<AudioTimeScale> kept;
  for (size_t i = 0; i < scales.size(); ++i) {
    const AudioTimeScale& s = scales[i];
    if (!s.IsValid()) {
      *error = " idx " + std::to_string(i) + " met invalid timescale: " + s.ToString();
      LLOG(ERROR) << *error;
      return false;
    }
    // Skipped before previousEnd is updated, so an empty scale takes no part in the overlap check.
    if (std::fabs(s.start() - s.end()) <= kEpsilon) {
      LLOG(VERBOSE) << "strip empty timescale, idx " << i << s.ToString();
      continue;
    }
    if (previousEnd - s.start() > kEpsilon) {
      *error = " idx " + std::to_string(i) + " met invalid timescale: " + s.ToString() + " prevEnd " +
               Fixed(previousEnd);
      LLOG(ERROR) << *error;
      return false;
    }
    if (std::fabs(s.scale() - 1) > kEpsilon) scaling = true;
    kept.push_back(s);
    previousEnd = s.end();
  }
  // If no kept scale differs from 1, the table stays empty and MapSrcTime returns times unchanged.
  // Otherwise a single 1000~2000@2 gives the entries 0~1000@1 and 1000~2000@2.
  if (!kept.empty() && scaling) {
    needsScaling_ = true;
    double f = kept.front().start();
    if (f > kEpsilon) table_.emplace_back(0, f, 1);
    for (const AudioTimeScale& k : kept) {
      if (k.start() - f > kEpsilon) table_.emplace_back(f, k.start(), 1);
      table_.push_back(k);
      f = k.end();
    }
    double sum = 0;
    // A scale is output time per source time, so 2 lasts twice as long: the two entries above
    // start at 0 and 1000 in the output, and the table ends at 3000.
    for (AudioTimeScale& entry : table_) {
      entry.outputStart = sum;
      sum += entry.OutputDuration();
    }
  }
  return true;
}

// Searches from the cursor to the end, then the entries before it, which covers a jump backwards.
// An entry includes its start but not its end, so 1000 belongs to 1000~2000 and not to 0~1000.
int AudioTimeRemapper::FindSegment(double t) const {
  const int count = static_cast<int>(table_.size());
  auto contains = [&](int i) { return t - table_[i].start() >= -kEpsilon && table_[i].end() - t > kEpsilon; };
  for (int i = std::max(cursor_, 0); i < count; ++i) {
    if (contains(i)) return i;
  }
  for (int i = 0; i < cursor_ && i < count; ++i) {
    if (contains(i)) return i;
  }
  return -1;
}

bool AudioTimeRemapper::MapSrcTime(double t, double d, double* out, std::vector<AudioScalePiece>* pieces) {
  pieces->clear();
  if (table_.empty()) {
    *out = t;
    pieces->push_back({d, 1, false});
    return true;
  }
  const AudioTimeScale& last = table_.back();
  // Past the table the clip plays at speed 1, shifted by the table's total change: 2500 maps to
  // 1000 + 2000 + 500 = 3500.
  const double c = t - last.end();
  if (c >= -kEpsilon) {
    cursor_ = -1;
    *out = last.outputStart + last.OutputDuration() + c;
    pieces->push_back({d, 1, false});
    return true;
  }
  if (table_.front().start() - t > kEpsilon) {
    cursor_ = -1;
    *out = t;
    pieces->push_back({d, 1, false});
    return true;
  }
  const int idx = FindSegment(t);
  if (idx < 0) {
    LLOG(WARNING) << "map srcTime: " << t << " failed.";
    return false;
  }
  MapInSegment(t, d, idx, out, pieces);
  return true;
}

void AudioTimeRemapper::MapInSegment(double t, double d, int idx, double* out,
                                     std::vector<AudioScalePiece>* pieces) {
  cursor_ = idx;
  const AudioTimeScale& s = table_[idx];
  *out = s.MapTime(t);
  // The part of the interval beyond this entry. With the table above, t 900 and d 300 leave 200,
  // so the pieces are 100 at scale 1 and 200 at scale 2, and the output time is 900.
  double rem = t + d - s.end();
  if (rem <= kEpsilon) {
    pieces->push_back({d, s.scale(), s.mute()});
    return;
  }
  pieces->push_back({d - rem, s.scale(), s.mute()});
  for (size_t i = idx + 1; i < table_.size(); ++i) {
    const AudioTimeScale& e = table_[i];
    const double len = e.end() - e.start();
    const double m = rem - len;
    pieces->push_back({std::fabs(m) <= kEpsilon || len - rem > kEpsilon ? rem : len, e.scale(), e.mute()});
    rem = m;
    if (rem <= kEpsilon) break;
  }
  // Whatever reaches past the last entry plays at speed 1, which keeps the sum of the pieces equal
  // to d.
  if (rem > kEpsilon) pieces->push_back({rem, 1, false});
}

}  // namespace cvn
