// Tracks whose detectors cannot tell their samples apart (two lenses of one
// codec, two PCM tracks): which of them takes a sample. A picture goes to the
// track whose count of pictures it continues, or whose key spacing it
// completes; past that, to the track whose recent samples its size is far
// closer to, else to the one whose turn it is in the reference's chunk order.
// PCM goes to the track whose piece has one of its reference sizes, or in
// whose format the bytes read smoothest.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "bufferedatom.h"
#include "mp4.h"
#include "mp4_scan_state.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

// Of tracks that read a sample alike, one whose recent samples are this much
// closer in size (natural logarithm of the ratio: twice) takes it.
constexpr double kSizeDecides = 0.6931471805599453;  // ln 2
// Samples over which a track's typical size follows its samples, and the
// fewest that make it the track's.
constexpr double kSizeMemory = 8;
constexpr int64_t kSizeSamples = 3;
// Bytes read to tell two PCM tracks' formats apart, and how much smoother
// than the others' the bytes must read in one track's format to decide.
constexpr int64_t kPcmFormatBytes = 4096;
constexpr double kPcmFormatMargin = 0.8;

// Whether every chunk of the reference's track but the last holds as many
// samples.
bool EvenChunks(const Track& track) {
  for (size_t i = 1; i + 1 < track.chunks.size(); ++i) {
    if (track.chunks[i].nsamples != track.chunks.front().nsamples) return false;
  }
  return track.chunks.size() > 1;
}

}  // namespace

// Tracks whose detectors cannot tell their samples apart: one codec, one
// kind of media (two lenses of one camera).
bool Mp4::Siblings(int a, int b) const {
  if (a == b || a < 0 || b < 0 || size_t(a) >= tracks_.size() || size_t(b) >= tracks_.size()) {
    return false;
  }
  const Track& x = *tracks_[size_t(a)];
  const Track& y = *tracks_[size_t(b)];
  if (!x.codec || !y.codec || std::strcmp(x.type, y.type) != 0) return false;
  const Codec& cx = *x.codec;
  const Codec& cy = *y.codec;
  return typeid(cx) == typeid(cy);
}

