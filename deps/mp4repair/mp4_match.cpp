// Candidate matching: at every position each track's detector answers with a
// chance and a length, and the most confident candidate the media supports
// is taken. A loose candidate, or one far longer than its track's samples in
// the reference, needs samples after it; a sample of a track of constant size
// is placed by the sample of another track that follows it; a track that
// numbers its samples takes only the count after its last.
#include <algorithm>
#include <cstring>
#include <limits>

#include "bufferedatom.h"
#include "endian.h"
#include "mp4.h"
#include "mp4_scan_state.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

// Samples of mostly constant size after one another that KeepToUsualSize
// looks at (a descriptor before PCM, whose piece ends at the next descriptor).
constexpr int kUsualDepth = 2;

// A track of (mostly) constant size whose samples the scan may recognise by
// their place alone: the reference holds many of them.
int64_t PlacedSize(const Track& track) {
  return track.codec && track.codec->stats.samples > 1 ? track.codec->stats.usual_size : 0;
}

// Whether the reference's samples share their beginnings: they have few
// distinct ones, or one begins most of them (a descriptor of a tag behind a
// few records of other kinds, in a short reference).
bool SharedBeginnings(const CodecStats& stats) {
  if (double(stats.beginnings4.size()) * 2 < double(stats.samples)) return true;
  double total = 0;
  double most = 0;
  for (const auto& [beginning, weight] : stats.beginnings4) {
    total += weight;
    most = std::max(most, double(weight));
  }
  return most * 2 > total;
}

// Whether a sample of a track that is placed by its size alone may begin
// with `beginning`: as the reference's samples did where those share their
// beginnings (a descriptor of a tag), and with a zero word only where one of
// them did; a running count, only with a count the file can hold.
bool MayBegin(const CodecStats& stats, int32_t beginning) {
  if (stats.beginnings4.count(beginning) != 0) return true;
  if (stats.running_count) return beginning > stats.last_count && beginning <= stats.count_limit;
  return beginning != 0 && !SharedBeginnings(stats);
}

// Past damage a running count goes on by at most this many times the most
// samples of its track the reference holds within as many bytes as passed
// since the last count, and one more.
constexpr int64_t kCountReach = 2;

// The most samples of `track` the reference's chunks hold within `bytes`.
int64_t MostSamplesWithin(const Track& track, int64_t bytes) {
  const std::vector<Track::Chunk>& chunks = track.chunks;
  int64_t most = 0;
  int64_t within = 0;
  size_t first = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    within += std::max(chunks[i].nsamples, 0);
    while (first < i && chunks[i].offset - chunks[first].offset > bytes) {
      within -= std::max(chunks[first++].nsamples, 0);
    }
    most = std::max(most, within);
  }
  return most;
}

// A sample that only its place tells: of `track`, `length` bytes at `offset`.
MatchResult WeakSample(int64_t offset, int track, int64_t length) {
  MatchResult result;
  result.offset = offset;
  result.track = int32_t(track);
  result.length = int32_t(length);
  result.chance = kWeakChance;
  return result;
}

}  // namespace

int64_t ConstantSize(const Track& track) {
  return track.codec && !track.codec->pcm && track.default_size > 0 ? track.default_size : 0;
}

