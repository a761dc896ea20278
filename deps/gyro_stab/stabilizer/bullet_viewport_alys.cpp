/*
 * Screens a clip's motion records, hands them to the analysis and answers questions about the
 * result per time. The Process variants check the records, let the stabiliser integrate them if it
 * holds no orientations, and then call Analyse. The getters are const and read the shared result:
 * the time grid, segment, swing axes, up track and phase track. GetRotation joins GetRollAxis and
 * GetUpVector into a view, while the phase methods measure the up vector's angle about the swing
 * axis. An analysis or Deserialize has to come first, as without an up track GetUpVector gives a
 * zero vector.
 */
#include "stabilizer/bullet_viewport_alys.h"

#include <algorithm>
#include <cmath>

#include "lens/sequence_smoothing.h"
#include "stabilizer/finite_samples.h"
#include "view_filters/imu_sample_lists.h"
#include "view_filters/quaternion_functions.h"
#include "view_filters/unit_vector_slerp.h"

namespace cvn {
namespace {

const Eigen::Vector3d kZ(0, 0, 1);

// A zero vector comes back unchanged instead of being divided by its length. This happens where a
// cross product is taken of parallel vectors.
Eigen::Vector3d NormalizedIfPositive(const Eigen::Vector3d& v) {
  return v.squaredNorm() > 0 ? Eigen::Vector3d(v.normalized()) : v;
}

// fmod keeps the sign of x and leaves less than one turn, so a single shift brings the result into
// −π to π. For example, 3.5π becomes 1.5π and then −0.5π.
double WrapAngle(double x) {
  x = std::fmod(x, 2 * M_PI);
  if (x > M_PI) return x - 2 * M_PI;
  if (x < -M_PI) return x + 2 * M_PI;
  return x;
}

}  // namespace

double PhaseFraction(double a, double b, double c) {
  // Wrapping both differences lets the step from b to a pass ±π. For b = 3, a = −3 and c = π, d is
  // −6 + 2π = 0.283 and e is 0.142, so the fraction is 0.5.
  const double d = WrapAngle(a - b), e = WrapAngle(c - b);
  // c must lie on the same side of b as a does, and nearer to b. Written as negations, the tests
  // also send NaN to −1.
  if (!(e * d > 0) || !(std::abs(d) > std::abs(e))) return -1;
  return e / d;
}

BulletViewportAlys::BulletViewportAlys(int32_t gyroType, int32_t useSwingAxes)
    : stabilizer_(std::make_shared<Stabilizer::GyroStabilizer>(gyroType, 10, 1)), useSwingAxes_(useSwingAxes) {}

int32_t BulletViewportAlys::Process(const std::vector<ImuSample>& clip, bool alreadyRemapped) {
  std::vector<ImuSample> kept;
  const std::vector<ImuSample>& samples = FiniteSamples(clip, kept, "cvn::BulletViewportAlys::Process");
  // The floor is applied to what FiniteSamples returns, not to the clip as given.
  if (samples.size() < 11) return -1;
  return IntegrateAndAnalyse(samples, alreadyRemapped);
}

int32_t BulletViewportAlys::IntegrateAndAnalyse(const std::vector<ImuSample>& samples, bool alreadyRemapped) {
  // Orientations already held are kept as they are, so they must belong to the same clip as the
  // samples analysed next.
  if (stabilizer_->GetOrientationCount() == 0) stabilizer_->Process(samples, false, alreadyRemapped);
  return Analyse(samples, alreadyRemapped);
}

int32_t BulletViewportAlys::ProcessRawRecords(const std::vector<Stabilizer::RawImuRecord>& records,
                                              bool alreadyRemapped) {
  if (records.size() < 11) return -1;
  if (stabilizer_->GetOrientationCount() == 0) stabilizer_->ProcessRawSamples(records, false, alreadyRemapped);
  return Analyse(Stabilizer::ToGyroSamples(records), alreadyRemapped);
}

int32_t BulletViewportAlys::ProcessFiltered(std::vector<ImuSample>& samples, double minDuration, double maxGap,
                                            bool alreadyRemapped) {
  if (samples.size() <= 10) return -1;
  double gyroCorrection[3] = {0, 0, 0}, accCorrection[3] = {0, 0, 0};
  // The corrections are sought over the whole list, before it is cut, and the gyro ones then feed
  // the search for the run. The caller's own list is what gets cut.
  FindStuckChannels(samples, gyroCorrection, accCorrection, 8, 34.9049871);
  KeepLongestPlausibleRun(samples, gyroCorrection, maxGap);
  // The empty test must come first, as front() and back() need an element. A run from 1.0 to 3.5
  // with minDuration 3 gives 4.0 > 3.5 and so −2.
  if (samples.empty() || samples.front().time + minDuration > samples.back().time) return -2;
  // The run is integrated and analysed however short it came out: the
  // record-count floor applies to the list as given, not to what is kept.
  std::vector<ImuSample> kept;
  return IntegrateAndAnalyse(FiniteSamples(samples, kept, "cvn::BulletViewportAlys::ProcessFiltered"), alreadyRemapped);
}

Eigen::Quaterniond BulletViewportAlys::GetOrientation(double t) const {
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  stabilizer_->GetOrientation(q, t);
  return q;
}

Eigen::Vector3d BulletViewportAlys::GetSwingAxis(double t) const {
  const Eigen::Index n = std::min<Eigen::Index>(swingAxes_.cols(), static_cast<Eigen::Index>(times_.size()));
  if (useSwingAxes_ == 0 || n == 0) return swingAxis_;
  // k is the index of the first grid time after t. With times 0, 1, 2, 3 and t = 1.5, k is 2 and f
  // is 0.5 between columns 1 and 2; t = 2.5 gives k = 3, where the last column is held.
  const auto k = static_cast<Eigen::Index>(std::upper_bound(times_.begin(), times_.begin() + n, t) - times_.begin());
  if (k == 0) return swingAxes_.col(0);
  if (k >= n - 1) return swingAxes_.col(n - 1);
  const double f = (t - times_[k - 1]) / (times_[k] - times_[k - 1]);
  return UnitVectorSlerp(swingAxes_.col(k - 1), swingAxes_.col(k), f);
}

Eigen::Vector3d BulletViewportAlys::GetUpVector(double t) const {
  const size_t m = std::min(upTrack_.size(), upTrackTimes_.size());
  if (m == 0) return Eigen::Vector3d::Zero();
  if (m == 1) return upTrack_[0];
  size_t lo = 0, hi = m - 1, mid = static_cast<size_t>((m - 1) * 0.5);
  // The search narrows until lo and hi are neighbours. The starting hi is never compared with t,
  // so the test after the loop is what finds a t at or past the last time.
  while (lo + 1 < hi) {
    (t < upTrackTimes_[mid] ? hi : lo) = mid;
    mid = (lo + hi) / 2;
  }
  const size_t k = t >= upTrackTimes_[lo + 1] ? lo + 1 : lo;
  if (k == m - 1) return upTrack_[m - 1];
  const double f = (t - upTrackTimes_[k]) / (upTrackTimes_[k + 1] - upTrackTimes_[k]);
  return UnitVectorSlerp(upTrack_[k], upTrack_[k + 1], f);
}

std::pair<double, double> BulletViewportAlys::GetClampedSegmentTimes() const {
  if (times_.empty()) return {0.0, 0.0};
  // The segment indices are public members and may lie outside the grid, so they are clamped
  // before use as subscripts.
  const int32_t last = static_cast<int32_t>(times_.size()) - 1;
  return {times_[static_cast<size_t>(std::clamp(segBegin_, 0, last))],
          times_[static_cast<size_t>(std::clamp(segEnd_, 0, last))]};
}

std::pair<double, double> BulletViewportAlys::GetSegmentTimes() const { return GetClampedSegmentTimes(); }

Eigen::Vector3d BulletViewportAlys::GetRollAxis(double t) const {
  if (!axisTilted_) return kZ;
  const auto [tb, te] = GetClampedSegmentTimes();
  const Eigen::Vector3d c = NormalizedIfPositive(GetUpVector(t).cross(GetSwingAxis(t)));
  if (t >= tb && t <= te) return c;
  // The axis turns from z to c over the 3 s before the segment and back over the 3 s after it, so
  // it does not jump at either edge. With tb = 10, t = 8.5 gives 1 − 1.5 / 3 = 0.5, halfway, and t
  // = 7 gives 0, which is z.
  if (t >= tb - 3 && t < tb) return UnitVectorSlerp(kZ, c, 1 - (tb - t) / 3);
  if (t > te && t <= te + 3) return UnitVectorSlerp(kZ, c, 1 - (t - te) / 3);
  return kZ;
}

Eigen::Quaterniond BulletViewportAlys::GetRotation(double t) const {
  const Eigen::Vector3d r = GetRollAxis(t);
  Eigen::Vector3d u = GetUpVector(t);
  if (upMode_ == 1) {
    u.z() = 0;
  } else if (upMode_ == 2) {
    const Eigen::Vector3d a = GetSwingAxis(t);
    const double norms = u.norm() * a.norm();
    // For unit vectors this removes the part of u along the swing axis: a = (0, 0, 1) and u =
    // (0.6, 0, 0.8) leave (0.6, 0, 0). The guard avoids dividing by zero when there is no up
    // track.
    if (norms > 0) u -= (a.dot(u) / norms) * a;
  }
  return Eigen::Quaterniond(LookAtBasis(u, r));
}

double BulletViewportAlys::GetSwingPhaseOf(const Eigen::Quaterniond& q, double t) const {
  Eigen::Vector3d v = q.conjugate() * upVector_;
  if (!axisTilted_) return std::atan2(v.y(), v.x());
  v = NormalizedIfPositive(v);
  const Eigen::Vector3d a = GetSwingAxis(t);
  // e1 and e2 span the plane across the swing axis. For a = (1, 0, 0) they are (0, −1, 0) and (0,
  // 0, 1), so a v along z has the phase π/2. An axis along z would make both zero and leave no
  // angle to measure.
  const Eigen::Vector3d e1 = NormalizedIfPositive(a.cross(kZ));
  const Eigen::Vector3d e2 = NormalizedIfPositive(e1.cross(a));
  return std::atan2(v.dot(e2), v.dot(e1));
}

double BulletViewportAlys::GetSwingPhase(double t) const {
  const Eigen::Quaterniond q = GetOrientation(t);
  Eigen::Vector3d v = NormalizedIfPositive(q.conjugate() * upVector_);
  const Eigen::Vector3d a = GetSwingAxis(t);
  const Eigen::Vector3d e1 = NormalizedIfPositive(a.cross(kZ));
  const Eigen::Vector3d e2 = NormalizedIfPositive(e1.cross(a));
  return std::atan2(v.dot(e2), v.dot(e1));
}

Eigen::Vector3d BulletViewportAlys::GetSwingDirection(double t) const {
  double phi = GetSwingPhase(t);
  if (phi < 0) phi += 2 * M_PI;
  const Eigen::Vector3d a = GetSwingAxis(t);
  // g is the share of the current quarter turn already covered, held to 1 against rounding. A
  // phase of −π/4 becomes 7π/4, whose remainder π/4 gives g = 0.5, halfway from −a to z.
  const double g = std::min(1.0, std::fmod(phi, M_PI / 2) * 2 / M_PI);
  if (phi < M_PI / 2) return kZ;
  if (phi < M_PI) return UnitVectorSlerp(a, -kZ, g);
  if (phi < 3 * M_PI / 2) return UnitVectorSlerp(-kZ, -a, g);
  return UnitVectorSlerp(-a, kZ, g);
}

std::vector<double> BulletViewportAlys::FindPhaseCrossings(double phase) const {
  std::vector<double> out;
  if (times_.empty()) return out;
  const auto [tb, te] = GetClampedSegmentTimes();
  for (size_t i = 1; i < phaseTrack_.size(); ++i) {
    const auto& [t0, a0] = phaseTrack_[i - 1];
    const auto& [t1, a1] = phaseTrack_[i];
    const double d = WrapAngle(a1 - a0), e = WrapAngle(phase - a0);
    // The same test as in PhaseFraction, so the phase must lie strictly between two neighbouring
    // samples, in either direction of turning. From −0.1 at 1.00 s to 0.3 at 1.02 s, phase 0 has f
    // = 0.1 / 0.4 = 0.25 and is crossed at 1.005 s.
    if (!(d * e > 0) || !(std::abs(d) > std::abs(e))) continue;
    const double f = e / d;
    const double tc = (1 - f) * t0 + f * t1;
    if (tb < tc && tc < te) out.push_back(tc);
  }
  return out;
}

int8_t BulletViewportAlys::CheckCrossingRegularity(double rate, double share) const {
  const auto [tb, te] = GetClampedSegmentTimes();
  std::vector<double> c;
  for (double tc : FindPhaseCrossings(0)) {
    if (tc >= tb && tc <= te) c.push_back(tc);
  }
  if (c.size() < 3) return -2;
  size_t s = 0;
  for (size_t i = 1; i < c.size(); ++i) {
    if (std::abs(c[i] - c[i - 1]) > 1 / rate) ++s;
  }
  // Three crossings or more mean at least two intervals, so the divisor is not zero. Crossings at
  // 0, 1, 2 and 4 with a rate of 0.8 have one interval of three above 1.25, giving 0 for any share
  // below 1/3.
  return share < static_cast<double>(s) / static_cast<double>(c.size() - 1) ? 0 : -1;
}

void BulletViewportAlys::BuildUpTrack() {
  upTrack_.clear();
  upTrackTimes_.clear();
  const double end = stabilizer_->GetLastTimestamp();
  for (double t = stabilizer_->GetFirstTimestamp(); t < end; t += 0.033) {
    // Needs upVector_ and the orientations to be in place. Directions and times are pushed in
    // pairs, so equal indices belong together.
    upTrack_.push_back(GetOrientation(t).conjugate() * upVector_);
    upTrackTimes_.push_back(t);
  }
  if (!upTrack_.empty()) SmoothDirectionsWithAngleLimit(upTrack_, 5, 10);
}

// The tracks the getters interpolate in, such as swingAxes_ and phaseTrack_, are kept.
// GetSmoothedAcceleration returns an empty matrix afterwards.
void BulletViewportAlys::ReleaseWorkTracks() {
  accel_.resize(3, 0);
  dynamicAccel_.resize(3, 0);
  smoothedAccel_.resize(3, 0);
  worldAccel_.resize(3, 0);
  axisStrengths_.resize(3, 0);
}

}  // namespace cvn
