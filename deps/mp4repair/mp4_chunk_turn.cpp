// Whose turn a sample is in the reference's chunk order, from the samples the
// scan has taken: the track whose run goes on until it is whole, then the
// track whose run follows it; among tracks that read a sample alike (two
// lenses), the same with the others' samples left out. Damage since a run
// began leaves its length untold.
#include <algorithm>
#include <limits>

#include "bufferedatom.h"
#include "endian.h"
#include "mp4.h"
#include "mp4_scan_state.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

// Accepted samples ExpectedSibling looks back over.
constexpr int kSiblingLookBack = 256;
// Samples SiblingBeforeOtherRun looks ahead over.
constexpr size_t kSiblingLookAhead = 64;

}  // namespace

// The track the reference's chunk order puts at a sample `candidate` reads:
// first the track of its first chunk, then the last sample's track until its
// run is whole, then the track that follows it; -1 when the order does not
// tell.
int Mp4::ExpectedTrack(const ScanState& state, int candidate) const {
  if (state.accepted.empty()) return state.order.first;
  const int last = state.accepted.back().track;
  if (size_t(last) >= state.order.run.size()) return -1;
  // A sample that the last track cannot have written ends its run.
  const bool may_continue = candidate == last || Siblings(candidate, last);
  if (may_continue &&
      !state.order.RunWhole(last, {state.same_run, state.same_run_bytes, state.previous_run})) {
    return last;
  }
  return state.order.successor[size_t(last)];
}

// Past damage since the last picture of the tracks that read `candidate`'s
// sample alike (two lenses), the one whose chunk the reference puts first
// after those of the track of the last sample that tells (the sound between
// the lenses' pictures), taken with no damage since; -1 where none tells.
int Mp4::SiblingAfterOtherRun(BufferedAtom& media, const ScanState& state, int candidate) {
  const ChunkOrder& order = state.sibling_order[size_t(candidate)];
  int next = -1;
  int looked = 0;
  for (size_t k = state.accepted.size(); k > 0 && looked < kSiblingLookBack; --k, ++looked) {
    const MatchResult& sample = state.accepted[k - 1];
    const int t = sample.track;
    if (t == candidate || Siblings(t, candidate)) {
      return next >= 0 && state.accepted_gaps[k - 1] != state.gaps ? next : -1;
    }
    if (next >= 0) continue;
    if (state.accepted_gaps[k - 1] != state.gaps) return -1;
    if (size_t(t) >= order.next_included.size() || order.next_included[size_t(t)] < 0) continue;
    if (!WholePastZeros(media, sample)) return -1;
    next = order.next_included[size_t(t)];
  }
  return -1;
}

// Past damage since the last picture of the tracks that read `picture`
// alike, with none taken since: the one the reference puts as many pictures
// before the next sample of another track that tells (the sound after the
// lenses' pictures) as lie between them; -1 where the samples ahead do not
// tell.
int Mp4::SiblingBeforeOtherRun(BufferedAtom& media, const ScanState& state,
                               const MatchResult& picture) {
  const int candidate = picture.track;
  const ChunkOrder& order = state.sibling_order[size_t(candidate)];
  size_t k = state.accepted.size();
  while (k > 0 && state.accepted[k - 1].track != candidate &&
         !Siblings(state.accepted[k - 1].track, candidate)) {
    --k;
  }
  if (k == 0 || state.accepted_gaps[k - 1] == state.gaps || picture.length <= 0) return -1;
  const int64_t size = media.ContentSize();
  int64_t link = picture.offset + uint32_t(picture.length);
  size_t after = 0;
  for (size_t looked = 0; looked < kSiblingLookAhead && link + 8 < size; ++looked) {
    const uint8_t* window = media.GetData(link, 8);
    if (ReadBigEndian32(window) == 0) return -1;
    const MatchList list = MatchTracks(media, link);
    const MatchResult& next = list.back();
    if (next.chance == 0) return -1;
    const size_t t = size_t(next.track);
    if (next.track == candidate || Siblings(next.track, candidate)) {
      ++after;
    } else if (t < order.before_included.size() && !order.before_included[t].empty()) {
      const std::vector<int>& before = order.before_included[t];
      return after < before.size() ? before[after] : -1;
    }
    if (next.length == 0) return -1;
    link += uint32_t(next.length);
  }
  return -1;
}

// Whether a sample is no stretch of damage read as one: it holds no zeroed
// block, or past its last one as much PCM as the reference's shortest piece
// of its track.
bool Mp4::WholePastZeros(BufferedAtom& media, const MatchResult& sample) {
  const int64_t length = uint32_t(sample.length);
  const uint8_t* data = media.GetData(sample.offset, length);
  int64_t run = 0;
  int64_t past = length;
  for (int64_t i = length; i > 0; --i) {
    run = data[i - 1] == 0 ? run + 1 : 0;
    if (run >= kZeroedBlock) {
      past = length - (i - 1 + run);
      break;
    }
  }
  if (past == length) return true;
  if (!IsPcm(sample.track)) return false;
  const std::vector<Track::Chunk>& chunks = tracks_[size_t(sample.track)]->chunks;
  int64_t shortest = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i + 1 < chunks.size(); ++i) {
    shortest = std::min<int64_t>(shortest, chunks[i].size);
  }
  return chunks.size() > 1 && past >= shortest;
}