MatchList Mp4::MatchTracks(BufferedAtom& media, int64_t pos) {
  if (MatchList known; TakeMatchedAhead(media, pos, &known)) return known;
  const int64_t length = std::min(media.ContentSize() - pos, kMaxWindow);
  MatchList list;
  list.reserve(tracks_.size());
  bool sure = false;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    MatchResult result;
    Codec* codec = tracks_[i]->codec.get();
    // A track that reads samples as the first does is asked all the same.
    const bool skipped = sure && !Siblings(0, int(i));
    // The one sample of a track that lasts the whole recording was taken.
    const bool spent = i < spent_.size() && spent_[i];
    if (codec && skipped) {
      codec->Skip();
    } else if (codec && !spent) {
      // Fetched for each track: KeepToUsualSize looks further on.
      result = codec->Match(media.GetData(pos, length), int32_t(length));
      const int64_t constant = ConstantSize(*tracks_[i]);
      if (result.chance != 0 && constant > 0) result.length = int32_t(constant);
    }
    result.offset = pos;
    result.track = int32_t(i);
    if (skipped || FarBeyondTheReference(result)) {
      result.length = 0;
      result.duration = 0;
      result.chance = 0;
      result.keyframe = false;
    }
    KeepToUsualSize(media, pos, &result);
    list.push_back(result);
    if (i == 0 && result.chance > 100) sure = true;
  }
  // By chance, ascending; equal chances keep track order, so the later track
  // wins a tie. A handful of tracks: insertion sort, no allocation.
  for (size_t i = 1; i < list.size(); ++i) {
    for (size_t k = i; k > 0 && list[k - 1].chance > list[k].chance; --k) {
      std::swap(list[k - 1], list[k]);
    }
  }
  return list;
}

uint32_t Mp4::SearchNextBeginning(BufferedAtom& media, int64_t pos, uint32_t limit) {
  const int64_t length = std::min(media.ContentSize() - pos, kMaxWindow);
  const uint8_t* window = media.GetData(pos, length);
  bool chosen = false;
  MatchResult choice;
  for (const auto& track : tracks_) {
    if (!track->codec) continue;
    const MatchResult found = track->codec->Search(window, int32_t(length), int32_t(limit));
    if (found.chance == 0) continue;
    if (!chosen || found.chance > choice.chance || found.offset < choice.offset) {
      choice = found;
      chosen = true;
    }
  }
  return chosen ? uint32_t(choice.offset) : 0;
}

// The most confident candidate at `pos` that the media supports: a weak one
// (a rule as loose as "a small word") or one far longer than any sample of
// its track in the reference only where samples follow it (a weak one also
// where a sample the data's end cuts does, or where it opens the media as
// the reference's first sample did; a sure one where a sample that zeros of
// damage cut does, or samples the last of which runs into other damage, as
// before a stretch). Else a sample of a constant-size track that
// a sample follows. A sample whose count runs on from its track's comes
// first.
MatchResult Mp4::BestMatch(BufferedAtom& media, const ScanState& state) {
  const int64_t pos = state.pos;
  const int64_t size = media.ContentSize();
  const MatchList list = MatchTracks(media, pos);
  if (const MatchResult counted = NextCountAt(media, state, list); counted.chance != 0) {
    return counted;
  }
  for (auto candidate = list.rbegin(); candidate != list.rend(); ++candidate) {
    if (candidate->chance == 0) break;
    // A recording holds one sample of a track such as a timecode.
    if (state.taken[size_t(candidate->track)] > 0 && Spans(*tracks_[size_t(candidate->track)])) {
      continue;
    }
    if (!CountFits(media, state, *candidate)) continue;
    const int64_t length = uint32_t(candidate->length);
    const bool weak = candidate->chance < kWeakChance;
    if ((!weak && !LongClaim(*candidate)) || length == 0 || pos + length == size ||
        SamplesFollow(media, pos + length, kResyncChain, false, !weak) ||
        (weak && (CutSampleAt(media, pos + length, candidate->track) || OpensTheMedia(media, state, *candidate))) ||
        (!weak && (ZerosCutSampleAt(media, pos + length, candidate->track) ||
                   DamageCutsChainAt(media, pos + length)))) {
      const uint8_t* window = media.GetData(pos, std::min(size - pos, kMaxWindow));
      MatchResult chosen = SiblingInTurn(media, list, *candidate, state, window);
      EndBeforeNextCount(media, state, &chosen);
      return chosen;
    }
  }
  return ConstantSampleAt(media, pos);
}

