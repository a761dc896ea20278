// Two PCM tracks written one piece after the other: where the data's end
// leaves less than a pair of the reference's pieces, the recording's last
// pair is shorter than its chunks, and nothing but chunk sizes tells where
// one track's piece ends and the other's begins.
#include <algorithm>
#include <cmath>
#include <map>

#include "bufferedatom.h"
#include "mp4.h"
#include "mp4_scan_state.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

// Frames read on either side of a split to judge it.
constexpr int64_t kSplitFrames = 32;
// How much more, in steps of a sample's most significant byte, sound must
// break off at one split than at another to tell them apart.
constexpr double kBreakMargin = 8.0;
// Bytes read in both formats to tell whose piece comes first, and how much
// smoother the other's reading must be to put it there.
constexpr int64_t kOrderBytes = 4096;
constexpr double kOrderMargin = 0.8;

// The most common size of the track's chunks, the last aside (the
// recording's end may cut it); 0 when there is none.
int64_t CommonChunkSize(const Track& track) {
  std::map<int64_t, int64_t> counts;
  for (size_t i = 0; i + 1 < track.chunks.size(); ++i) ++counts[track.chunks[i].size];
  if (track.chunks.size() == 1) ++counts[track.chunks.front().size];
  int64_t size = 0;
  int64_t most = 0;
  for (const auto& [bytes, count] : counts) {
    if (count > most) {
      most = count;
      size = bytes;
    }
  }
  return size;
}

}  // namespace

// Whether a sample of a track other than PCM begins in (pos, end): only
// places whose first byte begins one of the reference's samples are asked.
bool Mp4::NonPcmSampleWithin(BufferedAtom& media, int64_t pos, int64_t end) {
  const std::array<bool, 256> candidate = NonPcmFirstBytes();
  const int64_t size = media.ContentSize();
  end = std::min(end, size);
  for (int64_t q = pos + 1; q < end; ++q) {
    if (!candidate[*media.GetData(q, 1)]) continue;
    const MatchList list = MatchTracks(media, q);
    const MatchResult& sample = list.back();
    if (sample.chance != 0 && !IsPcm(sample.track) && sample.length > 0 && !LongClaim(sample)) {
      return true;
    }
  }
  return false;
}

// Where the data's end leaves less than a pair of the reference's pieces of
// `track` and its PCM sibling, and no other track's sample lies between:
// the length of `track`'s piece at `pos`, the rest being the sibling's, both
// in whole frames, split as the reference's pieces share their bytes (they
// hold the same time of sound); 0 where the reference's own size reads as
// the split as well or better, or nothing says so. `track` holds the track
// the scan chose and gets the one whose piece comes first: the other where
// the bytes read as sound only in its format, or clearly smoother in it.
// `sibling` gets the second.
int64_t Mp4::LastPcmPair(BufferedAtom& media, int64_t pos, int* track, int* sibling) {
  int other = -1;
  for (size_t t = 0; t < tracks_.size(); ++t) {
    if (int(t) == *track || !IsPcm(int(t))) continue;
    if (other >= 0) return 0;
    other = int(t);
  }
  if (other < 0) return 0;
  const int64_t rest = media.ContentSize() - pos;
  if (rest <= 0) return 0;
  const int64_t sniff = std::min(kOrderBytes, rest);
  const uint8_t* data = media.GetData(pos, sniff);
  const bool chosen_sounds = PcmBlockSounds(data, sniff, *track);
  const bool other_sounds = PcmBlockSounds(data, sniff, other);
  const double chosen = PcmRoughness(data, sniff, *track);
  const double another = PcmRoughness(data, sniff, other);
  if ((other_sounds && !chosen_sounds) ||
      (other_sounds == chosen_sounds && chosen >= 0 && another >= 0 &&
       another < kOrderMargin * chosen)) {
    std::swap(*track, other);
  }
  const Track& first = *tracks_[size_t(*track)];
  const Track& second = *tracks_[size_t(other)];
  const int64_t first_size = CommonChunkSize(first);
  const int64_t second_size = CommonChunkSize(second);
  const int64_t first_frame = std::max<int64_t>(first.SampleBytes(), 1);
  const int64_t second_frame = std::max<int64_t>(second.SampleBytes(), 1);
  if (first_size <= 0 || second_size <= 0 || rest >= first_size + second_size) {
    return 0;
  }
  const double share = double(first_size) / double(first_size + second_size);
  const int64_t split =
      std::llround(double(rest) * share / double(first_frame)) * first_frame;
  if (split <= 0 || split >= rest || (rest - split) % second_frame != 0) return 0;
  // How far the track's sound breaks off at a split, read in its format:
  // the step across it above the steps before it; -1 where a side is too
  // short or the format unknown. Sound runs on where its piece does.
  const auto breaks = [&](int64_t at) -> double {
    const int64_t before = std::min(at, kSplitFrames * first_frame) / first_frame * first_frame;
    if (before < 2 * first_frame || at + first_frame > rest) return -1;
    const double within = PcmRoughness(media.GetData(pos + at - before, before), before, *track);
    const int64_t pair = 2 * first_frame;
    const double across = PcmRoughness(media.GetData(pos + at - first_frame, pair), pair, *track);
    return within < 0 || across < 0 ? -1 : across - within;
  };
  // Where the reference's size could end the piece too, the sound must
  // break off clearly more at the shared split than there.
  if (first_size < rest) {
    const double by_size = breaks(first_size);
    const double by_share = breaks(split);
    if (by_size < 0 || by_share < 0 || by_share <= by_size + kBreakMargin) return 0;
  }
  if (CutSampleAt(media, pos, *track) || NonPcmSampleWithin(media, pos, pos + rest)) return 0;
  *sibling = other;
  return split;
}

// Takes the last pair of two PCM tracks' pieces, shorter than the
// reference's, at the scan's position: true where it did.
bool Mp4::TakeLastPcmPair(BufferedAtom& media, ScanState& state, const MatchResult& best) {
  const int64_t size = media.ContentSize();
  int64_t& pos = state.pos;
  if (best.chance != 0 && IsPcm(best.track) && state.has_sibling[size_t(best.track)] &&
      (!state.pcm_out_of_step || state.InStep())) {
    // The last pair of two PCM tracks' pieces, shorter than the reference's
    // (pieces of silence begin with zeros, no damage came since).
    int leading = best.track;
    int sibling = -1;
    const int64_t first = LastPcmPair(media, pos, &leading, &sibling);
    if (first > 0) {
      MatchResult piece = best;
      for (const auto& [track, bytes] : {std::pair{leading, first},
                                         std::pair{sibling, size - pos - first}}) {
        piece.track = track;
        piece.offset = pos;
        piece.length = int32_t(bytes);
        pos += bytes;
        state.Accept(piece);
        NoteCount(media, state, piece);
      }
      return true;
    }
  }
  return false;
}

}  // namespace cvn::mp4repair
