// Where a sample whose codec leaves its length open ends, from the bound its
// own bitstream gives (the next start code of its track) and the samples of
// the other tracks that lie before that bound. Nothing is decoded unless the
// samples found are more than the reference ever holds between two samples
// of the track.
#include <algorithm>
#include <unordered_map>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "bufferedatom.h"
#include "llog/llog.h"
#include "mp4.h"
#include "mp4_scan_state.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

// How far before the earliest run of other samples found one more may begin:
// the other tracks' largest reference sample and a margin, within limits.
constexpr int64_t kLeastRunReach = 64;
constexpr int64_t kMostRunReach = 8192;
constexpr int64_t kReachMargin = 64;
// Samples a run may hold before it must reach the bound.
constexpr int kMaxRun = 256;

// The bytes with which samples of the other tracks begin: a table, and the
// bytes themselves where they are few enough to look for 32 at a time.
struct FirstBytes {
  static constexpr int kFew = 8;
  bool table[256] = {};
  uint8_t few[kFew] = {};
  int count = 0;

  void Add(uint8_t byte) {
    if (table[byte]) return;
    table[byte] = true;
    if (count < kFew) few[count] = byte;
    ++count;
  }
};

#if defined(__x86_64__)
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Thirty-two bytes at a time, from `*at` back to `low`: true with `*at` on
// the last one of `bytes`; false with `*at` where the byte by byte search
// goes on.
__attribute__((target("avx2"))) bool LastFirstByteWide(const uint8_t* data, int64_t* at,
                                                       int64_t low, const FirstBytes& bytes) {
  __m256i wanted[FirstBytes::kFew];
  for (int k = 0; k < bytes.count; ++k) wanted[k] = _mm256_set1_epi8(char(bytes.few[k]));
  int64_t i = *at;
  while (i - 31 >= low) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i - 31));
    __m256i hits = _mm256_cmpeq_epi8(block, wanted[0]);
    for (int k = 1; k < bytes.count; ++k) {
      hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(block, wanted[k]));
    }
    const uint32_t mask = uint32_t(_mm256_movemask_epi8(hits));
    if (mask != 0) {
      *at = i - 31 + (31 - __builtin_clz(mask));
      return true;
    }
    i -= 32;
  }
  *at = i;
  return false;
}
#endif

// The last place in [low, from] whose byte begins a sample of another
// track; -1 where none does.
int64_t LastFirstByte(const uint8_t* data, int64_t from, int64_t low, const FirstBytes& bytes) {
  if (bytes.count == 0) return -1;
  int64_t i = from;
#if defined(__x86_64__)
  if (bytes.count <= FirstBytes::kFew && HasAvx2() && LastFirstByteWide(data, &i, low, bytes)) {
    return i;
  }
#endif
  for (; i >= low; --i) {
    if (bytes.table[data[i]]) return i;
  }
  return -1;
}

}  // namespace

// Where a sample whose codec leaves its length open ends at the scan's
// position: from its bound and the other tracks' samples before it, else
// where further samples begin. kStop where nothing tells.
Mp4::Step Mp4::MeasureOpenSample(BufferedAtom& media, ScanState& state, MatchResult* best) {
  const int64_t pos = state.pos;
  if (media.begin + pos > media.end) return Step::kStop;
  int64_t next = OpenSampleEnd(media, pos, best->track);
  if (next <= pos) next = NextSampleStart(media, pos, kMaxWindow, best->track);
  if (cancel_.exchange(false, std::memory_order_relaxed)) return Step::kCancel;
  const int64_t guess = next > pos ? next - pos : 0;
  LLOG(INFO) << "Unknown length, search for next beginning, guessed as: " << guess;
  if (guess == 0) {
    LLOG(INFO) << "Could not guess length of best match";
    return Step::kStop;
  }
  best->length = int32_t(guess);
  // PCM that no size of the reference ends, around a zeroed block: the
  // tracks' counts no longer run on from before it. Sound that runs
  // into the block ends there: what lies past it need not be sound.
  const int64_t guessed = std::min(guess, kMaxWindow);
  bool zeroed = false;
  if (IsPcm(best->track)) {
    const int64_t frame = std::max<int64_t>(tracks_[size_t(best->track)]->SampleBytes(), 1);
    const int64_t before =
        BeforeZeroedBlock(media.GetData(pos, guessed), guessed, frame, &zeroed);
    if (before < guessed) best->length = int32_t(before);
  }
  if (zeroed) ++state.gaps;
  // The samples that follow tell where it ends, not that it is one.
  if (LongClaim(*best)) {
    LLOG(INFO) << "Guessed length far above the track's samples in the reference.";
    *best = MatchResult();
  }
  return Step::kGoOn;
}

