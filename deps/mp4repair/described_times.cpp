#include "described_times.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "codec.h"
#include "damage_timing.h"
#include "llog/llog.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

// The fewest reference samples at the time a rule gives them that tell the
// rule.
constexpr size_t kFewestSamples = 4;

// Where a chunk of a main track begins in the file, and when.
struct ChunkStart {
  size_t track = 0;
  int64_t offset = 0;
  double seconds = 0;
  double end = 0;    // when its last sample ends
  double delta = 0;  // one sample's duration
  int64_t samples = 0;  // in the chunk
};

// Each of the anchor's runs of chunks at or before each chunk, in file
// order (none before its first): when it starts and ends.
class AnchorRuns {
 public:
  // `chunks`: those of every track but the describing one, whose samples lie
  // at `describing` (sorted) and end runs too. Describing samples that open
  // the data before the anchor's first chunk describe that chunk, of
  // `opening` samples (0: not told apart): the run ends after it.
  AnchorRuns(std::vector<ChunkStart> chunks, size_t anchor, const std::vector<int64_t>& describing,
             int64_t opening = 0)
      : chunks_(std::move(chunks)) {
    std::stable_sort(chunks_.begin(), chunks_.end(),
                     [](const ChunkStart& a, const ChunkStart& b) { return a.offset < b.offset; });
    const auto apart = [&](size_t i) {
      const auto d = std::upper_bound(describing.begin(), describing.end(), chunks_[i - 1].offset);
      return d != describing.end() && *d < chunks_[i].offset;
    };
    const auto first = std::find_if(chunks_.begin(), chunks_.end(),
                                    [&](const ChunkStart& c) { return c.track == anchor; });
    // The first chunk's samples not yet passed; -1 once no run ends after it.
    int64_t opening_left =
        opening > 0 && first != chunks_.end() && !describing.empty() && describing.front() < first->offset
            ? opening
            : -1;
    std::optional<Run> run;
    for (size_t i = 0; i < chunks_.size(); ++i) {
      if (chunks_[i].track == anchor) {
        if (i == 0 || chunks_[i - 1].track != anchor || apart(i) || opening_left == 0) {
          run = Run{chunks_[i].seconds, chunks_[i].end, chunks_[i].delta};
        }
        run->end = std::max(run->end, chunks_[i].end);
        const int64_t left = opening_left - chunks_[i].samples;
        opening_left = opening_left > 0 && left >= 0 ? left : -1;
      }
      latest_.push_back(run);
    }
  }

  // The time the rule gives a describing sample at `offset`: the start of
  // the anchor's run, unless the chunk it describes begins after that run
  // ended (damage took the run of its own): then that chunk's start.
  std::optional<double> Time(Track::Described rule, int64_t offset, double tick) const {
    const size_t next = Next(offset);
    const size_t described = rule == Track::Described::kFollowing ? next : next - 1;
    if ((rule == Track::Described::kFollowing && next >= chunks_.size()) ||
        (rule == Track::Described::kPreceding && next == 0) || !latest_[described]) {
      return std::nullopt;
    }
    const Run& run = *latest_[described];
    const double chunk = chunks_[described].seconds;
    if (chunk <= run.end + tick) return run.start;
    // The anchor's samples after the run go on at its pace: the latest of
    // their times at or before the chunk.
    if (run.delta <= 0) return chunk;
    return run.start + std::floor((chunk - run.start + tick) / run.delta) * run.delta;
  }

 private:
  // The first chunk after `offset`.
  size_t Next(int64_t offset) const {
    const auto after = std::upper_bound(chunks_.begin(), chunks_.end(), offset,
                                        [](int64_t o, const ChunkStart& c) { return o < c.offset; });
    return size_t(after - chunks_.begin());
  }

  struct Run {
    double start = 0;
    double end = 0;
    double delta = 0;  // one sample's duration
  };
  std::vector<ChunkStart> chunks_;
  std::vector<std::optional<Run>> latest_;
};

