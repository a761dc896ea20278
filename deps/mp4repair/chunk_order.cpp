#include "chunk_order.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <set>

#include "codec.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

// Share of a track's chunks the same track's chunk follows in the reference
// for the scan to expect it there.
constexpr double kSuccessorShare = 0.9;
// Runs of a track that must show what closes them for the scan to go by it.
constexpr int kShownRuns = 3;
// Samples before a run of a track left out that are looked back over.
constexpr size_t kSamplesBefore = 64;
// Frames a PCM piece may differ from the sound the run pacing it gives (the
// sound of a picture need not be a whole number of frames).
constexpr int64_t kPacedFrames = 2;
// Frames a packet of PCM must hold for its whole packets to tell where a
// piece ends: a false sample lines up with fewer too often.
constexpr int64_t kLeastPacketFrames = 64;

// A run of the reference's chunks of one track.
struct ChunkRun {
  int track = -1;
  int64_t samples = 0;
  int64_t bytes = 0;
  int64_t last_bytes = 0;  // of its last sample
};

// The bytes at which every run of `track` closed with the first of its
// samples that reached them, the last run aside (the recording's end may
// cut it): the roundest size above what each held before its last sample
// and within what each held; 0 where no size is, or too few runs show one.
int64_t CloseBytes(const std::vector<ChunkRun>& runs, int track) {
  int64_t below = 0;
  int64_t within = std::numeric_limits<int64_t>::max();
  int counted = 0;
  std::set<int64_t> counts;
  const ChunkRun* previous = nullptr;
  for (const ChunkRun& run : runs) {
    if (run.track != track) continue;
    if (previous) {
      below = std::max(below, previous->bytes - previous->last_bytes);
      within = std::min(within, previous->bytes);
      counts.insert(previous->samples);
      ++counted;
    }
    previous = &run;
  }
  // Two runs of different counts that one size closes show it as well (a
  // short reference of large chunks has no more).
  const bool shown = counted >= kShownRuns || (counted >= 2 && counts.size() == size_t(counted));
  if (!shown || below >= within) return 0;
  for (int bit = 31; bit >= 0; --bit) {
    const int64_t size = (below >> bit) + 1 << bit;
    if (size > below && size <= within) return size;
  }
  return within;
}

// Whether every run of `track` but the last holds as many samples as the
// run of another track right before it.
bool AsBefore(const std::vector<ChunkRun>& runs, int track) {
  size_t last = runs.size();
  for (size_t k = runs.size(); k > 0; --k) {
    if (runs[k - 1].track == track) {
      last = k - 1;
      break;
    }
  }
  int counted = 0;
  std::set<int64_t> counts;
  for (size_t k = 1; k < last; ++k) {
    if (runs[k].track != track) continue;
    if (runs[k].samples != runs[k - 1].samples) return false;
    counts.insert(runs[k].samples);
    ++counted;
  }
  return counted >= kShownRuns || (counted >= 2 && counts.size() == size_t(counted));
}

// The bytes of the packets every run of `track` but the last (the
// recording's end may cut it) holds a whole number of, with frames of
// `frame` bytes: the greatest common divisor of their frames, where enough
// runs show it, some hold several and it holds enough frames to tell; 0
// where none does. A writer that puts a picture's time of sound in a packet
// writes such runs.
int64_t PacketBytes(const std::vector<ChunkRun>& runs, int track, int64_t frame) {
  size_t last = runs.size();
  for (size_t k = runs.size(); k > 0; --k) {
    if (runs[k - 1].track == track) {
      last = k - 1;
      break;
    }
  }
  int64_t packet = 0;
  int64_t most = 0;
  int shown = 0;
  for (size_t k = 0; k < last; ++k) {
    if (runs[k].track != track) continue;
    packet = std::gcd(packet, runs[k].bytes / frame);
    most = std::max(most, runs[k].bytes / frame);
    ++shown;
  }
  if (shown < kShownRuns || packet < kLeastPacketFrames || most < 2 * packet) return 0;
  return packet * frame;
}

