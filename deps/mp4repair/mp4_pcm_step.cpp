// PCM in the scan step: PCM reads as such anywhere, so what the scan takes
// as a PCM piece is decided by where it ends. In step with the recording's
// chunks a piece ends after one of the reference's chunk sizes where another
// track's sample begins; off those sizes it holds damage. Out of step (zeros
// where a piece begins, as after a zeroed block) a piece ends where another
// track's sample begins that others follow. Past damage, bytes that read as
// no sound are the rest of a sample the damage cut.
#include <algorithm>

#include "bufferedatom.h"
#include "llog/llog.h"
#include "mp4.h"
#include "mp4_scan_state.h"
#include "track.h"
#include "zero_bytes.h"

namespace cvn::mp4repair {

namespace {

// How far past damage a piece read as PCM is searched for where sound begins.
constexpr int64_t kSoundSearch = 65536;

}  // namespace

int64_t BeforeZeroedBlock(const uint8_t* data, int64_t length, int64_t frame, bool* zeroed) {
  int64_t run = 0;
  for (int64_t i = 0; i < length; ++i) {
    run = data[i] == 0 ? run + 1 : 0;
    if (run < kZeroedBlock) continue;
    *zeroed = true;
    const int64_t end = (i + 1 - run + frame - 1) / frame * frame;
    return end > 0 && end < length ? end : length;
  }
  *zeroed = false;
  return length;
}

bool Mp4::IsPcm(int track) const {
  return track >= 0 && size_t(track) < tracks_.size() && tracks_[size_t(track)]->codec &&
         tracks_[size_t(track)]->codec->pcm;
}

// Whether the first frames of the track's last piece taken read as sound;
// true before any.
bool Mp4::LastPieceSounds(BufferedAtom& media, const ScanState& state, int track) {
  const auto last =
      std::find_if(state.accepted.rbegin(), state.accepted.rend(),
                   [track](const MatchResult& sample) { return sample.track == track; });
  if (last == state.accepted.rend()) return true;
  const int64_t frame = std::max<int64_t>(tracks_[size_t(track)]->SampleBytes(), 1);
  const int64_t block = std::min<int64_t>(frame * 32, uint32_t(last->length)) / frame * frame;
  return block < 2 * frame || PcmBlockSounds(media.GetData(last->offset, block), block, track);
}

// Where the PCM piece at the scan's position ends, in step with the
// recording's chunks: after one of the reference's chunk sizes at another
// track's sample, or, off those sizes, where a sample of another track comes
// first, the data's end, or a zeroed block. `best` may become that other
// sample, or none; kStop where the piece the data's end cut is dropped.
// `silence_in_step` tells whether a piece of silence is in step.
Mp4::Step Mp4::EndPcmPiece(BufferedAtom& media, ScanState& state, uint32_t w, MatchResult* best,
                           bool* silence_in_step) {
  const int64_t size = media.ContentSize();
  const int64_t pos = state.pos;
  // A PCM piece of silence begins with zeros as a zeroed stretch does; one
  // of the reference's chunk sizes that ends at another sample is in step.
  bool whole = false;
  int64_t end = -1;
  if (best->chance != 0 && IsPcm(best->track) && !state.pcm_out_of_step) {
    end = PcmPieceEnd(media, pos, best->track, uint32_t(best->length), &whole);
    *silence_in_step = w == 0 && whole;
  }
  if (best->chance != 0 && IsPcm(best->track) && !state.pcm_out_of_step &&
      (w != 0 || *silence_in_step)) {
    // PCM pieces end where another track's sample begins, mostly after one
    // of the reference's chunk sizes (a piece of the common size may be
    // the shorter last one).
    const int64_t paced = end > pos ? end : PacedPieceEnd(media, state, pos, best->track);
    // The one sample the reference's order puts here (a timecode) comes
    // first; off the reference's sizes, a small sample after which PCM is.
    MatchResult before = OnceBeforePcm(media, state, pos, best->track, whole);
    if (before.chance == 0 && !whole) {
      before = SampleBeforePcm(media, state, pos, best->track, paced);
    }
    // Where nothing ends the piece (damage cut it), the reference's place
    // for a sample it holds once decides.
    if (before.chance == 0 && !whole && paced <= pos) {
      before = OnceBeforePcm(media, state, pos, best->track, whole, true);
    }
    if (before.chance != 0) {
      *best = before;
    } else if (end == size && !whole) {
      // A piece off the reference's sizes that the data's end cuts keeps
      // what reads as sound. Sound as loud as noise reads as none: where
      // no other track's sample begins here, the piece runs on to where
      // a sample the end cut begins, or to the end.
      int64_t sound = SoundEnd(media, pos, end, best->track);
      if (sound <= pos && !OtherCandidateAt(media, pos, best->track) &&
          !CutSampleAt(media, pos, best->track)) {
        const int64_t frame = std::max<int64_t>(tracks_[size_t(best->track)]->SampleBytes(), 1);
        sound = pos + frame;
        while (sound + frame <= end && !CutSampleAt(media, sound, best->track)) sound += frame;
      }
      if (sound <= pos) {
        LLOG(INFO) << "PCM cut short by the end of the data at " << pos << ", dropped.";
        return Step::kStop;
      }
      best->length = int32_t(sound - pos);
    } else if (end > pos) {
      best->length = int32_t(end - pos);
      // A piece off the reference's sizes holds damage, unless it holds the
      // sound of the run pacing the track's pieces: the tracks' counts no
      // longer run on from before it; it ends at a zeroed block.
      if (!whole && !PieceAsPaced(state, best->track, end - pos)) {
        ++state.gaps;
        const int64_t frame = std::max<int64_t>(tracks_[size_t(best->track)]->SampleBytes(), 1);
        const int64_t bytes = std::min(end - pos, kMaxWindow);
        bool zeroed = false;
        const int64_t before =
            BeforeZeroedBlock(media.GetData(pos, bytes), bytes, frame, &zeroed);
        if (before < bytes) best->length = int32_t(before);
      }
    } else if (best->length != 0 && size - pos < kEndZone &&
               !HoldsSound(media, pos, std::min(size, pos + int64_t(uint32_t(best->length))),
                           best->track)) {
      // Near the data's end, a piece that nothing ends and that does not
      // read as sound is the rest of a sample the end cut.
      LLOG(INFO) << "PCM at " << pos << " that nothing ends reads as no sound near the end.";
      *best = MatchResult();
    }
  }
  return Step::kGoOn;
}

// Past damage the rest of a sample it cut reads as PCM too: a piece
// whose first frames read as no sound begins where they first do, if
// that comes before another track's sample. Of a track whose pieces
// read as no sound (noise), that tells nothing.
bool Mp4::SkipSoundlessPcm(BufferedAtom& media, ScanState& state, uint32_t w,
                           const MatchResult& best) {
  const int64_t size = media.ContentSize();
  int64_t& pos = state.pos;
  if (best.chance != 0 && IsPcm(best.track) && w != 0 && state.gaps > 0 &&
      LastPieceSounds(media, state, best.track)) {
    const int64_t frame = std::max<int64_t>(tracks_[size_t(best.track)]->SampleBytes(), 1);
    const int64_t block = std::min(frame * 32, size - pos) / frame * frame;
    if (block >= 2 * frame && !PcmBlockSounds(media.GetData(pos, block), block, best.track)) {
      const int64_t search = std::min(size, pos + kSoundSearch);
      const int64_t reach = SureSampleWithin(media, pos, search);
      const int64_t start = SoundStart(media, pos, reach, best.track);
      // Coded data never reads as sound: where a later block before that
      // start does, the bytes are sound (noise near the bound) all along.
      const bool sounds_before =
          start - pos >= 2 * block && HoldsSound(media, pos + block, start, best.track);
      if (start > pos && start < reach && !sounds_before) {
        LLOG(INFO) << "Bytes read as PCM after damage from " << pos << " to " << start
                   << " are no sound.";
        pos = start;
        state.Gap();
        return true;
      }
    }
  }
  return false;
}

// The bytes of the PCM piece the scan takes at its position: out of step,
// its claim ends at the data's end (kept in whole frames) and at the first
// place where another track's sample begins and others follow, the position
// moved on to the first of the whole frames before that sample; -1 where it
// is none (a sample the end cut begins there) or runs past the data.
int64_t Mp4::PcmPieceLength(BufferedAtom& media, ScanState& state, uint32_t w,
                            bool silence_in_step, MatchResult* best) {
  const int64_t size = media.ContentSize();
  const int64_t pos = state.pos;
  int64_t sample = uint32_t(best->length);
  if ((w == 0 || state.pcm_out_of_step) && pos + sample > size) {
    // Out of step, PCM claims a chunk of the reference's size: the data's
    // end cuts that claim (zeros of silence may run to it), and another
    // track's sample within it cuts it shorter below. Where a sample
    // that the end cut begins (a picture's first bytes), there is none.
    const int64_t frame = std::max<int64_t>(tracks_[size_t(best->track)]->SampleBytes(), 1);
    sample = (size - pos) / frame * frame;
    if (sample <= 0) return -1;
    if (w != 0 && CutSampleAt(media, pos, best->track)) {
      LLOG(INFO) << "Out of step, a sample the end of the data cut at " << pos << ", dropped.";
      return -1;
    }
    best->length = int32_t(sample);
  }
  if (media.begin + sample + pos > media.end) return -1;
  // PCM matches everywhere: once out of step (zeros where its piece
  // begins, as after a zeroed block) it would take the other tracks'
  // samples. Until one of them is found again, its pieces end where
  // one of them begins.
  const bool in_step = !state.pcm_out_of_step;
  if (w == 0 && !silence_in_step) state.pcm_out_of_step = true;
  const int64_t other =
      state.pcm_out_of_step && sample > 1 ? OtherSampleWithin(media, state, pos, sample) : 0;
  // Zeros that another track's sample cuts short, or a zeroed block that
  // bytes of no silence end within the piece, are a zeroed stretch: the
  // tracks' counts no longer run on from before it. Out of step, pieces may
  // step through a zeroed block a few bytes at a time (zeros read as other
  // tracks' samples there): the block is damage all the same, counted once.
  if (w == 0 && pos >= state.zeroed_until) {
    const int64_t zeros = ZerosAt(media, pos);
    state.zeroed_until = pos + zeros;
    const bool block = zeros >= kZeroedBlock;
    const bool ends_within = block && zeros < std::min(sample, kMaxWindow);
    if (in_step ? other > 0 || ends_within : block) ++state.gaps;
  }
  if (other > 0) sample = other;
  if (state.pcm_out_of_step) sample = PairPieceEnd(media, state, pos, best->track, sample);
  // Out of step the piece's start is damage's: where a sample ends it, its
  // frames count back from there, and the bytes before the first are none
  // of its, unless a piece of the track's bytes right before runs its
  // frames on into this one. Zeros read as a piece before take them in (its
  // frames stay): the two pieces meet, as they did in the recording.
  if (!in_step && pos + sample < size) {
    const int64_t frame = std::max<int64_t>(tracks_[size_t(best->track)]->SampleBytes(), 1);
    const int64_t lead = sample % frame;
    const MatchResult* last = state.accepted.empty() ? nullptr : &state.accepted.back();
    const bool meets = last && last->track == best->track &&
                       last->offset + int64_t(uint32_t(last->length)) == pos;
    if (lead > 0 && sample > lead && (!meets || ZerosOnly(media, last->offset, pos))) {
      if (meets) state.ExtendLast(best->track, lead);
      state.pos += lead;
      sample -= lead;
    }
  }
  best->length = int32_t(sample);
  return sample;
}

// The reference's sizes need not be the recording's: a track may hold a
// longer piece than any of the reference's, or a shorter one, the other
// track's piece after it. Where the formats differ, the claim's bytes tell:
// read as the track's up to a place and as the other's past it, the piece
// ends there.
int64_t Mp4::PairPieceEnd(BufferedAtom& media, const ScanState& state, int64_t pos, int track,
                          int64_t sample) {
  const PcmPair& pair = state.pcm_pair;
  if (!pair.Known() || (track != pair.track[0] && track != pair.track[1]) ||
      !PcmFormatsDiffer(pair)) {
    return sample;
  }
  const int side = track == pair.track[0] ? 0 : 1;
  const double unread[2] = {-1, -1};
  double told = 0;
  const int64_t end = pos + sample;
  return SplitByBytes(media, pos, end, pair, side, end, true, unread, &told, true) - pos;
}

// Out of step, a sample of another track at the scan's position whose
// length field begins in a zeroed block's zeros (a small picture's length
// read from them and the bytes after) is taken only where others follow it,
// as of the sample that ends a piece out of step; else the bytes are PCM's.
MatchResult Mp4::SampleAfterZeros(BufferedAtom& media, const ScanState& state,
                                  const MatchResult& best) {
  const int64_t pos = state.pos;
  if (best.chance == 0 || IsPcm(best.track) || !state.pcm_out_of_step || pos < kZeroedBlock) {
    return best;
  }
  const uint8_t* before = media.GetData(pos - kZeroedBlock, kZeroedBlock + 1);
  if (std::any_of(before, before + kZeroedBlock + 1, [](uint8_t b) { return b != 0; }) ||
      OthersFollow(media, state, pos)) {
    return best;
  }
  const MatchList list = MatchTracks(media, pos);
  const auto pcm = std::find_if(list.rbegin(), list.rend(), [this](const MatchResult& candidate) {
    return candidate.chance != 0 && IsPcm(candidate.track);
  });
  if (pcm == list.rend()) return best;
  LLOG(INFO) << "Out of step, a sample whose length field begins in zeros at " << pos
             << " that no other follows is PCM.";
  return *pcm;
}

// Whether the bytes in [from, to) are all zeros.
bool Mp4::ZerosOnly(BufferedAtom& media, int64_t from, int64_t to) {
  const int64_t bytes = std::min(to - from, kMaxWindow);
  const uint8_t* data = media.GetData(from, bytes);
  return AllZeroBytes(data, bytes);
}

// The zero bytes in a row from `pos`, within a window.
int64_t Mp4::ZerosAt(BufferedAtom& media, int64_t pos) {
  const int64_t bytes = std::min(media.ContentSize() - pos, kMaxWindow);
  const uint8_t* data = media.GetData(pos, bytes);
  return LeadingZeroBytes(data, bytes);
}

}  // namespace cvn::mp4repair
