// Frame-to-frame turns that the tracking cannot vouch for. A picture the
// decoder concealed in part (a damaged key picture and the pictures that
// refer to it) moves in two ways at once: its decoded part with the camera,
// its concealed part with the picture it was patched from. The rotation
// measured across it then agrees with only part of the matches and belongs to
// neither motion; a picture too few matches reach gives no rotation at all,
// which is no turn of the camera's either. Inside continuous motion such a
// turn is taken from the turns beside it, so that the picture does not throw
// the camera's path; next to a held picture (a repeat of a lost one) the
// measured turn is kept, as it carries the turn of the pictures that were
// lost. Pictures drawn from lost references are not judged so: their run is
// closed as a whole (concealed_runs.h).
#pragma once

#include <cstddef>
#include <vector>

#include "picture_turn.h"
#include "vslam/module/f2f_quality.h"

namespace slam_stabilizer {

// Fewer agreeing matches than this share of the matches: not vouched for.
constexpr double kTrustedInlierShare = 0.8;

// True when the turn was measured and enough of its matches agree with it.
bool IsTrustedTurn(const vslam::module::f2f_quality& quality);

// Replaces each untrusted turn (too few matches agree, or none could be
// measured) whose neighbours on both sides are trusted turns of a moving
// camera by the mean of those two; answers the indices replaced. Pictures
// of a run drawn from lost references, and the picture that closes one,
// are neither judged nor vouch for a neighbour.
std::vector<std::size_t> TakeUntrustedTurnsFromNeighbours(PictureTurns& turns);

// Whether a frame at `seconds` is one of `sortedSeconds`, within half a
// frame at `fps`.
bool IsListed(const std::vector<double>& sortedSeconds, double seconds, double fps);

}  // namespace slam_stabilizer
