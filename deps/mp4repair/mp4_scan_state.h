// What the steps of the scan share: where it stands in the damaged media data
// and what it has taken so far (ScanState), and the bounds every step keeps.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "chunk_order.h"
#include "codec.h"
#include "mp4.h"

namespace cvn::mp4repair {

class Track;

// The most bytes of the media data read at one position.
constexpr int64_t kMaxWindow = 20000000;
// How near the data's end the scan is at its end: bytes nothing recognises
// there end the recording, and PCM there that reads as no sound is the rest
// of a sample the end cut.
constexpr int64_t kEndZone = 65000;
// Below this chance a candidate rests on a rule as loose as "a small word"
// (a timecode): it is only taken where samples follow it or the data ends.
constexpr float kWeakChance = 2.0f;
// A candidate claiming more than this many times the reference's largest
// sample of its track is only taken where samples follow it.
constexpr int64_t kLongClaimFactor = 2;
// Times the longest picture of the reference that no picture claims.
constexpr int64_t kFarClaimFactor = 8;
// Consecutive samples that must follow a candidate for the scan to trust it.
constexpr int kResyncChain = 3;
// Zero bytes in a row that are a zeroed block (a disk sector) rather than
// silence of PCM within a piece.
constexpr int64_t kZeroedBlock = 512;
// PCM pieces judged one inside another: two PCM tracks' pieces end at each
// other's, which would ask on without end.
constexpr int kPcmDepth = 2;

// Whether a box the scan steps over (an index, filler) begins at `window`.
bool IsEmbeddedBox(const uint8_t* window, int64_t length);
// Bytes of every sample of a track whose reference gives them one size (PCM
// aside, whose pieces hold many); 0 when sizes vary.
int64_t ConstantSize(const Track& track);
// The bytes of the PCM piece of `length` bytes at `data` before the first
// zeroed block within it, in whole frames of `frame` bytes: sound that runs
// into the block ends there, what lies past it need not be sound. `length`
// when no block lies within it past its first bytes; `zeroed` tells whether
// one lies within it at all.
int64_t BeforeZeroedBlock(const uint8_t* data, int64_t length, int64_t frame, bool* zeroed);

// Two PCM tracks written beside each other, as the reference lays them out.
struct PcmPair {
  // The tracks, their bytes per frame and frames per second.
  int track[2] = {-1, -1};
  int64_t frame[2] = {1, 1};
  double rate[2] = {0, 0};
  // Frames its writer puts in a packet, which every piece but a track's last
  // holds whole (0: not shown).
  int64_t packet = 0;
  // Pieces of a packet or two, short beside a picture's time: the writer
  // interleaves its packets one by one, in time order.
  bool per_packet = false;
  // Per track, the sizes of its pieces but the last, smallest first, and how
  // many pieces have each.
  std::vector<int64_t> sizes[2];
  std::map<int64_t, int> counts[2];
  // The track of the first piece, the longest piece (seconds) and the most
  // PCM between two samples of other tracks (bytes).
  int first = -1;
  double longest = 0;
  int64_t longest_stretch = 0;
  // The pieces of the reference's first stretch: side and bytes.
  std::vector<std::pair<int, int64_t>> opening;
  // A track of pictures whose samples tell the recording's time, and the
  // seconds of each (-1: none).
  int clock = -1;
  double clock_tick = 0;