// The track whose runs pace the pieces of `track` (frames of `frame` bytes)
// and the bytes per sample; -1 where none does.
int PacedBy(const std::vector<ChunkRun>& runs, int track, int64_t frame, double* bytes) {
  size_t last = runs.size();
  for (size_t k = runs.size(); k > 0; --k) {
    if (runs[k - 1].track == track) {
      last = k - 1;
      break;
    }
  }
  std::set<int> others;
  for (const ChunkRun& run : runs) others.insert(run.track);
  for (const int other : others) {
    if (other == track) continue;
    // Each piece but the last with the samples of the other track's run
    // since the piece before (a first piece without one aside).
    std::vector<std::pair<int64_t, int64_t>> pieces;
    int64_t since = -1;
    bool fits = true;
    bool first = true;
    for (size_t k = 0; k < last && fits; ++k) {
      if (runs[k].track == other) since = runs[k].samples;
      if (runs[k].track != track) continue;
      if (since > 0) {
        pieces.emplace_back(runs[k].bytes, since);
      } else if (!first) {
        fits = false;
      }
      first = false;
      since = -1;
    }
    std::set<int64_t> counts;
    double total_bytes = 0;
    double total_samples = 0;
    for (const auto& [piece, samples] : pieces) {
      counts.insert(samples);
      total_bytes += double(piece);
      total_samples += double(samples);
    }
    if (!fits || pieces.size() < size_t(kShownRuns) || counts.size() < 2) continue;
    const double per_sample = total_bytes / total_samples;
    fits = std::all_of(pieces.begin(), pieces.end(), [&](const auto& piece) {
      return std::fabs(double(piece.first) - per_sample * double(piece.second)) <=
             double(kPacedFrames * frame);
    });
    if (!fits) continue;
    *bytes = per_sample;
    return other;
  }
  return -1;
}

// The included tracks of the samples before each run of the left-out
// `track` in `chunks` (file order), the last first, back to its run before;
// the first run, with none before it, aside.
template <typename Entry>
std::vector<std::vector<int>> SamplesBefore(const std::vector<Entry>& chunks,
                                            const std::vector<bool>& included, int track) {
  std::vector<std::vector<int>> before;
  for (size_t j = 0; j < chunks.size(); ++j) {
    if (chunks[j].track != track) continue;
    std::vector<int> tracks;
    bool run_before = false;
    for (size_t k = j; k > 0 && tracks.size() < kSamplesBefore; --k) {
      const int t = chunks[k - 1].track;
      if (t == track) {
        run_before = true;
        break;
      }
      if (!included[size_t(t)]) continue;
      // Counts read from the file: no more than are looked back over.
      const size_t samples = size_t(std::max(chunks[k - 1].chunk->nsamples, 0));
      tracks.insert(tracks.end(), std::min(samples, kSamplesBefore - tracks.size()), t);
    }
    // A chunk of the track right after another of its own continues its run.
    if (run_before && tracks.empty()) continue;
    if (run_before || tracks.size() >= kSamplesBefore) before.push_back(std::move(tracks));
  }
  return before;
}

// The longest start all of `lists` share, where at least kShownRuns do.
std::vector<int> SharedStart(const std::vector<std::vector<int>>& lists) {
  if (lists.size() < size_t(kShownRuns)) return {};
  std::vector<int> shared = lists.front();
  for (const std::vector<int>& list : lists) {
    size_t k = 0;
    while (k < shared.size() && k < list.size() && shared[k] == list[k]) ++k;
    shared.resize(k);
  }
  return shared;
}

}  // namespace