// A sample that takes in the next sample of a track that numbers its samples
// (its count read as the length of one more unit) ends where that begins:
// where the track's next count stands within it with no damage since, and a
// sample of another track follows that one's usual size.
void Mp4::EndBeforeNextCount(BufferedAtom& media, const ScanState& state, MatchResult* sample) {
  // A claim past the data's end is no whole sample either way; PCM pieces
  // end by their own rules.
  const int64_t length = uint32_t(sample->length);
  if (length <= 4 || sample->offset + length > media.ContentSize() || IsPcm(sample->track)) return;
  const uint8_t* bytes = media.GetData(sample->offset, length);
  for (size_t t = 0; t < tracks_.size(); ++t) {
    const Codec* codec = tracks_[t]->codec.get();
    const std::optional<int64_t>& last = state.last_count[t];
    const int64_t placed = PlacedSize(*tracks_[t]);
    if (int(t) == sample->track || !codec || !codec->stats.running_count || !last ||
        state.count_gaps[t] != state.gaps || placed == 0) {
      continue;
    }
    const uint32_t next = uint32_t(*last + 1);
    const uint8_t word[4] = {uint8_t(next >> 24), uint8_t(next >> 16), uint8_t(next >> 8),
                             uint8_t(next)};
    for (const uint8_t* at = bytes + 1; at + 4 <= bytes + length; ++at) {
      at = static_cast<const uint8_t*>(std::memchr(at, word[0], size_t(bytes + length - 3 - at)));
      if (!at) break;
      if (std::memcmp(at, word, 4) != 0) continue;
      const int64_t q = sample->offset + (at - bytes);
      // A PCM piece of any size only where the claim ends within that sample
      // (the count read as the last unit's length).
      const int64_t end = q + placed;
      const bool followed = end >= sample->offset + length
                                ? FollowedAfterCount(media, end, int(t))
                                : OtherTrackSampleAt(media, end, int(t));
      if (followed) {
        sample->length = int32_t(q - sample->offset);
        return;
      }
      // The window may have moved.
      bytes = media.GetData(sample->offset, length);
      at = bytes + (q - sample->offset);
    }
  }
}

// A camera's timecode before its first picture: the picture, which damage
// of other bytes than zeros may cut, has no samples after it to show.
bool Mp4::OpensTheMedia(BufferedAtom& media, const ScanState& state, const MatchResult& candidate) {
  const int first = state.order.first;
  if (candidate.offset != 0 || !state.accepted.empty() || candidate.track != first || first < 0 ||
      size_t(first) >= state.order.successor.size()) {
    return false;
  }
  const int64_t q = uint32_t(candidate.length);
  if (q == 0 || q + 8 > media.ContentSize()) return false;
  const MatchResult next = MatchTracks(media, q).back();
  return next.chance >= kWeakChance && next.track == state.order.successor[size_t(first)] && next.length > 0 &&
         !LongClaim(next) && q + uint32_t(next.length) <= media.ContentSize();
}

// Whether a candidate claims far more than the reference's largest sample of
// its track.
bool Mp4::LongClaim(const MatchResult& candidate) const {
  const Track& track = *tracks_[size_t(candidate.track)];
  // PCM pieces hold many samples.
  if (!track.codec || track.codec->pcm || track.codec->stats.largest_sample <= 0) return false;
  const int64_t length = uint32_t(candidate.length);
  if (length <= track.codec->LongestSample()) return false;
  return length > kLongClaimFactor * track.codec->stats.largest_sample;
}

// A picture's length field comes from its own bytes: one that claims many
// times the longest picture of the reference, which the same camera wrote,
// is what random bytes give, and taken it would swallow the samples after
// them.
bool Mp4::FarBeyondTheReference(const MatchResult& candidate) const {
  const Track& track = *tracks_[size_t(candidate.track)];
  if (candidate.chance == 0 || !track.codec || track.codec->pcm) return false;
  const int64_t largest = track.codec->stats.largest_sample;
  return largest > 0 && int64_t(uint32_t(candidate.length)) > kFarClaimFactor * largest &&
         std::strcmp(track.type, "vide") == 0;
}