// Samples of the track's first chunk in the reference. Describing samples
// after each chunk leave that one to those opening the data, if any; the
// first after it describes the chunk that follows it, not the run of both.
int64_t OpeningSamples(const Track& anchor) {
  return anchor.chunks.empty() ? 0 : std::max(anchor.chunks.front().nsamples, 0);
}

bool MayDescribe(const Track& track) {
  const std::string type(track.type);
  return track.codec && !track.codec->pcm && type != "vide" && type != "soun" && !track.uniform_time &&
         track.timescale > 0;
}

bool Main(const Track& track) {
  return track.codec && track.timescale > 0 && track.duration > 0 && !MayDescribe(track);
}

// Decoding time of every sample of the track's table, in ticks.
std::vector<int64_t> SampleStarts(const Track& track, int64_t samples) {
  std::vector<int64_t> starts;
  int64_t t = 0;
  for (int64_t s = 0; s < samples; ++s) {
    starts.push_back(t);
    t += track.uniform_time ? track.default_time
                            : (size_t(s) < track.times.size() ? uint32_t(track.times[size_t(s)]) : 0);
  }
  return starts;
}

// The reference's chunks of a main track.
void ReferenceChunks(const Track& track, size_t index, std::vector<ChunkStart>* out) {
  if (!track.uniform_time && track.times.empty()) return;
  for (const Track::Chunk& chunk : track.chunks) {
    const int64_t ticks = track.uniform_time
                              ? int64_t(chunk.first_sample) * track.default_time
                              : [&] {
                                  int64_t t = 0;
                                  for (int32_t s = 0; s < chunk.first_sample && size_t(s) < track.times.size(); ++s) {
                                    t += uint32_t(track.times[size_t(s)]);
                                  }
                                  return t;
                                }();
    int64_t end = ticks;
    for (int32_t s = chunk.first_sample; s < chunk.first_sample + chunk.nsamples; ++s) {
      end += track.uniform_time ? track.default_time
                                : (size_t(s) < track.times.size() ? uint32_t(track.times[size_t(s)]) : 0);
    }
    const double delta = chunk.nsamples > 0 ? double(end - ticks) / chunk.nsamples / track.timescale : 0;
    out->push_back({index, chunk.offset, double(ticks) / track.timescale, double(end) / track.timescale, delta,
                    chunk.nsamples});
  }
}

// The found chunks of a main track, at the times the repair gives them.
void FoundChunks(const Track& track, size_t index, std::vector<ChunkStart>* out) {
  if (track.offsets.size() != track.chunk_sizes.size()) return;
  const int64_t frame = track.SampleBytes();
  int64_t first = 0;
  int64_t ticks = 0;
  size_t lost = 0;
  for (size_t i = 0; i < track.offsets.size(); ++i) {
    const double start = double(ticks) / track.timescale;
    int64_t samples = 1;
    if (track.default_size != 0) {
      samples = track.codec && track.codec->pcm && frame > 0 ? uint32_t(track.chunk_sizes[i]) / frame
                                                             : std::max<int64_t>(track.samples_per_chunk, 1);
    }
    // The chunk ends where its samples do, the time damage took after it
    // aside.
    int64_t taken = 0;
    for (int64_t s = first; s < first + samples; ++s) {
      ticks += track.uniform_time ? track.default_time
                                  : (size_t(s) < track.times.size() ? uint32_t(track.times[size_t(s)]) : 0);
      while (lost < track.lost_time.size() && track.lost_time[lost].first == s) {
        if (track.uniform_time) ticks += track.lost_time[lost].second;
        taken += track.lost_time[lost++].second;
      }
    }
    first += samples;
    const double end = double(ticks - taken) / track.timescale;
    out->push_back(
        {index, track.offsets[i], start, end, samples > 0 ? (end - start) / double(samples) : 0, samples});
  }
}

// The samples just before one whose chunk the data's end took that must
// each have a time of their own, at one pace, for it to go on at that pace.
constexpr size_t kPaceSamples = 3;