// Of tracks that read a sample alike, the one whose sequence of pictures the
// sample continues takes it; where that does not decide, the one whose turn
// it is in the reference's chunk order.
MatchResult Mp4::SiblingInTurn(BufferedAtom& media, const MatchList& list,
                               const MatchResult& chosen, const ScanState& state,
                               const uint8_t* window) {
  if (!state.has_sibling[size_t(chosen.track)]) return chosen;
  std::vector<const MatchResult*> alike;
  for (const MatchResult& other : list) {
    if (other.chance != 0 && other.length == chosen.length &&
        (other.track == chosen.track || Siblings(chosen.track, other.track))) {
      alike.push_back(&other);
    }
  }
  if (alike.size() < 2) return chosen;
  const FrameNumber number =
      tracks_[size_t(chosen.track)]->codec->PictureNumber(window, chosen.length);
  // Tracks whose count the picture continues, else those it may follow.
  // One whose count damage broke may continue it as well as any.
  std::vector<const MatchResult*> continuing;
  std::vector<const MatchResult*> possible;
  std::vector<const MatchResult*> unknown;
  std::vector<Sequel> sequels;
  for (const MatchResult* other : alike) sequels.push_back(Follows(state, other->track, number));
  // A track whose count the picture breaks, with no damage since its last
  // picture, may take it only where no other track may continue its count.
  const bool another_may = std::any_of(sequels.begin(), sequels.end(), [](Sequel sequel) {
    return sequel == Sequel::kNext || sequel == Sequel::kUnknown;
  });
  for (size_t i = 0; i < alike.size(); ++i) {
    if (sequels[i] == Sequel::kNext) continuing.push_back(alike[i]);
    if (sequels[i] == Sequel::kUnknown) unknown.push_back(alike[i]);
    if (sequels[i] != Sequel::kRepeat && (sequels[i] != Sequel::kBroken || !another_may)) {
      possible.push_back(alike[i]);
    }
  }
  // Before any damage every track's count is sure: the picture continues
  // one track's count, whatever its size.
  if (state.gaps == 0 && continuing.size() == 1) return *continuing.front();
  // Nor does it need the sizes while the last lens's run is short of the
  // length the reference's chunks, all of one count, give it (a lens's first
  // pictures of a still scene are tiny).
  if (state.gaps == 0 && continuing.size() > 1) {
    int last = -1;
    for (auto sample = state.accepted.rbegin(); sample != state.accepted.rend(); ++sample) {
      if (sample->track == chosen.track || Siblings(sample->track, chosen.track)) {
        last = sample->track;
        break;
      }
    }
    if (last >= 0 && EvenChunks(*tracks_[size_t(last)]) &&
        ExpectedSibling(state, chosen.track) == last) {
      for (const MatchResult* other : continuing) {
        if (other->track == last) return *other;
      }
    }
  }
  // A size far closer to one track's recent samples of its kind than to the
  // others' decides (two lenses filming different scenes).
  const MatchResult* by_size = nullptr;
  double best = 0;
  double second = 0;
  for (const MatchResult* other : possible) {
    const double typical =
        state.typical_size[size_t(other->track)][chosen.keyframe ? 1 : 0];
    // A size from a sample or two is no track's own yet (the first pictures
    // of a still scene are tiny).
    if (typical <= 0 ||
        state.typical_count[size_t(other->track)][chosen.keyframe ? 1 : 0] < kSizeSamples) {
      by_size = nullptr;
      break;
    }
    const double distance = std::fabs(std::log(double(uint32_t(chosen.length)) / typical));
    if (!by_size || distance < best) {
      second = by_size ? best : std::numeric_limits<double>::max();
      best = distance;
      by_size = other;
    } else {
      second = std::min(second, distance);
    }
  }
  if (by_size && possible.size() >= 2 && second - best > kSizeDecides) return *by_size;
  // Past damage, half that margin where the picture also continues that
  // track's count (pictures in coded order: small B pictures blur the sizes).
  if (state.gaps > 0 && by_size && !tracks_[size_t(by_size->track)]->reordered &&
      possible.size() >= 2 && second - best > kSizeDecides / 2 &&
      std::find(continuing.begin(), continuing.end(), by_size) != continuing.end()) {
    return *by_size;
  }
  if (const int cut = RunCutByDamage(state, chosen.track); cut >= 0) {
    for (const MatchResult* other : possible) {
      if (other->track == cut) return *other;
    }
  }
  if (chosen.keyframe && continuing.empty()) {
    if (const MatchResult* nearest = NearestKeySpacing(possible, chosen, state)) return *nearest;
  }
  if (!continuing.empty()) continuing.insert(continuing.end(), unknown.begin(), unknown.end());
  const std::vector<const MatchResult*>& pool =
      !continuing.empty() ? continuing : !possible.empty() ? possible : alike;
  // The reference's order of all tracks where it names one of these (the
  // lens that follows the sound), else their order among themselves. The
  // former only where the last sample came in step: one taken across
  // damage may be the damage read as a sample (zeros as PCM). Past damage
  // since their last picture, which hides whose turn it was, the other
  // tracks' samples taken since or ahead tell it first.
  int expected = state.InStep() ? ExpectedTrack(state, chosen.track) : -1;
  bool broken = false;
  bool sure = false;
  if (expected != chosen.track && !Siblings(expected, chosen.track)) {
    expected = SiblingAfterOtherRun(media, state, chosen.track);
  }
  if (expected != chosen.track && !Siblings(expected, chosen.track)) {
    expected = SiblingBeforeOtherRun(media, state, chosen);
  }
  if (expected != chosen.track && !Siblings(expected, chosen.track)) {
    expected = ExpectedSibling(state, chosen.track, &broken, &sure);
  }
  // Where damage hid whether a run closed by size had ended, half that
  // margin of sizes decides.
  if (broken && by_size && possible.size() >= 2 && second - best > kSizeDecides / 2) {
    return *by_size;
  }
  for (const MatchResult* other : pool) {
    if (other->track == expected) return *other;
  }
  // A run that another track's sample ended, as the reference's runs always
  // end, is over whatever counts damage broke before it say.
  if (sure) {
    for (const MatchResult* other : possible) {
      if (other->track == expected) return *other;
    }
  }
  return pool.size() < alike.size() ? *pool.front() : chosen;
}