bool Mp4::OtherSamplesReach(BufferedAtom& media, int64_t from, int64_t to, int open_track,
                            std::vector<int64_t>* starts, std::unordered_map<int64_t, int64_t>* next) {
  starts->clear();
  int64_t link = from;
  while (int(starts->size()) < kMaxRun && link < to) {
    // Where the sample at `link` ends, -1 when none of another track begins
    // there; runs tried from different places share their samples.
    auto known = next->find(link);
    if (known == next->end()) {
      MatchList list = MatchTracks(media, link);
      const MatchResult& best = list.back();
      const bool other = best.chance != 0 && best.length > 0 && best.track != open_track;
      known = next->emplace(link, other ? link + uint32_t(best.length) : -1).first;
      if (other) matched_.emplace(link, std::move(list));
    }
    if (known->second < 0) return false;
    starts->push_back(link);
    link = known->second;
  }
  return link == to;
}

Mp4::OtherRuns Mp4::OtherRunsBetween(int open_track) {
  if (other_runs_.size() != tracks_.size()) other_runs_.assign(tracks_.size(), OtherRuns{});
  OtherRuns& runs = other_runs_[size_t(open_track)];
  if (runs.known) return runs;
  struct Placed {
    int64_t offset;
    int track;
    int32_t samples;
    int32_t bytes;
  };
  std::vector<Placed> chunks;
  for (size_t t = 0; t < tracks_.size(); ++t) {
    for (const Track::Chunk& chunk : tracks_[t]->chunks) {
      chunks.push_back({chunk.offset, int(t), chunk.nsamples, chunk.size});
    }
  }
  std::sort(chunks.begin(), chunks.end(),
            [](const Placed& a, const Placed& b) { return a.offset < b.offset; });
  runs = OtherRuns{true, kMaxRun, 0, kLeastRunReach, 0};
  bool seen = false;
  int64_t run = 0;
  for (const Placed& chunk : chunks) {
    if (chunk.track != open_track) {
      run += chunk.samples;
      if (chunk.samples > 0) {
        // A chunk of one sample gives its size; of several, twice their mean
        // stands in for the largest.
        const int64_t mean = (int64_t(chunk.bytes) + chunk.samples - 1) / chunk.samples;
        const int64_t largest = chunk.samples == 1 ? chunk.bytes : 2 * mean;
        runs.largest = std::max(runs.largest, largest);
        runs.reach = std::clamp<int64_t>(largest + kReachMargin, runs.reach, kMostRunReach);
      }
      continue;
    }
    if (seen) {
      runs.shortest = int(std::min<int64_t>(runs.shortest, run));
      runs.longest = int(std::min<int64_t>(std::max<int64_t>(runs.longest, run), kMaxRun));
    }
    // Samples of one chunk follow each other directly.
    if (chunk.samples > 1) runs.shortest = 0;
    seen = true;
    run = 0;
  }
  return runs;
}