// The same among the tracks that read `candidate`'s sample alike (two
// lenses), the others' samples left out.
int Mp4::ExpectedSibling(const ScanState& state, int candidate, bool* broken,
                         bool* sure) const {
  const ChunkOrder& order = state.sibling_order[size_t(candidate)];
  int last = -1;
  ChunkOrder::RunSoFar run;
  int looked = 0;
  // Another track's sample came since the last of these; the stretches of
  // damage passed when the last run began.
  bool ended = false;
  int64_t run_gaps = -1;
  // Of those, one came after another with no damage between them (not the
  // damage read as a sample).
  bool ended_in_step = false;
  // The track of the run before the last, counted where its count tells
  // when the last run is whole.
  int prior = -1;
  // Where the reference's runs never take in another track's sample, one
  // before the last run's samples began that run: those of its track before
  // it are a run of their own, damage having taken the other's between.
  bool begun = false;
  size_t k = state.accepted.size();
  for (; k > 0 && looked < kSiblingLookBack; --k, ++looked) {
    const MatchResult& sample = state.accepted[k - 1];
    const int t = sample.track;
    if (t != candidate && !Siblings(t, candidate)) {
      if (last < 0) {
        ended = true;
        ended_in_step = ended_in_step ||
                        (k >= 2 && state.accepted_gaps[k - 1] == state.accepted_gaps[k - 2]);
      } else if (order.runs_whole && prior < 0) {
        begun = true;
      }
      continue;
    }
    if (last < 0) last = t;
    if (prior < 0 && t == last) {
      if (begun) break;
      ++run.samples;
      run.bytes += uint32_t(sample.length);
      run_gaps = state.accepted_gaps[k - 1];
      continue;
    }
    if (size_t(last) >= order.as_before.size() || !order.as_before[size_t(last)]) break;
    if (prior < 0) {
      prior = t;
      run.before = 0;
    }
    if (t != prior) break;
    ++run.before;
  }
  // The look back ended within the run before.
  if (prior >= 0 && k > 0 && looked >= kSiblingLookBack) run.before = -1;
  if (last < 0) return order.first;
  // Where the reference's runs never take in another track's sample, one
  // that came since ends the last run, whatever its length; where besides
  // another track's sample always comes between them, only such a sample
  // ends it. Both while no damage came since the run began.
  if (order.runs_whole && order.successor[size_t(last)] >= 0 && run_gaps == state.gaps) {
    if (ended) {
      if (sure) *sure = true;
      return order.successor[size_t(last)];
    }
    if (order.runs_apart) return last;
  }
  // Past damage within the run, such a sample in step still ends it.
  if (order.runs_whole && order.successor[size_t(last)] >= 0 && ended_in_step) {
    return order.successor[size_t(last)];
  }
  const bool whole = order.RunWhole(last, run);
  const bool by_bytes = order.close_bytes[size_t(last)] > 0 &&
                        !(order.as_before[size_t(last)] && run.before > 0);
  if (!whole && run_gaps != state.gaps && by_bytes) {
    if (broken) *broken = true;
    return -1;
  }
  if (!whole) return last;
  return order.successor[size_t(last)];
}

// The samples of the last run of the track pacing the PCM pieces of `track`,
// since the track's last piece and with no damage since it began; 0 where
// none paces them or that run is not known.
int64_t Mp4::PacingRun(const ScanState& state, int track) const {
  const size_t t = size_t(track);
  if (t >= state.order.paced_by.size() || state.order.paced_by[t] < 0) return 0;
  const int other = state.order.paced_by[t];
  int64_t samples = 0;
  int looked = 0;
  for (size_t k = state.accepted.size(); k > 0 && looked < kSiblingLookBack; --k, ++looked) {
    const int u = state.accepted[k - 1].track;
    if (u == track) break;
    if (u == other) {
      if (state.accepted_gaps[k - 1] != state.gaps) return 0;
      ++samples;
    } else if (samples > 0) {
      break;
    }
  }
  return looked >= kSiblingLookBack ? 0 : samples;
}

// Whether a PCM piece of `bytes` holds as much sound as the last run of the
// track pacing its pieces gives.
bool Mp4::PieceAsPaced(const ScanState& state, int track, int64_t bytes) const {
  const int64_t samples = PacingRun(state, track);
  const int64_t frame = std::max<int64_t>(tracks_[size_t(track)]->SampleBytes(), 1);
  return samples > 0 && state.order.AsPaced(track, bytes, samples, frame);
}

// How many frames a PCM piece of `bytes` holds more or less than the last
// run of the track pacing its pieces gives; -1 where that is not known.
double Mp4::PacedOff(const ScanState& state, int track, int64_t bytes) const {
  const int64_t samples = PacingRun(state, track);
  const int64_t frame = std::max<int64_t>(tracks_[size_t(track)]->SampleBytes(), 1);
  return samples > 0 ? state.order.PacedOff(track, bytes, samples, frame) : -1;
}

}  // namespace cvn::mp4repair
