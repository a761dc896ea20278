// The reference's chunk order, as data: its chunks in file order, the
// consecutive chunks of one track taken as one run. For every track it keeps
// the track whose run follows its runs, how many samples its runs hold and,
// where that count varies, what closes a run (a byte count, or the count of
// another track's run before it: a lens written picture for picture beside
// another); for a PCM track, the track whose runs pace its pieces. The scan
// asks it whose turn a sample is where the detectors cannot tell two tracks
// apart.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace cvn::mp4repair {

class Track;

// The track of the first chunk and, per track, the track whose run of chunks
// follows its runs (-1 when none nearly always does) and the samples its runs
// most often hold.
struct ChunkOrder {
  int first = -1;
  std::vector<int> successor;
  std::vector<int64_t> run;
  // No chunk of the tracks left out lies within a run (the tracks' runs
  // always end where another track's sample comes).
  bool runs_whole = false;
  // A chunk of the tracks left out lies between every two runs.
  bool runs_apart = false;
  // Per track whose runs hold varying counts: the bytes at which each run
  // closes, with the first of its samples that reaches them (0: the runs
  // show no such size), and whether each run holds as many samples as
  // the other track's run before it (a lens written picture for picture
  // beside another).
  std::vector<int64_t> close_bytes;
  std::vector<bool> as_before;
  // Per PCM track whose pieces hold as much sound as the last run of
  // another track before each gives: that track (-1: none) and the piece's
  // bytes per sample of that run.
  std::vector<int> paced_by;
  std::vector<double> paced_bytes;
  // Per PCM track, the bytes of the writer's packets, of which every run
  // but the last holds a whole number (0: the runs show none).
  std::vector<int64_t> packet_bytes;
  // Per track, the bytes of its longest run.
  std::vector<int64_t> longest_bytes;
  // Per track left out, the included track whose chunk comes first after its
  // runs (-1 when none nearly always does): the lens whose picture follows
  // the sound.
  std::vector<int> next_included;
  // Per track left out, the included tracks of the samples before its runs,
  // the last first, as far as all its runs but the first agree (the lenses'
  // pictures between two pieces of sound).
  std::vector<std::vector<int>> before_included;
  // Per track of one sample (a timecode): how many runs come before it
  // (-1: the track holds more).
  std::vector<int64_t> once_after;

  // Where the run of a track stands: its samples and bytes so far and the
  // samples of the other track's run before it (-1: not known).
  struct RunSoFar {
    int64_t samples = 0;
    int64_t bytes = 0;
    int64_t before = -1;
  };

  // The order of the chunks of `tracks`; only the tracks `included` marks
  // count (an empty list: every track).
  static ChunkOrder Read(const std::vector<std::shared_ptr<Track>>& tracks,
                         const std::vector<bool>& included);
  // Whether the run of `track` so far is as long as the reference's runs of
  // the track.
  bool RunWhole(int track, const RunSoFar& run) const;
  // How many frames (of `frame` bytes) a PCM piece of `track` of `bytes`
  // holds more or less than `samples` of the run pacing its pieces give, and
  // whether that is as much sound as they give.
  double PacedOff(int track, int64_t bytes, int64_t samples, int64_t frame) const;
  bool AsPaced(int track, int64_t bytes, int64_t samples, int64_t frame) const;
};

}  // namespace cvn::mp4repair