int64_t Mp4::OpenSampleEnd(BufferedAtom& media, int64_t pos, int open_track) {
  matched_.clear();
  if (open_track < 0 || size_t(open_track) >= tracks_.size()) return -1;
  Codec* open = tracks_[size_t(open_track)]->codec.get();
  const int64_t size = media.ContentSize();
  if (!open || size - pos < 8) return -1;
  // Bytes that began a reference sample of another track. PCM begins
  // anywhere: its runs tell nothing.
  FirstBytes candidate;
  for (size_t t = 0; t < tracks_.size(); ++t) {
    if (int(t) == open_track || !tracks_[t]->codec) continue;
    if (tracks_[t]->codec->pcm) return -1;
    for (const auto& entry : tracks_[t]->codec->stats.beginnings4) {
      candidate.Add(uint8_t(uint32_t(entry.first) >> 24));
    }
  }
  const Codec::OpenSample limits =
      open->OpenSampleAt(media.GetData(pos, std::min(size - pos, kMaxWindow)),
                         int32_t(std::min(size - pos, kMaxWindow)));
  const int32_t bound = limits.bound;
  if (bound <= 0) return -1;
  // An end the sample's bytes cannot reach leaves the decision to decoding.
  const int64_t reach = pos + limits.reach;
  const int64_t end = pos + bound;
  // One window over the open sample and a whole window past its bound, so
  // that the samples tried below never move it back and forth.
  const uint8_t* span = media.GetData(pos, std::min(size - pos, bound + kMaxWindow));
  // From the bound backwards: the places from where other tracks' samples
  // run exactly to the bound, with the starts of the samples of each run.
  const OtherRuns between = OtherRunsBetween(open_track);
  // Kept between calls, so that a picture costs no allocation.
  std::vector<std::vector<int64_t>>& runs = open_runs_;
  std::vector<int64_t>& starts = open_starts_;
  std::unordered_map<int64_t, int64_t>& next = open_ends_;
  size_t found = 0;
  next.clear();
  int64_t earliest = end;
  for (int64_t q = end - 1;; --q) {
    // Back to the next byte, after the sample's start and within reach of
    // the earliest run, that begins another track's sample.
    const int64_t low = std::max(pos + 1, earliest - between.reach);
    if (q < low) break;
    const int64_t at = LastFirstByte(span, q - pos, low - pos, candidate);
    if (at < 0) break;
    q = pos + at;
    if (!OtherSamplesReach(media, q, end, open_track, &starts, &next)) continue;
    if (runs.size() <= found) runs.emplace_back();
    runs[found++].assign(starts.begin(), starts.end());
    earliest = q;
  }
  // No other samples before the bound: it ends the sample where nothing else
  // can lie before it and the reference has samples of the track one right
  // after the other.
  if (found == 0) return limits.alone && between.shortest == 0 && end <= reach ? end : -1;
  // The earliest run ends the sample when every later run is part of it and
  // it holds no more samples than the reference ever put between two of the
  // track's. Otherwise a run may start inside the sample by chance, and
  // decoding tells whether the bytes before it are the whole sample.
  const size_t longest = size_t(between.longest);
  for (size_t i = found; i-- > 0;) {
    const std::vector<int64_t>& run = runs[i];
    bool holds_later = true;
    for (size_t k = 0; k < i && holds_later; ++k) {
      holds_later = std::binary_search(run.begin(), run.end(), runs[k].front());
    }
    if (run.front() > reach) continue;
    // A run that others contradict and whose first sample is longer than any
    // the reference holds began inside the open sample.
    const int64_t first = (run.size() > 1 ? run[1] : end) - run.front();
    if (!holds_later && first > between.largest) continue;
    const int64_t length = run.front() - pos;
    if ((holds_later && run.size() <= longest) ||
        open->IsWholeSample(media.GetData(pos, length), int32_t(length))) {
      KeepMatchedAhead(media, run);
      return run.front();
    }
  }
  return -1;
}

// The samples of the run that ends the open sample are where the scan goes
// next: their matches are kept for it rather than made again.
void Mp4::KeepMatchedAhead(const BufferedAtom& media, const std::vector<int64_t>& run) {
  ahead_.clear();
  ahead_media_ = &media;
  ahead_begin_ = media.begin;
  for (int64_t start : run) {
    auto found = matched_.find(start);
    if (found == matched_.end()) break;
    ahead_.push_back(std::move(found->second));
  }
  matched_.clear();
}

bool Mp4::TakeMatchedAhead(const BufferedAtom& media, int64_t pos, MatchList* list) {
  if (ahead_media_ != &media || ahead_begin_ != media.begin) ahead_.clear();
  while (!ahead_.empty() && ahead_.front().front().offset < pos) ahead_.pop_front();
  if (ahead_.empty() || ahead_.front().front().offset != pos) return false;
  *list = std::move(ahead_.front());
  ahead_.pop_front();
  return true;
}

}  // namespace cvn::mp4repair
