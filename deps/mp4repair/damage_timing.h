// Samples lost to damage inside the media data (a zeroed stretch, bytes no
// detector recognises) keep their time: the samples after the damage are
// decoded when they were recorded, so sound and picture stay in step.
//
// A recording's samples lie in the order of their times, every track's
// chunks placed where their time comes. Across a stretch of damage one track,
// the anchor, gives the time lost: its pictures' numbers count the pictures
// lost (where the data before holds one key picture, the refreshes after the
// damage tell how far apart the count starts again, else the reference's key
// interval; where few pictures follow the damage, their places shown in
// their group (and where the count of pictures decoded starts again at each
// key picture too, that count) or on a count that runs on through key
// pictures, each as far from its decoding as one of those before stood,
// the encoder's pattern of pictures coded ahead and behind), and no
// more than the damage's bytes hold at half the smallest sample found (the
// first pictures of a recording may be smaller than any later), and of the
// counts they allow
// those stand that leave the rhythm of the samples of one duration beside
// the pictures (sample_rhythm.h) as it was; of those, or where nothing
// tells, the nearest the bytes lost at the rate of the data before give (of
// the one track whose run the damage lies in, or of all, and of the data
// after too where the data before spans less than the rate's seconds),
// unless the pictures' sizes by their kind (key pictures on their grid as
// large as those around the damage, the encoder's first second's pictures
// as large beside the later ones as the reference's were) plainly choose
// another of them. Where only the bytes counted, a track of long samples
// each written after the anchor's sample that covers its end (a second's
// telemetry after the second's last sound frame) counts them, its own count
// plain beside theirs.
// Where zeros read as PCM may be silence, the count the numbers allow that
// puts the sound where it belongs. Every other track's samples then take the
// count their rhythm gives, else the place before the anchor's next sample
// that its samples took before the damage; PCM that comes back later than
// that place held zeros of the damage, which leave it.
//
// Damage that took the start of the media data is one more stretch, the
// recording's start standing for the samples before it (a key picture, the
// tracks' first samples together): the same count, from the key pictures
// after it on the reference's distance, the rhythm the reference shows and
// the bytes after it. Every track then keeps the time the count gives its
// first surviving sample, waiting for it in an empty edit
// (Track::start_shift): each surviving sample plays when it was recorded,
// and the lens files of a unit stay in step. A track whose every sample
// before a stretch the stretch took is counted from the recording's start
// likewise. Damage that took the end leaves the last pictures' partners in
// the order shown lost with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "picture_time_line.h"

namespace cvn::mp4repair {

class BufferedAtom;
class Track;

// Whether the bytes [from, to) of `media` between two found samples took
// samples: they are not a writer's filler, a box inside the media data or
// hint packets, which hold none.
bool HeldSamples(BufferedAtom& media, int64_t from, int64_t to);

// Learns from a parsed reference how large each picture track's first
// pictures were beside the later ones of their kind
// (Track::reference_size_shares): an encoder writes its first seconds at
// another rate than the rest.
void LearnReferenceSizes(const std::vector<std::shared_ptr<Track>>& tracks);

// Learns from a parsed reference, its media data `media`, whether each
// picture track's order count runs on through its key pictures after the
// first (Track::reference_count_runs_on), and whether its count of pictures
// decoded starts again at each (Track::reference_count_restarts): a
// recording written alike counts so through key pictures a stretch of
// damage took.
void LearnReferenceCounts(const std::vector<std::shared_ptr<Track>>& tracks, BufferedAtom& media);

// Gives each track's last sample before a stretch of damage the durations of
// the samples the stretch took. The tracks' offsets lie in `media`, the found
// media data; their times are the ones the scan fitted. Where damage took the
// start, each track's first surviving sample keeps the time the count gives
// it. A lens file of a unit is given its other lens's pictures (`other_lens_pictures`, a
// time line that lens's clocks fixed): where this file's clocks leave the
// count of its last stretch open, the count that gives it as many.
PictureTimeLine KeepTimeAcrossDamage(const std::vector<std::shared_ptr<Track>>& tracks, BufferedAtom& media,
                                     std::optional<int64_t> other_lens_pictures = std::nullopt);

}  // namespace cvn::mp4repair