  bool Known() const { return track[0] >= 0; }
};

// Where the scan stands and what it has taken.
struct Mp4::ScanState {
  // The position, from the first byte of the media data.
  int64_t pos = 0;
  // Where start codes lie in the media, indexed ahead of the position; null
  // where no track's samples end at them.
  StartCodeIndex* start_codes = nullptr;
  // Zero words may be sample data (PCM, or samples that begin with zeros):
  // they are not skipped as filler.
  bool zerosAllowed = false;
  // Where the damaged file's own camera metadata trailer begins, from the
  // first byte of the media data; -1 without one.
  int64_t own_trailer = -1;
  // PCM pieces may have lost step with the recording's chunks.
  bool pcm_out_of_step = false;
  // Where the bytes the scan passed over as filler or as a lone sample's
  // worth of damage began, since the sample taken last; -1 where it passed
  // none.
  int64_t passed_from = -1;
  // Of those bytes, some were filler.
  bool passed_filler = false;
  // Where the last run of zeros PCM pieces began at ends: a zeroed block
  // counts once as damage.
  int64_t zeroed_until = 0;
  // Best candidate of every accepted position, in scan order.
  std::vector<MatchResult> accepted;
  // The stretches of damage passed when each was accepted.
  std::vector<int64_t> accepted_gaps;
  ChunkOrder order;
  // Per track with siblings, the order among them.
  std::vector<ChunkOrder> sibling_order;
  // Samples of the last accepted sample's track accepted in a row, their
  // bytes, and the samples of the run before theirs.
  int64_t same_run = 0;
  int64_t same_run_bytes = 0;
  int64_t previous_run = -1;
  // Per track: another track reads its samples alike; the frame number of
  // its last reference picture (-1: none yet).
  std::vector<bool> has_sibling;
  std::vector<int32_t> last_reference;
  // Stretches of damage passed so far, and per track how many had been
  // passed when its last reference picture was noted: a count from before
  // damage says nothing of the pictures after it.
  int64_t gaps = 0;
  std::vector<int64_t> reference_gaps;
  // Per track with siblings: the reference's distance between key pictures
  // (0: irregular), pictures taken since its last key picture (-1: none yet)
  // and the stretches of damage passed when that was taken.
  std::vector<int64_t> key_interval;
  std::vector<int64_t> since_key;
  std::vector<int64_t> key_gaps;
  // Per track whose samples begin with a running count: the last count taken
  // (none yet: no value) and the stretches of damage passed then.
  std::vector<std::optional<int64_t>> last_count;
  std::vector<int64_t> count_gaps;
  // Per such track, where the sample of its last count ends.
  std::vector<int64_t> count_end;
  // Per track, the recent size of its other and of its key samples (0: none
  // yet), and how many samples it rests on.
  std::vector<std::array<double, 2>> typical_size;
  std::vector<std::array<int64_t, 2>> typical_count;
  // Samples and bytes accepted per track, and runs of one track's samples.
  std::vector<int64_t> taken;
  std::vector<int64_t> taken_bytes;
  int64_t runs = 0;
  PcmPair pcm_pair;
  // Past damage the pair's times run on from where the first stretch after
  // it begins: the stretches of damage passed then, and per side the frames
  // added to those its track has taken (less what was taken of it between
  // the damage and that stretch).
  int64_t pcm_pair_gaps = 0;
  int64_t pcm_pair_base[2] = {0, 0};
  // The samples taken between damage and that stretch, as indices into
  // `accepted` [first, end): their bytes tell nothing of the tracks' sound.
  std::vector<std::pair<size_t, size_t>> pcm_pair_broken;
  // The progress the log last showed.
  int logged_progress = 0;
  // Samples accepted one after another since the last unrecognised bytes,
  // and the most of them.
  size_t run = 0;
  size_t longest_run = 0;

  // The last sample came with no damage before it or since.
  bool InStep() const {
    const size_t n = accepted_gaps.size();
    return n < 2 || (accepted_gaps[n - 1] == accepted_gaps[n - 2] && accepted_gaps[n - 1] == gaps);
  }

  // Bytes that hold no sample were passed over.
  void Gap() {
    run = 0;
    ++gaps;
  }

  void Accept(const MatchResult& sample) {
    passed_from = -1;
    passed_filler = false;
    if (!accepted.empty() && accepted.back().track == sample.track) {
      ++same_run;
      same_run_bytes += uint32_t(sample.length);
    } else {
      ++runs;
      previous_run = accepted.empty() ? -1 : same_run;
      same_run = 1;
      same_run_bytes = uint32_t(sample.length);
    }
    accepted.push_back(sample);
    accepted_gaps.push_back(gaps);
    ++taken[size_t(sample.track)];
    taken_bytes[size_t(sample.track)] += uint32_t(sample.length);
    longest_run = std::max(longest_run, ++run);
  }

  // The last sample taken, of `track`, takes in the `bytes` after it.
  void ExtendLast(int track, int64_t bytes) {
    if (accepted.empty() || accepted.back().track != track) return;
    accepted.back().length += int32_t(bytes);
    same_run_bytes += bytes;
    taken_bytes[size_t(track)] += bytes;
  }
};

}  // namespace cvn::mp4repair