// The sibling of `track` whose run the damage right before the scan's
// position cut short of the reference's runs, where that damage is too short
// to have held the rest of the run at the track's typical picture size: its
// run goes on after the damage. -1 where there is none.
int Mp4::RunCutByDamage(const ScanState& state, int track) const {
  if (state.accepted.empty() || state.accepted_gaps.back() == state.gaps) return -1;
  const MatchResult& last = state.accepted.back();
  const size_t t = size_t(last.track);
  if (last.track != track && !Siblings(last.track, track)) return -1;
  if (ExpectedTrack(state, last.track) != last.track) return -1;
  const double typical = state.typical_size[t][0];
  if (typical <= 0 || state.typical_count[t][0] < kSizeSamples) return -1;
  const int64_t rest = state.order.close_bytes[t] > 0
                           ? state.order.close_bytes[t] - state.same_run_bytes
                           : int64_t((state.order.run[t] - state.same_run) * typical);
  const int64_t damage = state.pos - (last.offset + uint32_t(last.length));
  return damage < rest ? last.track : -1;
}

// Of tracks whose run of pictures damage broke since their last key picture,
// the one whose key spacing the fewest lost pictures complete takes a key
// picture where its key pictures are also the closest in size; none where
// another track is not known, two tie or the sizes say otherwise.
const MatchResult* Mp4::NearestKeySpacing(const std::vector<const MatchResult*>& possible,
                                          const MatchResult& key, const ScanState& state) const {
  const MatchResult* nearest = nullptr;
  const MatchResult* closest = nullptr;
  int64_t fewest = 0;
  double closest_distance = 0;
  bool tie = false;
  for (const MatchResult* other : possible) {
    const size_t t = size_t(other->track);
    const int64_t interval = state.key_interval[t];
    const int64_t since = state.since_key[t];
    const double typical = state.typical_size[t][1];
    if (interval == 0 || since < 0 || state.key_gaps[t] == state.gaps || typical <= 0) {
      return nullptr;
    }
    const int64_t lost = interval - 1 - since % interval;
    if (!nearest || lost < fewest) {
      nearest = other;
      fewest = lost;
      tie = false;
    } else if (lost == fewest) {
      tie = true;
    }
    const double distance = std::fabs(std::log(double(uint32_t(key.length)) / typical));
    if (!closest || distance < closest_distance) {
      closest = other;
      closest_distance = distance;
    }
  }
  return possible.size() >= 2 && !tie && nearest == closest ? nearest : nullptr;
}

// How a picture of this number stands to the track's last reference picture:
// the next in its count, the same number again (no picture of the track),
// another number though no damage came since (broken), neither, or not
// known (damage came since).
Mp4::Sequel Mp4::Follows(const ScanState& state, int track, const FrameNumber& number) const {
  if (number.refresh) {
    // A key picture comes where the reference's distance between them ends
    // the track's run of pictures since its last one, and not before. Damage
    // since then may have taken pictures of the run: it is not known to be
    // short, but one it ends is still the surest.
    const size_t t = size_t(track);
    // A track's first picture is a key picture.
    if (state.taken[t] == 0) return Sequel::kNext;
    const int64_t interval = state.key_interval[t];
    if (interval == 0 || state.since_key[t] < 0) return Sequel::kOther;
    if (state.since_key[t] + 1 == interval) return Sequel::kNext;
    if (state.key_gaps[t] != state.gaps) return Sequel::kOther;
    return state.since_key[t] + 1 < interval ? Sequel::kRepeat : Sequel::kOther;
  }
  if (number.value < 0 || number.modulus <= 0) return Sequel::kOther;
  // A count of shown pictures tells nothing of a track whose pictures the
  // reference coded out of order (B frames).
  if (number.shown_order && tracks_[size_t(track)]->reordered) return Sequel::kOther;
  const int32_t last = state.last_reference[size_t(track)];
  if (last < 0) return Sequel::kOther;
  if (state.reference_gaps[size_t(track)] != state.gaps) return Sequel::kUnknown;
  if (number.value == (last + 1) % number.modulus) return Sequel::kNext;
  return number.value == last ? Sequel::kRepeat : Sequel::kBroken;
}