// A sample of a track of mostly constant size that claims more than its
// usual size (or leaves its length open) ends there when a sample of another
// track begins there: it never takes in another track's sample.
void Mp4::KeepToUsualSize(BufferedAtom& media, int64_t pos, MatchResult* result) {
  const Codec* codec = tracks_[size_t(result->track)]->codec.get();
  const int64_t usual = codec ? codec->stats.usual_size : 0;
  const int64_t claimed = uint32_t(result->length);
  if (usual <= 0 || result->chance == 0 || (claimed != 0 && claimed <= usual) ||
      usual_depth_ >= kUsualDepth) {
    return;
  }
  // A claim past the end of the data cannot be whole; the usual size can.
  const int64_t size = media.ContentSize();
  if (pos + claimed > size && pos + usual <= size) {
    result->length = int32_t(usual);
    return;
  }
  ++usual_depth_;
  // Nor is it taken longer where no sample follows what it claims (damage
  // after its usual size), nor where a claim beyond the track's largest
  // reference sample spans a PCM piece (the size of the piece a descriptor
  // describes).
  const bool usual_only = OtherTrackSampleAt(media, pos + usual, result->track) ||
                          (claimed != 0 && !OtherTrackSampleAt(media, pos + claimed, -1)) ||
                          (claimed > codec->stats.largest_sample &&
                           PcmPieceBetween(media, pos + usual, pos + claimed));
  --usual_depth_;
  if (usual_only) result->length = int32_t(usual);
}

// Whether the bytes from `begin` to `end` are a PCM piece that another
// track's sample follows (whatever its size: the recording's last piece is
// shorter than its chunks in the reference).
bool Mp4::PcmPieceBetween(BufferedAtom& media, int64_t begin, int64_t end) {
  for (size_t t = 0; t < tracks_.size(); ++t) {
    if (IsPcm(int(t)) && PcmPieceEnd(media, begin, int(t), end - begin, nullptr) == end) return true;
  }
  return false;
}

// Whether a whole sample of a track other than `track` begins at `q`: one its
// detector is sure of, or one that a sure sample follows (a rule as loose as
// a timecode's is not enough alone), whichever candidate it is; or the media
// data ends at `q`.
bool Mp4::OtherTrackSampleAt(BufferedAtom& media, int64_t q, int track, float* chance) {
  float found = std::numeric_limits<float>::max();
  if (!chance) chance = &found;
  const int64_t size = media.ContentSize();
  // The media data ends there.
  if (q == size) {
    *chance = std::numeric_limits<float>::max();
    return true;
  }
  if (q + 8 > size) return false;
  const MatchList list = MatchTracks(media, q);
  for (auto next = list.rbegin(); next != list.rend() && next->chance != 0; ++next) {
    if (next->track == track) continue;
    if (IsPcm(next->track)) {
      // PCM reads as such anywhere: only a piece that ends at another sample
      // after one of the reference's chunk sizes is one.
      if (pcm_depth_ >= kPcmDepth) continue;
      bool whole = false;
      ++pcm_depth_;
      const int64_t end = PcmPieceEnd(media, q, next->track, uint32_t(next->length), &whole);
      --pcm_depth_;
      if (end > q && whole) {
        *chance = next->chance;
        return true;
      }
      continue;
    }
    const int64_t length = uint32_t(next->length);
    // A sample of mostly constant size whose detector knows it begins here,
    // whatever it claims past its usual size.
    const Codec* codec = tracks_[size_t(next->track)]->codec.get();
    const int64_t usual = codec ? codec->stats.usual_size : 0;
    if (usual > 0 && next->chance >= kWeakChance && length > usual && q + usual <= size) {
      *chance = next->chance;
      return true;
    }
    // A sample the end of the data cut begins here: what lies before it is
    // whole.
    *chance = next->chance;
    if (q + length > size && next->chance >= kWeakChance) return true;
    if (length == 0 || LongClaim(*next) || q + length > size) continue;
    if (next->chance >= kWeakChance || q + length == size) return true;
    // A loose candidate takes a sure sample right after it (or one that the
    // data's end or a PCM piece of the reference's size makes whole), and
    // more than zeros (which read as a loose sample and a sure one anywhere
    // in a zeroed stretch).
    if (loose_depth_ == 0 && ReadBigEndian32(media.GetData(q, 4)) != 0) {
      ++loose_depth_;
      const bool followed = OtherTrackSampleAt(media, q + length, next->track);
      --loose_depth_;
      if (followed) return true;
    }
  }
  return false;
}

