#include "concealed_runs.h"

#include <Eigen/Geometry>
#include <vector>

#include "untrusted_turns.h"

namespace slam_stabilizer {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Spreads the turn that takes the chain's end onto `across` over the steps
// to the run's pictures (first .. end - 1) and to the whole one closing it
// (end); answers its angle in degrees.
double Close(PictureTurns& turns, std::size_t first, std::size_t end, const Eigen::Matrix3d& across) {
  TurnList chain;  // from the last whole picture before the run to each of its pictures
  Eigen::Matrix3d from_start = Eigen::Matrix3d::Identity();
  std::vector<double> weight;
  bool unmeasured = false;
  for (std::size_t j = first; j <= end; ++j) {
    from_start = turns[j].turn * from_start;
    chain.push_back(from_start);
    unmeasured = unmeasured || !turns[j].quality.measured;
  }
  // The closing picture's own step is never refined: the weights never all
  // vanish.
  double total = 0;
  for (std::size_t j = first; j <= end; ++j) {
    const bool lacks = unmeasured ? !turns[j].quality.measured : !turns[j].refined;
    weight.push_back(lacks ? 1.0 : 0.0);
    total += weight.back();
  }
  const Eigen::Quaterniond drift(Eigen::Matrix3d(across * from_start.transpose()));
  Eigen::Matrix3d before = Eigen::Matrix3d::Identity();
  double share = 0;
  for (std::size_t j = first; j <= end; ++j) {
    share += weight[j - first] / total;
    const Eigen::Quaterniond part = Eigen::Quaterniond::Identity().slerp(share, drift);
    const Eigen::Matrix3d placed = part.toRotationMatrix() * chain[j - first];
    turns[j].turn = placed * before.transpose();
    before = placed;
  }
  return Eigen::AngleAxisd(drift).angle() * 180.0 / kPi;
}

}  // namespace

std::vector<ClosedRun> CloseConcealedRuns(PictureTurns& turns) {
  std::vector<ClosedRun> closed;
  std::size_t first = 0;
  for (std::size_t k = 1; k < turns.size(); ++k) {
    if (turns[k].concealed) {
      if (!turns[k - 1].concealed) first = k;
      continue;
    }
    const PictureTurn& end = turns[k];
    if (!turns[k - 1].concealed || first == 0 || !end.measured_across || !IsTrustedTurn(end.across_quality)) continue;
    closed.push_back({first, k, Close(turns, first, k, end.across)});
  }
  return closed;
}

}  // namespace slam_stabilizer
