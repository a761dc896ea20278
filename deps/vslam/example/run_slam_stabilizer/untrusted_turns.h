// Frame-to-frame turns that the tracking cannot vouch for. A picture the
// decoder concealed in part (a damaged key picture and the pictures that
// refer to it, or a lens file of a two-file recording concealed on its own)
// moves in two ways at once: its decoded part with the camera, its concealed
// part with the picture it was patched from. The rotation measured across it
// then agrees with only part of the matches and belongs to neither motion.
// Inside continuous motion such a turn is taken from the turns beside it, so
// that the concealed picture does not throw the camera's path; next to a
// held picture (a repeat of a lost one) the measured turn is kept, as it
// carries the turn of the pictures that were lost.
#pragma once

#include <Eigen/Core>
#include <Eigen/StdVector>
#include <cstddef>
#include <vector>

#include "vslam/module/f2f_quality.h"

namespace slam_stabilizer {

// Fewer agreeing matches than this share of the matches: not vouched for.
constexpr double kTrustedInlierShare = 0.8;

using TurnList = std::vector<Eigen::Matrix3d, Eigen::aligned_allocator<Eigen::Matrix3d>>;

// True when the turn was measured and enough of its matches agree with it.
bool IsTrustedTurn(const vslam::module::f2f_quality& quality);

// Replaces each untrusted turn whose neighbours on both sides are trusted
// turns of a moving camera by the mean of those two; answers the indices
// replaced. `quality` holds one record a turn; without one a turn is kept.
std::vector<std::size_t> TakeUntrustedTurnsFromNeighbours(TurnList& turns,
                                                          const std::vector<vslam::module::f2f_quality>& quality);

// Whether a frame at `seconds` is one of `sortedSeconds`, within half a
// frame at `fps`.
bool IsListed(const std::vector<double>& sortedSeconds, double seconds, double fps);

}  // namespace slam_stabilizer
