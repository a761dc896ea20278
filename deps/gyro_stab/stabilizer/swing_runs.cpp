// CameraSwingMotion's runs: the swing axis followed in the world frame, the
// swing angle in its plane, the clockwise and counter-clockwise runs, and the
// direction tables and plane normals of the full swings.
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>

#include "lens/sequence_smoothing.h"
#include "stabilizer/camera_swing_motion.h"
#include "view_filters/quaternion_functions.h"
#include "view_filters/unit_vector_slerp.h"

namespace cvn {
namespace {

// A run must turn through more than this, 351 degrees, to count as a full swing.
constexpr double kFullSwing = 6.126105674500097;  // 2π − π/20
// Trimming keeps at most this angle on either side of a swing's middle, 194.4 degrees.
constexpr double kHalfSpan = 3.392920065876977;   // 1.08π
constexpr double kEpsilon = 2.220446049250313e-16;
const Eigen::Vector3d kZ(0, 0, 1);

// A zero vector comes back unchanged rather than being divided by its length.
Eigen::Vector3d NormalizedIfPositive(const Eigen::Vector3d& v) {
  return v.squaredNorm() > 0 ? Eigen::Vector3d(v.normalized()) : v;
}

// The right singular vector of the smallest singular value of
// I + Σ d·dᵀ.
template <typename Directions>
Eigen::Vector3d PlaneNormal(const Directions& directions) {
  // Starting from the identity raises all eigenvalues by one and leaves the eigenvectors alone, so
  // an empty list still gives a valid decomposition.
  Eigen::Matrix3d s = Eigen::Matrix3d::Identity();
  for (const Eigen::Vector3d& d : directions) s += d * d.transpose();
  return Eigen::JacobiSVD<Eigen::Matrix3d>(s, Eigen::ComputeFullU | Eigen::ComputeFullV).matrixV().col(2);
}

// The direction of a time table at t: slerp between its neighbours, the
// first interval extended backwards, the last entry after the end.
Eigen::Vector3d InterpolateDirection(const std::vector<double>& times, const CameraSwingMotion::DirectionList& dirs,
                                     double t) {
  const size_t m = std::min(times.size(), dirs.size());
  if (m == 0) return Eigen::Vector3d::Zero();
  if (m == 1) return dirs[0];
  size_t lo = 0, hi = m - 1;
  while (lo + 1 < hi) {
    const size_t mid = (lo + hi) / 2;
    (t < times[mid] ? hi : lo) = mid;
  }
  // The search ends with neighbouring indices; t can reach the upper one only at the end of the
  // table, where the last direction is returned.
  const size_t k = t >= times[lo + 1] ? lo + 1 : lo;
  if (k == m - 1) return dirs[m - 1];
  const double gap = times[k + 1] - times[k];
  // Before the first time the fraction is negative, which extends the first interval. Entries with
  // practically equal times use fraction 0 instead of dividing by the gap.
  return UnitVectorSlerp(dirs[k], dirs[k + 1], gap > 1e-21 ? (t - times[k]) / gap : 0.0);
}

}  // namespace

// Adds the whole number of turns that brings alpha closest to ref, by comparing the candidates
// just below and above it; a tie goes to the upper one. For alpha = -3 and ref = 3 the candidates
// are -3 and 3.283, and 3.283 wins.
double UnwrapNear(double alpha, double ref) {
  const double d = (ref - alpha) / (2 * M_PI);
  const double lo = alpha + 2 * M_PI * std::floor(d), hi = alpha + 2 * M_PI * std::ceil(d);
  return lo + hi > 2 * ref ? lo : hi;
}

// Samples the swing axis on a 2 ms grid, fits one plane to all directions, turns them into a
// continuous angle, and splits that angle where its direction of change flips. The run indices
// refer to times_ and angles_, so these must be replaced together. The tables are built last
// because they read the finished runs and angles.
bool CameraSwingMotion::AnalyseSwingRuns() {
  // The runs and tables index this call's grid: a second analysis replaces
  // them.
  for (std::vector<Run>* runs : {&cwRuns_, &ccwRuns_}) runs->clear();
  for (DirectionList* list : {&cwDirections_, &ccwDirections_, &cwNormals_, &ccwNormals_}) list->clear();
  cwDirectionTimes_.clear();
  ccwDirectionTimes_.clear();
  std::vector<double> grid;
  DirectionList v;
  const double end = stabilizer_->GetLastTimestamp();
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  for (double t = stabilizer_->GetFirstTimestamp(); t < end; t += 0.002) {
    stabilizer_->GetOrientation(q, t);
    grid.push_back(t);
    // The conjugate takes the axis from the camera frame to the world frame, the reverse of the
    // stored orientation.
    v.push_back(q.conjugate() * swingAxis_);
  }
  planeNormal_ = PlaneNormal(v);
  // Horizontal direction lying in the swing plane; with kZ it forms the pair from which angles are
  // measured, zero being straight up.
  const Eigen::Vector3d r = NormalizedIfPositive(planeNormal_.cross(kZ));
  const Eigen::Index n = static_cast<Eigen::Index>(grid.size());
  times_ = Eigen::Map<const Eigen::VectorXd>(grid.data(), n);
  angles_.resize(n);
  double previous = 0;
  for (Eigen::Index i = 0; i < n; ++i) {
    const Eigen::Vector3d& d = v[static_cast<size_t>(i)];
    // Unwrapping against the previous sample keeps the angle continuous; the first one is placed
    // nearest to zero.
    previous = angles_[i] = UnwrapNear(std::atan2(d.dot(r), d.dot(kZ)), previous);
  }

  int32_t ccwStart = 0, cwStart = 0;
  for (Eigen::Index i = 0; i + 1 < n; ++i) {
    // The first sample has no step before it. Taking it as 0 lets a track that starts by falling
    // open a clockwise run at once.
    const double step = i == 0 ? 0.0 : angles_[i] - angles_[i - 1], next = angles_[i + 1] - angles_[i];
    const auto index = static_cast<int32_t>(i);
    // A rising angle is counter-clockwise. At the turning point the rising run ends and a falling
    // one starts on the next sample, so runs share no sample; those covering half a turn or less
    // are dropped.
    if (step >= 0 && next < 0) {
      if (std::abs(angles_[i] - angles_[ccwStart]) > M_PI) ccwRuns_.emplace_back(ccwStart, index);
      cwStart = index + 1;
    } else if (step < 0 && next >= 0) {
      if (std::abs(angles_[i] - angles_[cwStart]) > M_PI) cwRuns_.emplace_back(cwStart, index);
      ccwStart = index + 1;
    }
  }
  for (std::vector<Run>* runs : {&ccwRuns_, &cwRuns_}) {
    for (size_t j = 1; j < runs->size(); ++j) {
      double ref = angles_[(*runs)[j - 1].second];
      // Shifts a run by whole turns so that it starts within half a turn of the end of the
      // previous run of the same direction. If that one ended at -7.0, a start of 0.5 becomes
      // -5.783. GetMatchedRunPeriods compares these angles across runs.
      for (int32_t k = (*runs)[j].first; k <= (*runs)[j].second; ++k) ref = angles_[k] = UnwrapNear(angles_[k], ref);
    }
  }
  RebuildDirectionTables();
  return true;
}

// Selects the runs of more than 351 degrees and pairs each with a trimmed range around its middle
// angle. The order follows the run list, on which the pairing of normals in GetRotation depends.
std::vector<CameraSwingMotion::FullSwing> CameraSwingMotion::FullSwings(bool clockwise) const {
  std::vector<FullSwing> out;
  for (const Run& run : clockwise ? cwRuns_ : ccwRuns_) {
    const auto [s, e] = run;
    const double a = angles_[s], b = angles_[e], c = (a + b) / 2;
    if (std::abs(a - b) <= kFullSwing) continue;
    // Index of the first sample before e whose angle passes the test, or e when none does.
    const auto first = [&](auto passes) {
      for (int32_t i = s; i < e; ++i) {
        if (passes(angles_[i])) return i;
      }
      return e;
    };
    Run trimmed;
    if (clockwise) {
      // The angle falls in a clockwise run, so the end is the lower limit. From 0 to -8 the middle
      // is -4, and the trimmed part runs from about -0.607 to -7.393. Swings shorter than 6.786
      // rad lie inside both limits and keep their ends.
      trimmed.second = first([&](double x) { return x <= std::max(b, c - kHalfSpan); });
      trimmed.first = first([&](double x) { return x <= std::min(a, c + kHalfSpan); });
    } else {
      trimmed.first = first([&](double x) { return x > std::max(a, c - kHalfSpan); });
      trimmed.second = first([&](double x) { return x > std::min(b, c + kHalfSpan); });
    }
    out.push_back({run, trimmed});
  }
  return out;
}

// Finds the first sample of the run that has reached the target angle and interpolates the time
// from the sample before it. A target outside the run gives the time of the nearer end.
double CameraSwingMotion::TimeAtAngle(double target, int32_t s, int32_t e, bool clockwise) const {
  int32_t pos = e;
  for (int32_t i = s; i < e; ++i) {
    if (clockwise ? angles_[i] <= target : angles_[i] > target) {
      pos = i;
      break;
    }
  }
  if (pos == s) return times_[s];
  if (pos == e) return times_[e];
  const double before = angles_[pos - 1], at = angles_[pos];
  double num = clockwise ? before - target : target - before, den = clockwise ? before - at : at - before;
  // A step with almost no change would divide by zero; the clamp below then keeps the result
  // between the two sample times.
  if (std::abs(den) < kEpsilon) den = kEpsilon;
  // Clockwise from 1.0 to 0.6 with target 0.9 gives 0.1 / 0.4 = 0.25, a quarter of the way.
  const double f = std::clamp(num / den, 0.0, 1.0);
  return (1 - f) * times_[pos - 1] + f * times_[pos];
}

Eigen::Vector3d CameraSwingMotion::DirectionAt(double t) const {
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  stabilizer_->GetOrientation(q, t);
  return q.conjugate() * swingAxis_;
}

// Resamples full swings evenly in angle rather than in time and stores one plane normal per swing.
// It appends to the tables, so AnalyseSwingRuns empties them first.
void CameraSwingMotion::RebuildDirectionTables() {
  for (const bool clockwise : {true, false}) {
    DirectionList& table = clockwise ? cwDirections_ : ccwDirections_;
    std::vector<double>& tableTimes = clockwise ? cwDirectionTimes_ : ccwDirectionTimes_;
    DirectionList& normals = clockwise ? cwNormals_ : ccwNormals_;
    for (const FullSwing& swing : FullSwings(clockwise)) {
      const auto [s, e] = swing.trimmed;
      const double span = std::abs(angles_[s] - angles_[e]);
      // One direction per 2 degrees: a span of 6.78 rad gives 194.
      const int count = static_cast<int>(std::floor(span / (M_PI / 90)));
      DirectionList dirs;
      std::vector<double> taus;
      for (int k = 0; k < count; ++k) {
        // The angle at the end of the span is left out, since k stops at count - 1.
        const double target = clockwise ? angles_[s] - k * span / count : angles_[s] + k * span / count;
        taus.push_back(TimeAtAngle(target, s, e, clockwise));
        dirs.push_back(DirectionAt(taus.back()));
      }
      // Smoothing runs per swing and before the normal is taken, so the normal fits the smoothed
      // directions and neighbouring swings do not mix.
      SmoothClosedDirectionsWithAngleLimit(dirs, 5, 20);
      normals.push_back(PlaneNormal(dirs));
      table.insert(table.end(), dirs.begin(), dirs.end());
      tableTimes.insert(tableTimes.end(), taus.begin(), taus.end());
    }
  }
}

// Fills the same tables by time, in steps of 33 ms, over whole runs including those too short for
// a full swing. It adds no normals.
void CameraSwingMotion::BuildTimedDirectionTables() {
  for (const bool clockwise : {true, false}) {
    DirectionList& table = clockwise ? cwDirections_ : ccwDirections_;
    std::vector<double>& tableTimes = clockwise ? cwDirectionTimes_ : ccwDirectionTimes_;
    for (const auto& [first, last] : clockwise ? cwRuns_ : ccwRuns_) {
      for (double t = times_[first]; t < times_[last]; t += 0.033) {
        tableTimes.push_back(t);
        table.push_back(DirectionAt(t));
      }
      // The stepping stops short of the run's end, so the last sample is added to make the table
      // reach it.
      tableTimes.push_back(times_[last]);
      table.push_back(DirectionAt(times_[last]));
    }
    // The table is smoothed as a whole, across the joins between runs.
    SmoothDirectionsWithAngleLimit(table, 5, 10);
  }
}

// Merges the full swings of both directions and returns the widest first, with isClockWise filled
// in the same order.
std::vector<CameraSwingMotion::Period> CameraSwingMotion::GetSwingPeriods(std::vector<bool>& isClockWise,
                                                                        int maxCount) const {
  struct Entry {
    Period period;
    double amplitude;
    bool clockwise;
  };
  std::vector<Entry> entries;
  for (const bool clockwise : {true, false}) {
    for (const FullSwing& swing : FullSwings(clockwise)) {
      const auto [s, e] = swing.trimmed;
      entries.push_back({{times_[s], times_[e]}, std::abs(angles_[s] - angles_[e]), clockwise});
    }
  }
  // The stable sort keeps clockwise swings ahead of counter-clockwise ones of equal amplitude.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.amplitude > b.amplitude; });
  // The unsigned conversion turns a negative maxCount into a very large one, so -1 means no limit.
  if (static_cast<size_t>(static_cast<unsigned>(maxCount)) < entries.size()) {
    entries.resize(static_cast<size_t>(static_cast<unsigned>(maxCount)));
  }
  isClockWise.clear();
  std::vector<Period> out;
  for (const Entry& e : entries) {
    out.push_back(e.period);
    isClockWise.push_back(e.clockwise);
  }
  return out;
}

// Builds a view basis at t from the smoothed swing direction and an up direction derived from the
// swing angle. Outside the full swings the result is the identity.
Eigen::Quaterniond CameraSwingMotion::GetRotation(double t, bool clockwise) const {
  const std::vector<FullSwing> swings = FullSwings(clockwise);
  const DirectionList& normals = clockwise ? cwNormals_ : ccwNormals_;
  size_t found = swings.size();
  for (size_t i = 0; i < swings.size() && i < normals.size(); ++i) {
    // Compares with the whole run, not its trimmed part, so times near the run's ends are served
    // too.
    if (times_[swings[i].run.first] <= t && t <= times_[swings[i].run.second]) {
      found = i;
      break;
    }
  }
  if (found == swings.size()) return Eigen::Quaterniond::Identity();
  const Eigen::Vector3d& normal = normals[found];
  const Eigen::Vector3d v = clockwise ? InterpolateDirection(cwDirectionTimes_, cwDirections_, t)
                                      : InterpolateDirection(ccwDirectionTimes_, ccwDirections_, t);
  // The double cross product leaves the part of the normal perpendicular to v.
  const Eigen::Vector3d p = v.cross(normal).cross(v);
  // Horizontal and perpendicular to p; it stays zero when p is vertical.
  const Eigen::Vector3d r = NormalizedIfPositive(Eigen::Vector3d(-p.y(), p.x(), 0));
  const double beta = GetSwingAngle(t);
  // The sign of a fitted normal is arbitrary, so the angle is negated when this swing's normal
  // points against the common one.
  const double theta = normal.dot(planeNormal_) >= 0 ? beta : -beta;
  const Eigen::Vector3d d = NormalizedIfPositive(std::cos(theta) * r + std::sin(theta) * kZ);
  return Eigen::Quaterniond(LookAtBasis(v, d));
}

// Times of the trimmed swings, whereas GetRunPeriods covers the runs from end to end.
std::vector<CameraSwingMotion::Period> CameraSwingMotion::GetFullSwingPeriods(bool clockwise) const {
  std::vector<Period> out;
  for (const FullSwing& swing : FullSwings(clockwise)) out.emplace_back(times_[swing.trimmed.first], times_[swing.trimmed.second]);
  return out;
}

std::vector<CameraSwingMotion::Period> CameraSwingMotion::GetRunPeriods(bool clockwise) const {
  std::vector<Period> out;
  for (const auto& [first, last] : clockwise ? cwRuns_ : ccwRuns_) out.emplace_back(times_[first], times_[last]);
  return out;
}

std::vector<CameraSwingMotion::Period> CameraSwingMotion::GetMatchedRunPeriods(bool clockwise) const {
  const std::vector<Run>& runs = clockwise ? cwRuns_ : ccwRuns_;
  std::vector<double> starts, ends;
  for (const auto& [first, last] : runs) {
    starts.push_back(angles_[first]);
    ends.push_back(angles_[last]);
  }
  for (size_t i = 1; i < runs.size(); ++i) {
    // For clockwise runs the angle falls, so an end below the next start means both cover the same
    // angles. They are cut at the middle: an end of -5 and a start of -4 both become -4.5.
    if (ends[i - 1] < starts[i]) ends[i - 1] = starts[i] = (ends[i - 1] + starts[i]) / 2;
  }
  std::vector<Period> out;
  for (size_t i = 0; i < runs.size(); ++i) {
    const auto [first, last] = runs[i];
    out.emplace_back(TimeAtAngle(starts[i], first, last, clockwise), TimeAtAngle(ends[i], first, last, clockwise));
  }
  return out;
}

// Linear interpolation on the analysis grid, holding the first and last angles beyond it; 0 before
// any analysis.
double CameraSwingMotion::GetSwingAngle(double t) const {
  const Eigen::Index n = std::min(times_.size(), angles_.size());
  if (n == 0) return 0.0;
  if (t < times_[0]) return angles_[0];
  // Returning here for the last time guarantees that sample k + 1 exists below.
  if (t >= times_[n - 1]) return angles_[n - 1];
  const Eigen::Index k = std::upper_bound(times_.data(), times_.data() + n, t) - times_.data() - 1;
  const double f = (t - times_[k]) / (times_[k + 1] - times_[k]);
  return (1 - f) * angles_[k] + f * angles_[k + 1];
}

// Both ends of a run count as inside. The index follows the order of GetRunPeriods, and -1 means
// that t lies in no run of this direction.
int32_t CameraSwingMotion::FindRunIndex(double t, bool clockwise) const {
  const std::vector<Run>& runs = clockwise ? cwRuns_ : ccwRuns_;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (times_[runs[i].first] <= t && t <= times_[runs[i].second]) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace cvn
