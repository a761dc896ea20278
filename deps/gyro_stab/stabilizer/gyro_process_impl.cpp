/*
 * Keeps two parallel rings, orientations and their times, and answers time queries by blending the
 * two entries around the asked time. Storing thins by call count, then by an optional table of
 * wanted times, and drops the oldest entry past the cache size. Look-ups need ascending times and
 * hold the end value outside the stored span. They lock a mutex that is not recursive, so the
 * matrix getters, which go through GetOrientation, must not lock it themselves.
 */
#include "stabilizer/gyro_process_impl.h"

#include <algorithm>
#include <cmath>

#include "llog/llog.h"
#include "stabilizer/rotation_math.h"

namespace cvn {
namespace Stabilizer {
namespace {

constexpr int32_t kForgeGyro = 3;

}  // namespace

GyroProcessImpl::GyroProcessImpl(int32_t gyroType, int32_t algorithm, int32_t filterMode)
    : gyroType_(gyroType), filterMode_(filterMode), algorithm_(algorithm) {
  filter_ = CreateGyroFilter(algorithm_, filterMode_);
  ConfigureFirFilter(300.0, 20.0, 13);
  firEnabled_ = false;
  jitterFilter_ = std::make_shared<JitterFilter>();
  inertialStatistic_ = std::make_shared<InertialStatistic>(501, 50);
  windowLength_ = 601;
  Reset();
}

void GyroProcessImpl::Reset() {
  if (filter_) filter_->Reset();
  orientations_.clear();
  timestamps_.clear();
  sampleWindow_.clear();
  rotationWindow_.clear();
  storeCalls_ = 0;
  processFlag_ = 1;
  lookupIndex_ = 0;
  // Also switches the FIR off, so a caller that wants it must call EnableFirFilter again after a
  // reset.
  firEnabled_ = false;
  fedCount_ = 0;
  wantedCursor_ = 0;
  if (inertialStatistic_) inertialStatistic_->Reset();
}

void GyroProcessImpl::ResetFilters() {
  if (filter_) filter_->Reset();
  jitterFilter_->Reset();
}

void GyroProcessImpl::SetAlgorithm(int32_t algorithm) {
  algorithm_ = algorithm;
  filter_ = CreateGyroFilter(algorithm_, filterMode_);
}

void GyroProcessImpl::ScaleFilterNoise(double value) {
  if (filter_) filter_->SetGyroNoise(value);
}

// Checks t against the wanted times beside a cursor that only moves forward, so times must ascend.
// Cursor 0 means not yet past the first wanted time, 1 to n − 1 between two, n past the last, n +
// 1 closed until rewound, as Reset does. With wanted times 1 and 2 and tolerance 0.1, 1.95 moves
// the cursor to 1 and is admitted, 2.05 moves it to 2 and is admitted, 2.5 closes the table.
bool GyroProcessImpl::Admit(double t) {
  if (wantedTimes_.empty()) return true;
  const auto& w = wantedTimes_;
  const int32_t n = static_cast<int32_t>(w.size());
  const double d = wantedTolerance_;
  int32_t& c = wantedCursor_;
  if (c == 0) {
    if (t < w[0]) return w[0] - t < d;
    int32_t i = 1;
    while (i < n && !(w[i] > t)) ++i;
    if (i >= n) {
      c = n;
      return false;
    }
    c = i;
    return w[i] - t < d || t - w[i - 1] < d;
  }
  if (c > 0 && c < n) {
    if (t < w[c]) return w[c] - t < d || t - w[c - 1] < d;
    const int32_t old = c++;
    return t - w[old] < d;
  }
  if (c == n) {
    if (t - w[n - 1] < d) return true;
    c = n + 1;
  }
  return false;
}

void GyroProcessImpl::Append(Eigen::Quaterniond q, double t) {
  // q and −q are the same rotation; flipping on a negative dot product keeps the components from
  // jumping in sign between neighbouring entries.
  if (!orientations_.empty() && orientations_.Back().coeffs().dot(q.coeffs()) < 0) q.coeffs() = -q.coeffs();
  orientations_.PushBack(q);
  timestamps_.PushBack(t);
}

int GyroProcessImpl::StoreOrientation(const Eigen::Quaterniond& q, double t) {
  // The last guard of the look-ups: nothing that is not finite is stored.
  if (!q.coeffs().allFinite() || !std::isfinite(t)) return -1;
  // The step counts calls, not stored entries: a step of 3 considers calls 0, 3 and 6, even if
  // Admit then refuses one. A step of 0 stores nothing.
  if (storeStep_ != 0 && storeCalls_ % storeStep_ == 0) {
    if (Admit(t)) Append(q, t);
    if (orientations_.size() > static_cast<size_t>(std::max(cacheSize_, 0))) {
      orientations_.PopFront();
      timestamps_.PopFront();
    }
  }
  ++storeCalls_;
  return 0;
}

// Advances the same storeCalls_ as StoreOrientation, so mixing the two shifts which later calls
// get stored.
void GyroProcessImpl::StoreOrientationToArrays(
    Eigen::Quaterniond q, double t,
    std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>>& quaternions,
    std::vector<double>& times) {
  if (storeStep_ != 0 && storeCalls_ % storeStep_ == 0) {
    if (!quaternions.empty() && quaternions.back().coeffs().dot(q.coeffs()) < 0) q.coeffs() = -q.coeffs();
    quaternions.push_back(q);
    times.push_back(t);
  }
  ++storeCalls_;
}

void GyroProcessImpl::ClearOrientations() {
  orientations_.clear_keep_head();
  timestamps_.clear_keep_head();
  lookupIndex_ = 0;
}

void GyroProcessImpl::SetFixedCacheSize(int32_t n) {
  cacheSize_ = n;
  // StoreOrientation pushes before it pops, so n + 1 entries exist for a moment; the second spare
  // slot keeps that push from filling the ring and doubling it.
  const size_t room = n > 0 ? static_cast<size_t>(n) + 2 : 2;
  orientations_.Reserve(room);
  timestamps_.Reserve(room);
}

// Bisects ascending times for the last index from a to n − 1 at or before x; if even the first is
// later, the result is a, not −1. For times 0, 1, 2, 3 and x = 1.5 the bounds go 0–3, 1–3, 1–2 and
// the answer is 1.
int32_t GyroProcessImpl::FindIndex(double x, int32_t a, int32_t n) const {
  if (a < 0 || a >= n - 1) return a == n - 1 ? a : -1;
  int32_t lo = a, hi = n - 1;
  while (lo + 1 < hi) {
    const int32_t mid = static_cast<int32_t>((lo + hi) * 0.5);
    if (x >= timestamps_.At(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return x >= timestamps_.At(lo + 1) ? lo + 1 : lo;
}

int32_t GyroProcessImpl::FindIndexForward(double x, int32_t a, int32_t n) const {
  n = std::min(n, static_cast<int32_t>(timestamps_.size()));
  int32_t i = std::max(a, 0);
  while (i + 4 <= n && x >= timestamps_.At(i) && x >= timestamps_.At(i + 1) &&
         x >= timestamps_.At(i + 2) && x >= timestamps_.At(i + 3)) {
    i += 4;
  }
  while (i < n && x >= timestamps_.At(i)) ++i;
  return i - 1;
}

Eigen::Quaterniond GyroProcessImpl::Interpolate(int32_t b, double t) const {
  const double t0 = timestamps_.At(b), delta = timestamps_.At(b + 1) - t0;
  // Equal times would divide by zero; the tiny divisor gives zero or a huge quotient instead,
  // which the clamps bring into range. The negated test below also turns NaN into 0.
  const double divisor = delta <= 0 ? delta + 2.2250738585072014e-308 : delta;
  double u = (t - t0) / divisor;
  if (!(u >= 0)) u = 0;
  if (u > 1.000001) u = 1;
  return NormalizedOrSame(SlerpShortest(orientations_.At(b), orientations_.At(b + 1), u));
}

int GyroProcessImpl::LookUp(double t, Eigen::Quaterniond& out) {
  const int32_t n = static_cast<int32_t>(timestamps_.size());
  const int32_t m = static_cast<int32_t>(orientations_.size());
  // A loaded state record may carry fewer orientations than times.
  if (n < 2 || m == 0) {
    out = n >= 1 && m >= 1 ? orientations_.Front() : Eigen::Quaterniond::Identity();
    return 2;
  }
  const int32_t b = FindIndex(t, 0, n);
  // Interpolate reads b + 1 in both rings, so the shorter one sets the limit; from there on the
  // newest orientation is held, not extrapolated.
  if (b >= std::min(n, m) - 1) {
    out = orientations_.Back();
    lookupIndex_ = 0;
    return 3;
  }
  out = Interpolate(b, t);
  lookupIndex_ = b;
  return 0;
}

int GyroProcessImpl::GetOrientation(double t, Eigen::Quaterniond& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  return LookUp(t, out);
}

int GyroProcessImpl::GetOrientations(const std::vector<double>& times, std::vector<Eigen::Quaterniond>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  out.clear();
  const int32_t n = static_cast<int32_t>(timestamps_.size());
  const int32_t m = static_cast<int32_t>(orientations_.size());
  if (n == 0 || m == 0) return -1;
  if (!std::all_of(times.begin(), times.end(), [](double x) { return std::isfinite(x); })) return -1;
  out.reserve(times.size());
  if (n < 2) {
    out.assign(times.size(), orientations_.Front());
    return 0;
  }
  int32_t b = -1;
  double previous = 0;
  for (size_t i = 0; i < times.size(); ++i) {
    const double x = times[i];
    // Ascending times walk on from the previous index; a step back in time costs a new bisection.
    if (i == 0 || x < previous || b < 0) {
      b = FindIndex(x, 0, n);
    } else {
      while (b + 1 < n && x >= timestamps_.At(b + 1)) ++b;
    }
    previous = x;
    if (b >= std::min(n, m) - 1) {
      out.push_back(orientations_.Back());
      lookupIndex_ = 0;
    } else {
      out.push_back(Interpolate(b, x));
      lookupIndex_ = b;
    }
  }
  return 0;
}

int GyroProcessImpl::GetOrientationMatrix(Eigen::Matrix3d& out, double t) {
  Eigen::Quaterniond q;
  const int code = GetOrientation(t, q);
  out = q.toRotationMatrix();
  if (gyroType_ == kForgeGyro) RotateMatrixAboutZ(-30.0, out);
  return code;
}

int GyroProcessImpl::GetOrientationMatrixPlain(double t, Eigen::Matrix3d& out) {
  Eigen::Quaterniond q;
  const int code = GetOrientation(t, q);
  out = q.toRotationMatrix();
  return code;
}

int GyroProcessImpl::GetPredictedOrientation(Eigen::Matrix3d& out, double dt) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!filter_) return -1;
  Eigen::Matrix3d m;
  const int code = filter_->ExtrapolateOrientation(dt, m);
  // A span that is not finite, or so long that the turn it makes overflows,
  // carries the orientation nowhere.
  if (!std::isfinite(dt) || !m.allFinite()) {
    LLOG(WARNING) << "cvn::Stabilizer::GyroProcessImpl::GetPredictedOrientation: no orientation " << dt
                  << " s ahead, the rotation over that span is not finite";
    return -1;
  }
  // out is written only here, so after a −1 the caller's matrix is unchanged.
  out = m;
  if (gyroType_ == kForgeGyro) RotateMatrixAboutZ(-30.0, out);
  return code;
}

double GyroProcessImpl::GetFirstTimestamp() const { return timestamps_.empty() ? 0.0 : timestamps_.Front(); }
double GyroProcessImpl::GetLastTimestamp() const { return timestamps_.empty() ? 0.0 : timestamps_.Back(); }

void GyroProcessImpl::UpdateCurrentOrientation() {
  // The ring's own average, not the generic one over iterable containers.
  const Deque<Eigen::Quaterniond>& ring = orientations_;
  if (!ring.empty()) currentOrientation_ = AverageOrientation(ring);
}

}  // namespace Stabilizer
}  // namespace cvn