// A sample of a track whose samples all have one size (a descriptor written
// beside every video and audio sample), recognised by the sample of another
// track that begins right after it and that begins as such a sample may.
MatchResult Mp4::ConstantSampleAt(BufferedAtom& media, int64_t pos) {
  const int64_t size = media.ContentSize();
  if (pos + 8 > size) return MatchResult();
  const int32_t beginning = int32_t(ReadBigEndian32(media.GetData(pos, 4)));
  for (size_t i = 0; i < tracks_.size(); ++i) {
    const int64_t constant = PlacedSize(*tracks_[i]);
    if (constant == 0 || pos + constant + 8 > size) continue;
    if (!MayBegin(tracks_[i]->codec->stats, beginning)) continue;
    if (!OtherTrackSampleAt(media, pos + constant, int(i))) continue;
    return WeakSample(pos, int(i), constant);
  }
  return MatchResult();
}

// Where nothing is recognised, a sample of the constant-size track that in
// the reference follows the last sample's run, once that run is as long as
// the reference's (a descriptor before a sample that the damage cut).
MatchResult Mp4::ExpectedConstantSample(BufferedAtom& media, const ScanState& state) {
  if (state.accepted.empty()) return MatchResult();
  const int last = state.accepted.back().track;
  const int next = ExpectedTrack(state, last);
  if (next < 0 || next == last) return MatchResult();
  const int64_t constant = PlacedSize(*tracks_[size_t(next)]);
  if (constant == 0 || state.pos + constant > media.ContentSize()) return MatchResult();
  // Bytes that begin unlike the reference's samples of the track (a cut
  // picture after a descriptor of a tag) are none.
  const int32_t beginning = int32_t(ReadBigEndian32(media.GetData(state.pos, 4)));
  if (!MayBegin(tracks_[size_t(next)]->codec->stats, beginning)) return MatchResult();
  return WeakSample(state.pos, int(next), constant);
}

// A sample of a track that numbers its samples at the scan's position, where
// its count runs on from the track's last one (the next, or past damage one
// within reach), and a sample of another track follows its usual size (or a
// PCM piece that ends at one): a detector that reads those bytes as a sample
// of its own (the count as a unit's length) does so by chance. Where a
// sample follows that reading too (a unit's length may equal the count), the
// reference's chunk order must put the track here.
MatchResult Mp4::NextCountAt(BufferedAtom& media, const ScanState& state, const MatchList& list) {
  const int64_t pos = state.pos;
  const int64_t size = media.ContentSize();
  if (pos + 4 > size || list.empty()) return MatchResult();
  const MatchResult& detected = list.back();
  const int64_t claimed = uint32_t(detected.length);
  // The track the order puts after the last sample's run, or that run's own
  // track while it is short of the reference's.
  const int expected = state.accepted.empty() ? state.order.first
                                              : ExpectedTrack(state, state.accepted.back().track);
  const int64_t count = int32_t(ReadBigEndian32(media.GetData(pos, 4)));
  for (size_t t = 0; t < tracks_.size(); ++t) {
    const Codec* codec = tracks_[t]->codec.get();
    const int64_t placed = PlacedSize(*tracks_[t]);
    if (!codec || !codec->stats.running_count || !CountRunsOn(state, t, count, pos) ||
        placed == 0 || pos + placed > size) {
      continue;
    }
    // The detector's sample, followed by another track's sample or by this
    // track's next count.
    const bool detected_followed =
        detected.chance != 0 && detected.track != int(t) && claimed > 0 &&
        pos + claimed + 4 <= size &&
        (int32_t(ReadBigEndian32(media.GetData(pos + claimed, 4))) == count ||
         OtherTrackSampleAt(media, pos + claimed, int(t)));
    if (detected_followed && expected != int(t)) continue;
    if (!FollowedAfterCount(media, pos + placed, int(t))) continue;
    return WeakSample(pos, int(t), placed);
  }
  return MatchResult();
}