// Reads the reference's chunks in file order, consecutive chunks of one track
// taken as one run: for every track the track whose run (nearly always)
// follows its runs, how many samples its runs most often hold and, where
// that count varies, what closes them.
ChunkOrder ChunkOrder::Read(const std::vector<std::shared_ptr<Track>>& tracks,
                            const std::vector<bool>& included) {
  struct Entry {
    int64_t offset;
    int track;
    const Track::Chunk* chunk;
    bool operator<(const Entry& other) const { return offset < other.offset; }
  };
  std::vector<Entry> chunks;
  for (size_t i = 0; i < tracks.size(); ++i) {
    for (const Track::Chunk& chunk : tracks[i]->chunks) {
      chunks.push_back({chunk.offset, int(i), &chunk});
    }
  }
  std::sort(chunks.begin(), chunks.end());
  ChunkOrder order;
  order.runs_whole = true;
  order.runs_apart = true;
  std::vector<ChunkRun> runs;
  bool left_out_since = false;
  const size_t n = tracks.size();
  // Per track left out, how often each included track's chunk came first
  // after its chunks, and the tracks left out since the last included chunk.
  std::vector<std::vector<int64_t>> next_included(n, std::vector<int64_t>(n));
  std::vector<bool> waiting(n, false);
  for (const Entry& entry : chunks) {
    const size_t track = size_t(entry.track);
    if (!included.empty() && !included[track]) {
      waiting[track] = true;
      left_out_since = true;
      continue;
    }
    for (size_t t = 0; t < n; ++t) {
      if (waiting[t]) ++next_included[t][track];
    }
    waiting.assign(n, false);
    const Track::Chunk& chunk = *entry.chunk;
    const int64_t samples = chunk.nsamples;
    if (!runs.empty() && runs.back().track == entry.track) {
      runs.back().samples += samples;
      runs.back().bytes += chunk.size;
      runs.back().last_bytes = chunk.last_size;
      if (left_out_since) order.runs_whole = false;
    } else {
      if (!runs.empty() && !left_out_since) order.runs_apart = false;
      runs.push_back({entry.track, samples, chunk.size, chunk.last_size});
    }
    left_out_since = false;
  }
  std::vector<std::vector<int64_t>> follows(n, std::vector<int64_t>(n));
  std::vector<std::map<int64_t, int64_t>> lengths(n);
  std::vector<int64_t> totals(n);
  for (size_t k = 0; k < runs.size(); ++k) {
    const size_t t = size_t(runs[k].track);
    ++lengths[t][runs[k].samples];
    if (k + 1 == runs.size()) continue;
    ++follows[t][size_t(runs[k + 1].track)];
    ++totals[t];
  }
  order.first = runs.empty() ? -1 : runs.front().track;
  order.once_after.assign(n, -1);
  for (size_t k = 0; k < runs.size(); ++k) {
    const size_t t = size_t(runs[k].track);
    if (runs[k].samples == 1 && lengths[t].size() == 1 && lengths[t].begin()->second == 1) {
      order.once_after[t] = int64_t(k);
    }
  }
  order.before_included.assign(n, {});
  for (size_t t = 0; t < n && !included.empty(); ++t) {
    if (!included[t]) {
      order.before_included[t] = SharedStart(SamplesBefore(chunks, included, int(t)));
    }
  }
  order.next_included.assign(n, -1);
  for (size_t t = 0; t < n && !included.empty(); ++t) {
    if (included[t]) continue;
    int64_t total = 0;
    for (const int64_t count : next_included[t]) total += count;
    for (size_t u = 0; u < n; ++u) {
      if (total > 0 && double(next_included[t][u]) >= kSuccessorShare * double(total)) {
        order.next_included[t] = int(u);
      }
    }
  }
  order.successor.assign(n, -1);
  order.run.assign(n, 0);
  order.close_bytes.assign(n, 0);
  order.as_before.assign(n, false);
  for (size_t t = 0; t < n; ++t) {
    for (size_t u = 0; u < n; ++u) {
      if (totals[t] > 0 && double(follows[t][u]) >= kSuccessorShare * double(totals[t])) {
        order.successor[t] = int(u);
      }
    }
    // Of counts as frequent, the longest: the recording's end may cut the
    // last run (a short reference of runs of a second holds two).
    int64_t most = 0;
    for (const auto& [length, count] : lengths[t]) {
      if (count >= most) {
        most = count;
        order.run[t] = length;
      }
    }
    if (lengths[t].size() > 1) {
      order.close_bytes[t] = CloseBytes(runs, int(t));
      order.as_before[t] = AsBefore(runs, int(t));
    }
  }
  order.paced_by.assign(n, -1);
  order.paced_bytes.assign(n, 0);
  order.packet_bytes.assign(n, 0);
  order.longest_bytes.assign(n, 0);
  for (const ChunkRun& run : runs) {
    order.longest_bytes[size_t(run.track)] =
        std::max(order.longest_bytes[size_t(run.track)], run.bytes);
  }
  for (size_t t = 0; t < n; ++t) {
    if (!tracks[t]->codec || !tracks[t]->codec->pcm) continue;
    const int64_t frame = std::max<int64_t>(tracks[t]->SampleBytes(), 1);
    order.paced_by[t] = PacedBy(runs, int(t), frame, &order.paced_bytes[t]);
    order.packet_bytes[t] = PacketBytes(runs, int(t), frame);
  }
  return order;
}

// Whether the run of `track` so far is as long as the reference's runs of
// the track: by the run before it where that gives their count, by its
// bytes where a size closes them, else by their usual count.
bool ChunkOrder::RunWhole(int track, const RunSoFar& so_far) const {
  const size_t t = size_t(track);
  if (t < as_before.size() && as_before[t] && so_far.before > 0) {
    return so_far.samples >= so_far.before;
  }
  if (t < close_bytes.size() && close_bytes[t] > 0) {
    return so_far.bytes >= close_bytes[t];
  }
  return so_far.samples >= run[t];
}

double ChunkOrder::PacedOff(int track, int64_t bytes, int64_t samples, int64_t frame) const {
  return std::fabs(double(bytes) - paced_bytes[size_t(track)] * double(samples)) / double(frame);
}

bool ChunkOrder::AsPaced(int track, int64_t bytes, int64_t samples, int64_t frame) const {
  return std::fabs(double(bytes) - paced_bytes[size_t(track)] * double(samples)) <=
         double(kPacedFrames * frame);
}

}  // namespace cvn::mp4repair
