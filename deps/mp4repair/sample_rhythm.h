// Samples of one duration keep a rhythm beside the anchor's: a writer puts
// each sound frame, each second's telemetry, after the picture whose time it
// follows. Across a stretch of damage, where the samples found after it
// stand beside the anchor's tells which counts of the anchor's samples lost
// can be, and how many of their own were lost with them.
//
// Before the damage each such sample stands a time after the anchor's sample
// before it in the file, within bounds learnt there. After it the samples
// found stand where they were only where m x d - n x delta lies within the
// bounds they set (learnt from the reference where the data before the
// damage holds fewer samples than one repeat of the rhythm, as long as those
// it holds agree), for n of the anchor's samples (delta each) lost and m of
// the track's (d each): the bounds span the places of the side that shows
// more of the rhythm, give or take half the widest gap between them, and of
// several counts of its own the track takes the one that keeps its places'
// mean (after a stretch that ran almost to the end, a few places span less
// of the rhythm). A track whose samples last a whole number of the
// anchor's (a second's telemetry beside the pictures) keeps one place, which
// a few samples tell. Tracks whose samples differ in duration, PCM (its
// pieces cut where zeros begin) and other tracks with too few samples on
// either side tell nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "damage_piece.h"

namespace cvn::mp4repair {

class Track;

// Learns from a parsed reference where each track's samples of one
// duration stand beside each picture track's (Track::reference_places),
// for a stretch of damage whose data before tells too little.
void LearnReferencePlaces(const std::vector<std::shared_ptr<Track>>& tracks);

class SampleRhythm {
 public:
  // The anchor's samples last `anchor_delta` ticks; the damage ends before
  // piece `after`, the next one before `end`; `damage` lists the pieces any
  // damage comes before, ascending (no rhythm is read across them). `one_duration[t]`: the one
  // duration of track t's samples (0: none); `most[t]`: the most samples of
  // track t the damage can hold. Only the tracks `kept` count.
  SampleRhythm(const std::vector<DamagePiece>& pieces, const std::vector<std::shared_ptr<Track>>& tracks,
               size_t anchor, int64_t anchor_delta, size_t after, size_t end, const std::vector<size_t>& damage,
               const std::vector<size_t>& kept,
               const std::vector<int64_t>& one_duration, const std::vector<int64_t>& most);

  // Some track's rhythm bounds the counts.
  bool Tells() const { return !bounds_.empty(); }
  // Whether `n` of the anchor's samples lost leave every rhythm kept.
  bool Allows(int64_t n) const;
  // The ticks track `t` lost beside `n` of the anchor's samples, where its
  // rhythm allows a count of its own (of several, the one that keeps its
  // places' mean).
  std::optional<int64_t> Lost(size_t t, int64_t n) const;

 private:
  struct Bound {
    size_t track = 0;
    int64_t delta = 0;      // one sample, track ticks
    double seconds = 0;     // one sample
    double low = 0;         // m x d - n x delta lies within, seconds
    double high = 0;
    double slack = 0;
    int64_t most = 0;
    double learnt_mean = 0;  // the places' mean before the damage, seconds
    double placed_mean = 0;  // and after it, before the shift
  };
  // The counts of the track's own samples `bound` leaves beside `n`.
  std::pair<int64_t, int64_t> Counts(const Bound& bound, int64_t n) const;

  double anchor_seconds_ = 0;
  std::vector<Bound> bounds_;
};

}  // namespace cvn::mp4repair