// The time of describing sample `i` whose chunk the data's end took, when
// the rule timed the kPaceSamples before it (`starts`, `timed`) one run
// apart each: it describes the next run. None where they share times (the
// chunks of several tracks in a run, of which the lost one may be any).
std::optional<int64_t> NextAtPace(const std::vector<int64_t>& starts, const std::vector<bool>& timed,
                                  size_t i) {
  if (i < kPaceSamples) return std::nullopt;
  const int64_t pace = starts[i - 1] - starts[i - 2];
  if (pace <= 0) return std::nullopt;
  for (size_t k = i - kPaceSamples; k < i; ++k) {
    if (!timed[k] || (k > i - kPaceSamples && starts[k] - starts[k - 1] != pace)) return std::nullopt;
  }
  return starts[i - 1] + pace;
}

}  // namespace

void LearnDescribedTimes(const std::vector<std::shared_ptr<Track>>& tracks) {
  for (size_t t = 0; t < tracks.size(); ++t) {
    Track& track = *tracks[t];
    if (!MayDescribe(track) || (track.default_size == 0 && track.sizes.empty())) continue;
    // The chunks of every other track; each main track as the one whose
    // runs the track's samples describe.
    std::vector<ChunkStart> chunks;
    for (size_t o = 0; o < tracks.size(); ++o) {
      if (o != t && tracks[o]->codec && tracks[o]->timescale > 0) ReferenceChunks(*tracks[o], o, &chunks);
    }
    std::vector<int64_t> describing;
    for (const Track::Chunk& chunk : track.chunks) describing.push_back(chunk.offset);
    std::sort(describing.begin(), describing.end());
    // Per anchor, its runs for each rule.
    std::vector<std::pair<size_t, std::array<AnchorRuns, 2>>> anchors;
    for (size_t a = 0; a < tracks.size(); ++a) {
      if (Main(*tracks[a])) {
        anchors.emplace_back(a, std::array<AnchorRuns, 2>{
                                    AnchorRuns(chunks, a, describing),
                                    AnchorRuns(chunks, a, describing, OpeningSamples(*tracks[a]))});
      }
    }
    const std::vector<int64_t> starts = SampleStarts(track, track.nsamples);
    const double tick = 0.5 / track.timescale;
    // Per anchor and rule: the samples the rule gives a time (it gives none
    // before the anchor's first run), and those at that time.
    std::vector<std::array<std::pair<size_t, size_t>, 2>> tallies(anchors.size());
    for (const Track::Chunk& chunk : track.chunks) {
      int64_t offset = chunk.offset;
      for (int32_t k = 0; k < chunk.nsamples; ++k) {
        const int64_t s = int64_t(chunk.first_sample) + k;
        if (s < 0 || size_t(s) >= starts.size()) break;
        const double seconds = double(starts[size_t(s)]) / track.timescale;
        for (size_t a = 0; a < anchors.size(); ++a) {
          for (const Track::Described rule : {Track::Described::kFollowing, Track::Described::kPreceding}) {
            const size_t r = rule == Track::Described::kFollowing ? 0 : 1;
            auto& [timed, matched] = tallies[a][r];
            const std::optional<double> time = anchors[a].second[r].Time(rule, offset, tick);
            timed += time.has_value();
            matched += time && std::fabs(*time - seconds) <= tick;
          }
        }
        offset += track.default_size != 0 ? track.SampleBytes()
                                          : (size_t(s) < track.sizes.size() ? track.sizes[size_t(s)] : 0);
      }
    }
    // A rule every sample it times keeps.
    size_t best = 0;
    std::optional<std::pair<size_t, Track::Described>> rule;
    for (size_t a = 0; a < anchors.size(); ++a) {
      for (int r = 0; r < 2; ++r) {
        const auto [timed, matched] = tallies[a][size_t(r)];
        if (matched == timed && matched >= kFewestSamples && matched > best) {
          best = matched;
          rule = {anchors[a].first, r == 0 ? Track::Described::kFollowing : Track::Described::kPreceding};
        }
      }
    }
    if (!rule) continue;
    track.described_by = int32_t(rule->first);
    track.described = rule->second;
    track.described_last = track.times.empty() ? 0 : track.times.back();
    LLOG(INFO) << "Track " << t << " (" << track.type << ") takes the times of track " << rule->first
               << "'s chunks it describes";
  }
}

