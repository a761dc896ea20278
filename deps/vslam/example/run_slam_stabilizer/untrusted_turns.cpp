/*
 * Judges each measured turn by the share of matches that agree with it and puts the midpoint of
 * the two neighbouring turns in place of a doubtful one. The turns are changed in place while
 * their quality records stay as measured, so a replaced turn still counts as untrusted when the
 * next picture is judged. A separate lookup matches a frame time against a sorted list of times.
 */
#include "untrusted_turns.h"

#include <Eigen/Geometry>
#include <algorithm>

namespace slam_stabilizer {
namespace {

// A held picture measures exactly no turn.
bool Moves(const Eigen::Matrix3d& turn) { return Eigen::AngleAxisd(turn).angle() > 1e-9; }

bool OfAConcealedRun(const PictureTurn& t) { return t.concealed || t.measured_across; }

}  // namespace

// Without the test for zero matches, 0 inliers of 0 would pass the comparison. With 100 matches,
// 80 inliers are enough and 79 are not.
bool IsTrustedTurn(const vslam::module::f2f_quality& quality) {
  return quality.measured && quality.num_matches > 0 &&
         static_cast<double>(quality.num_inliers) >= kTrustedInlierShare * quality.num_matches;
}

std::vector<std::size_t> TakeUntrustedTurnsFromNeighbours(PictureTurns& turns) {
  std::vector<std::size_t> replaced;
  const auto vouched = [&](std::size_t i) {
    return !OfAConcealedRun(turns[i]) && IsTrustedTurn(turns[i].quality) && Moves(turns[i].turn);
  };
  // The first and the last picture lack a neighbour and are never replaced. Two untrusted turns
  // side by side both stay as measured, since neither can vouch for the other.
  for (std::size_t k = 1; k + 1 < turns.size(); ++k) {
    if (OfAConcealedRun(turns[k]) || IsTrustedTurn(turns[k].quality) || !vouched(k - 1) || !vouched(k + 1)) continue;
    const Eigen::Quaterniond before(turns[k - 1].turn);
    const Eigen::Quaterniond after(turns[k + 1].turn);
    // Halfway along the shortest arc: turns of 1 and 3 degrees about one axis give 2 degrees.
    turns[k].turn = before.slerp(0.5, after).normalized().toRotationMatrix();
    replaced.push_back(k);
  }
  return replaced;
}

// The list must be in ascending order. The window includes its lower end and excludes its upper
// one, so a listed time midway between two frames belongs to the later frame alone, up to
// rounding.
bool IsListed(const std::vector<double>& sortedSeconds, double seconds, double fps) {
  if (sortedSeconds.empty() || !(fps > 0)) return false;
  const double half = 0.5 / fps;
  const auto at = std::lower_bound(sortedSeconds.begin(), sortedSeconds.end(), seconds - half);
  return at != sortedSeconds.end() && *at < seconds + half;
}

}  // namespace slam_stabilizer