void Mp4::NotePicture(BufferedAtom& media, ScanState& state, const MatchResult& sample) {
  const Track& track = *tracks_[size_t(sample.track)];
  if (!state.has_sibling[size_t(sample.track)] || !track.codec || sample.length <= 0) return;
  const FrameNumber number =
      track.codec->PictureNumber(media.GetData(sample.offset, sample.length), sample.length);
  if (number.value >= 0 && (number.reference || number.refresh)) {
    state.last_reference[size_t(sample.track)] = number.value;
    state.reference_gaps[size_t(sample.track)] = state.gaps;
  }
  int64_t& since_key = state.since_key[size_t(sample.track)];
  if (sample.keyframe) {
    since_key = 0;
    state.key_gaps[size_t(sample.track)] = state.gaps;
  } else if (since_key >= 0) {
    ++since_key;
  }
  ++state.typical_count[size_t(sample.track)][sample.keyframe ? 1 : 0];
  double& typical = state.typical_size[size_t(sample.track)][sample.keyframe ? 1 : 0];
  const double size = double(uint32_t(sample.length));
  typical = typical > 0 ? typical + (size - typical) / kSizeMemory : size;
}

// Of PCM tracks, which read any bytes alike, the one whose piece from here
// has one of its reference chunk sizes and ends at another track's sample;
// where several or none do, after another track's sample the one the
// reference's chunk order puts there, else the one in whose format the
// bytes read clearly smoothest, else the one whose turn it is in the
// reference's chunk order among them.
MatchResult Mp4::PcmTrackInTurn(BufferedAtom& media, const ScanState& state,
                                const MatchResult& chosen) {
  if (!state.has_sibling[size_t(chosen.track)]) return chosen;
  const MatchList list = MatchTracks(media, state.pos);
  std::vector<const MatchResult*> pcm;
  std::vector<const MatchResult*> whole;
  for (const MatchResult& other : list) {
    if (other.chance == 0 || !(other.track == chosen.track || Siblings(chosen.track, other.track))) {
      continue;
    }
    pcm.push_back(&other);
    bool piece_whole = false;
    if (PcmPieceEnd(media, state.pos, other.track, uint32_t(other.length), &piece_whole) >
            state.pos &&
        piece_whole) {
      whole.push_back(&other);
    }
  }
  if (whole.size() == 1) return *whole.front();
  const std::vector<const MatchResult*>& alike = whole.empty() ? pcm : whole;
  // After another track's sample, in step with the reference's chunks, the
  // one the order of all tracks puts next (the sound that follows the
  // pictures).
  const int last = state.accepted.empty() ? -1 : state.accepted.back().track;
  if (last >= 0 && last != chosen.track && !Siblings(last, chosen.track) && state.InStep()) {
    const int expected = ExpectedTrack(state, chosen.track);
    for (const MatchResult* other : alike) {
      if (other->track == expected) return *other;
    }
  }
  const int64_t bytes = std::min<int64_t>(kPcmFormatBytes, media.ContentSize() - state.pos);
  const uint8_t* data = media.GetData(state.pos, bytes);
  std::vector<std::pair<double, const MatchResult*>> read;
  for (const MatchResult* other : alike) {
    const double roughness = PcmRoughness(data, bytes, other->track);
    if (roughness < 0) {
      read.clear();
      break;
    }
    read.emplace_back(roughness, other);
  }
  std::sort(read.begin(), read.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  if (read.size() > 1 && read[0].first < kPcmFormatMargin * read[1].first) return *read[0].second;
  const int expected = ExpectedSibling(state, chosen.track);
  for (const MatchResult* other : alike) {
    if (other->track == expected) return *other;
  }
  return whole.empty() ? chosen : *whole.back();
}

}  // namespace cvn::mp4repair