void TimeDescribedSamples(const std::vector<std::shared_ptr<Track>>& tracks, BufferedAtom& media) {
  for (size_t t = 0; t < tracks.size(); ++t) {
    Track& track = *tracks[t];
    if (track.described == Track::Described::kNot || track.Empty() || track.times.size() != track.offsets.size() ||
        track.described_by < 0 || size_t(track.described_by) >= tracks.size()) {
      continue;
    }
    std::vector<ChunkStart> chunks;
    for (size_t o = 0; o < tracks.size(); ++o) {
      if (o != t && !tracks[o]->Empty() && tracks[o]->codec && tracks[o]->timescale > 0) {
        FoundChunks(*tracks[o], o, &chunks);
      }
    }
    // The bytes every found sample covers, in file order.
    std::vector<std::pair<int64_t, int64_t>> covered;
    for (const auto& other : tracks) {
      for (size_t i = 0; i < other->offsets.size() && i < other->chunk_sizes.size(); ++i) {
        covered.emplace_back(other->offsets[i], other->offsets[i] + uint32_t(other->chunk_sizes[i]));
      }
    }
    std::sort(covered.begin(), covered.end());
    std::vector<int64_t> describing(track.offsets.begin(), track.offsets.end());
    std::sort(describing.begin(), describing.end());
    const Track& anchor = *tracks[size_t(track.described_by)];
    const AnchorRuns runs(std::move(chunks), size_t(track.described_by), describing,
                          track.described == Track::Described::kPreceding ? OpeningSamples(anchor) : 0);
    std::vector<int64_t> starts(track.offsets.size());
    std::vector<bool> timed(track.offsets.size(), false);  // by the rule
    int64_t previous = 0;
    int64_t fitted = 0;  // the time the repair gave the sample so far
    for (size_t i = 0; i < track.offsets.size(); ++i) {
      const int64_t offset = track.offsets[i];
      const int64_t end = offset + uint32_t(track.chunk_sizes[i]);
      // Damage between the sample and the chunk it describes took that chunk.
      const auto neighbour = std::lower_bound(covered.begin(), covered.end(), std::make_pair(offset, end));
      const bool taken =
          track.described == Track::Described::kFollowing
              ? neighbour + 1 < covered.end() && HeldSamples(media, end, (neighbour + 1)->first)
              : neighbour > covered.begin() && HeldSamples(media, (neighbour - 1)->second, offset);
      const std::optional<double> seconds =
          taken ? std::nullopt : runs.Time(track.described, offset, 0.5 / track.timescale);
      const std::optional<int64_t> paced = seconds || taken ? std::nullopt : NextAtPace(starts, timed, i);
      const int64_t ticks = seconds ? std::llround(*seconds * track.timescale) : paced.value_or(fitted);
      timed[i] = seconds.has_value();
      starts[i] = std::max(ticks, previous);
      previous = starts[i];
      fitted += uint32_t(track.times[i]);
    }
    int64_t duration = 0;
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
      const int64_t d = starts[i + 1] - starts[i];
      if (d > std::numeric_limits<int32_t>::max()) return;
      track.times[i] = int32_t(d);
      duration += d;
    }
    // The last lasts as the reference's last did, but ends with the
    // recording it describes: a copy may have given it the whole length.
    if (track.described_last > 0) {
      double recording = 0;
      for (const auto& other : tracks) {
        if (other.get() != &track && !other->Empty() && other->timescale > 0 && other->described == Track::Described::kNot &&
            other->duration > 0 && other->nsamples > 1) {
          recording = std::max(recording, double(other->duration) / other->timescale);
        }
      }
      const int64_t left = std::llround(recording * track.timescale) - starts.back();
      track.times.back() = recording > 0 ? int32_t(std::clamp<int64_t>(left, 0, track.described_last))
                                         : track.described_last;
    }
    duration += uint32_t(track.times.back());
    track.duration = duration;
  }
}

}  // namespace cvn::mp4repair
