#include "untrusted_turns.h"

#include <Eigen/Geometry>
#include <algorithm>

namespace slam_stabilizer {
namespace {

// A held picture measures exactly no turn.
bool Moves(const Eigen::Matrix3d& turn) { return Eigen::AngleAxisd(turn).angle() > 1e-9; }

}  // namespace

bool IsTrustedTurn(const vslam::module::f2f_quality& quality) {
  return quality.measured && quality.num_matches > 0 &&
         static_cast<double>(quality.num_inliers) >= kTrustedInlierShare * quality.num_matches;
}

std::vector<std::size_t> TakeUntrustedTurnsFromNeighbours(TurnList& turns,
                                                          const std::vector<vslam::module::f2f_quality>& quality) {
  std::vector<std::size_t> replaced;
  if (quality.size() != turns.size()) return replaced;
  const auto vouched = [&](std::size_t i) { return IsTrustedTurn(quality[i]) && Moves(turns[i]); };
  for (std::size_t k = 1; k + 1 < turns.size(); ++k) {
    if (!quality[k].measured || IsTrustedTurn(quality[k]) || !vouched(k - 1) || !vouched(k + 1)) continue;
    const Eigen::Quaterniond before(turns[k - 1]);
    const Eigen::Quaterniond after(turns[k + 1]);
    turns[k] = before.slerp(0.5, after).normalized().toRotationMatrix();
    replaced.push_back(k);
  }
  return replaced;
}

bool IsListed(const std::vector<double>& sortedSeconds, double seconds, double fps) {
  if (sortedSeconds.empty() || !(fps > 0)) return false;
  const double half = 0.5 / fps;
  const auto at = std::lower_bound(sortedSeconds.begin(), sortedSeconds.end(), seconds - half);
  return at != sortedSeconds.end() && *at < seconds + half;
}

}  // namespace slam_stabilizer