// Whether a sample of a track other than `track` begins at `q`, where a
// sample of `track`, which numbers its samples, ends: PCM there may be a
// piece of none of the reference's sizes (the recording's last, or any of
// one whose chunks closed by size): one that ends at another track's sample
// in whole frames.
bool Mp4::FollowedAfterCount(BufferedAtom& media, int64_t q, int track) {
  if (OtherTrackSampleAt(media, q, track)) return true;
  for (size_t p = 0; p < tracks_.size(); ++p) {
    if (int(p) != track && IsPcm(int(p)) && PcmPieceEnd(media, q, int(p), 0, nullptr) > q) {
      return true;
    }
  }
  return false;
}

// Whether a sample of a track that numbers its samples begins with the count
// after the track's last one (above it, within reach, where damage came
// between).
bool Mp4::CountFits(BufferedAtom& media, const ScanState& state, const MatchResult& sample) const {
  if (sample.chance == 0) return true;
  const size_t t = size_t(sample.track);
  const Codec* codec = tracks_[t]->codec.get();
  if (!codec || !codec->stats.running_count || !state.last_count[t]) return true;
  return CountRunsOn(state, t, int32_t(ReadBigEndian32(media.GetData(sample.offset, 4))),
                     sample.offset);
}

// Whether `count` at `at` runs on from the last count of track `t`: the next
// one, or past damage one above it within reach.
bool Mp4::CountRunsOn(const ScanState& state, size_t t, int64_t count, int64_t at) const {
  const std::optional<int64_t>& last = state.last_count[t];
  if (!last) return false;
  if (state.count_gaps[t] == state.gaps) return count == *last + 1;
  // Bytes of a picture that damage cut may read as a count far ahead.
  const int64_t passed = at - state.count_end[t];
  return count > *last && count - *last <= kCountReach * MostSamplesWithin(*tracks_[t], passed) + 1;
}

// A sample of a track that numbers its samples and has one size at `q`,
// where its count runs on from the track's last; none where it does not.
// Its count may read as the length of a unit of another track's.
MatchResult Mp4::CountedSampleAt(BufferedAtom& media, const ScanState& state, int64_t q) const {
  const int64_t size = media.ContentSize();
  if (q + 4 > size) return MatchResult();
  const int64_t count = int32_t(ReadBigEndian32(media.GetData(q, 4)));
  for (size_t t = 0; t < tracks_.size(); ++t) {
    const Codec* codec = tracks_[t]->codec.get();
    const int64_t placed = PlacedSize(*tracks_[t]);
    if (codec && codec->stats.running_count && placed > 0 && q + placed <= size &&
        CountRunsOn(state, t, count, q)) {
      return WeakSample(q, int(t), placed);
    }
  }
  return MatchResult();
}

// Whether a sample of a track that numbers its samples begins at `q`, its
// count running on, and a sample of another track follows it.
bool Mp4::CountedSampleFollowed(BufferedAtom& media, const ScanState& state, int64_t q) {
  const MatchResult counted = CountedSampleAt(media, state, q);
  return counted.chance != 0 &&
         FollowedAfterCount(media, q + uint32_t(counted.length), counted.track);
}

void Mp4::NoteCount(BufferedAtom& media, ScanState& state, const MatchResult& sample) const {
  const size_t t = size_t(sample.track);
  const Codec* codec = tracks_[t]->codec.get();
  if (!codec || !codec->stats.running_count) return;
  state.last_count[t] = int32_t(ReadBigEndian32(media.GetData(sample.offset, 4)));
  state.count_gaps[t] = state.gaps;
  state.count_end[t] = sample.offset + uint32_t(sample.length);
}

}  // namespace cvn::mp4repair
