// Batch integration of a clip's gyro rates with gravity alignment.
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>

#include "smoothing/butterworth.h"
#include "smoothing/gravity_smoothing.h"
#include "smoothing/iir_filter3d.h"
#include "smoothing/zero_phase_filter.h"
#include "stabilizer/finite_samples.h"
#include "stabilizer/gyro_process_impl.h"
#include "stabilizer/rotation_math.h"
#include "view_filters/imu_axes.h"

namespace cvn {
namespace Stabilizer {
namespace {

// A gravity vector shorter than this has no usable direction; the correction is skipped and the
// orientation stays as integrated.
constexpr double kMinGravityNorm = 1e-6;

Eigen::Vector3d Gyro(const ImuSample& s) { return {s.gyro[0], s.gyro[1], s.gyro[2]}; }
Eigen::Vector3d Accel(const ImuSample& s) { return {s.acc[0], s.acc[1], s.acc[2]}; }

// Turns a rotation vector into a quaternion: the angle is its length, the axis its direction. At
// tiny angles the division by theta is avoided and half the vector serves as the imaginary part.
Eigen::Quaterniond StepRotation(const Eigen::Vector3d& r) {
  const double theta = r.norm();
  Eigen::Quaterniond dq;
  if (theta > 1e-5) {
    dq = Eigen::Quaterniond(Eigen::AngleAxisd(theta, r / theta));
  } else {
    // Eigen keeps the coefficients in the order x, y, z, w, so the scalar part comes last. The
    // result is slightly longer than one, which the normalising below takes out.
    dq.coeffs() << r / 2, 1;
  }
  return NormalizedOrSame(dq);
}

// The gravity track's step: the trigonometric form down to 1e-7 rad, below it
// the second-order series.
Eigen::Quaterniond FineStepRotation(const Eigen::Vector3d& r) {
  const double theta = r.norm();
  Eigen::Quaterniond dq;
  if (theta > 1e-7) {
    dq = Eigen::Quaterniond(Eigen::AngleAxisd(theta, r / theta));
  } else {
    // The scalar part is cos(theta / 2) to second order, 1 - theta^2 / 8.
    dq.coeffs() << r / 2, 1 - theta * theta / 8;
  }
  return NormalizedOrSame(dq);
}

// The rotation whose columns are x, y, z with z = −g and y ⟂ the reference
// axis d: it levels an orientation whose world sees gravity along g.
Eigen::Quaterniond LevelCorrection(const Eigen::Vector3d& g, const Eigen::Vector3d& d) {
  Eigen::Vector3d z = -g;
  if (z.squaredNorm() > 0) z.normalize();
  Eigen::Vector3d y = z.cross(d);
  // With gravity along d the cross product vanishes, so d is nudged along the third axis. For z =
  // d = (1, 0, 0) that gives y = (0, -1, 0) once normalised.
  if (y.norm() < 1e-8) y = z.cross(d + Eigen::Vector3d(0, 0, 1e-5));
  y.normalize();
  // Taking x as y cross z makes the columns a right-handed orthonormal set, which the conversion
  // to a quaternion needs.
  const Eigen::Vector3d x = y.cross(z).normalized();
  Eigen::Matrix3d c;
  c << x, y, z;
  return Eigen::Quaterniond(c);
}

}  // namespace

namespace {

// What one pass over the clip leaves for the gravity alignment: the
// world-frame accelerometer (or its running sum) and the time each
// orientation was stored with, the seed first.
struct IntegratedTrack {
  std::vector<Eigen::Vector3d> world;
  // Runs parallel to world: entry k of both comes from the same released sample, and
  // ApplyCorrections finds k by this time.
  std::vector<double> times;
};

}  // namespace

using OrientationSink = std::function<void(const Eigen::Quaterniond&, double)>;

// How one pass keeps what it integrates: where the orientations go, how a
// world-frame accelerometer vector joins the track (given the track's last
// entry), and the step rotation's form.
struct RateIntegration {
  OrientationSink store;
  std::function<Eigen::Vector3d(const Eigen::Vector3d& last, const Eigen::Vector3d& a)> accumulate;
  Eigen::Quaterniond (*step)(const Eigen::Vector3d&) = StepRotation;
};

// With cumulative sums, the sum over a window is the difference of two entries, whatever the
// window's length.
Eigen::Vector3d RunningSum(const Eigen::Vector3d& last, const Eigen::Vector3d& a) { return last + a; }
Eigen::Vector3d EachVector(const Eigen::Vector3d&, const Eigen::Vector3d& a) { return a; }

// The shared integration loop; false when the jitter gate released nothing.
static bool IntegrateRates(const RateIntegration& how, const SampleList& samples, bool remapped, int32_t gyroType,
                           JitterFilter& gate, InertialStatistic* statistic, uint32_t& fedCount,
                           IntegratedTrack& track) {
  const OrientationSink& store = how.store;
  const size_t n = samples.size();
  size_t j0 = 0;
  ImuSample s0;
  bool released = false;
  // The gate may hold back leading samples. The first one it releases becomes the seed, stored as
  // the identity, and the whole track is relative to it.
  for (; j0 < n; ++j0) {
    if (gate.Process(samples[j0], s0)) {
      released = true;
      break;
    }
  }
  if (!released) return false;
  if (!remapped) RemapImuAxes(s0, gyroType);
  store(Eigen::Quaterniond::Identity(), s0.time);
  // Primes the bias estimate with up to 2000 samples from the start of the clip, so that it has
  // data before the first step is integrated. These samples do not pass the gate, and a copy is
  // remapped because the clip is const.
  if (statistic) {
    statistic->Reset();
    for (size_t i = 0; i < std::min<size_t>(n, 2000); ++i) {
      ImuSample c = samples[i];
      if (!remapped) RemapImuAxes(c, gyroType);
      statistic->Update(Gyro(c));
    }
  }
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  Eigen::Vector3d previousRate = Gyro(s0), bias = Eigen::Vector3d::Zero();
  double previousTime = s0.time;
  track.world.assign(1, Accel(s0));
  track.times.assign(1, s0.time);
  track.world.reserve(n - j0);
  track.times.reserve(n - j0);
  for (size_t j = j0 + 1; j < n; ++j) {
    // Counts samples the gate holds back as well, but not the seed or those before it.
    ++fedCount;
    ImuSample s;
    if (!gate.Process(samples[j], s)) continue;
    if (!remapped) RemapImuAxes(s, gyroType);
    if (statistic) {
      statistic->Update(Gyro(s));
      bias = statistic->GetBias();
    }
    const Eigen::Vector3d rate = Gyro(s) - bias;
    const double dt = s.time - previousTime;
    // Trapezoidal step: rates of 0.1 and 0.3 rad/s over 0.01 s turn by 0.002 rad. The sign is
    // negative and the step multiplies from the left because q maps world vectors into the sensor
    // frame.
    q = NormalizedOrSame(how.step(-(previousRate + rate) * 0.5 * dt) * q);
    // The step's orientation stands at the middle of its interval, one
    // millisecond on.
    const double stamp = (previousTime + s.time) * 0.5 + 0.001;
    // Samples at 1.000 s and 1.010 s give a stamp of 1.006 s.
    store(q, stamp);
    previousTime = s.time;
    previousRate = rate;
    // The conjugate maps sensor to world, so gravity keeps one direction there while the camera
    // turns, and averaging over time makes sense.
    const Eigen::Vector3d a = q.conjugate() * Accel(s);
    track.world.push_back(how.accumulate(track.world.back(), a));
    track.times.push_back(stamp);
  }
  return true;
}

// Applies per-record corrections to the stored orientations, matched by time
// (the store may have skipped records).
template <typename CorrectionAt>
static void ApplyCorrections(OrientationRing& orientations, const TimestampRing& stamps,
                             const std::vector<double>& times, CorrectionAt&& correctionAt) {
  // Both time lists ascend, so one cursor that only moves forward is enough. It stops at the first
  // record not earlier than t, or at the last record: with records at 0, 6 and 16 ms and stored
  // stamps 0 and 16, the second orientation takes k = 2.
  size_t k = 0;
  for (size_t i = 0; i < orientations.size(); ++i) {
    const double t = stamps.At(i);
    while (k + 1 < times.size() && times[k] < t) ++k;
    Eigen::Quaterniond c;
    if (!correctionAt(k, c)) continue;
    // The correction multiplies from the right, on the world side: it changes the world frame and
    // leaves the sensor frame alone.
    orientations.At(i) = NormalizedOrSame(orientations.At(i) * c);
  }
}

// Levels every stored orientation by one gravity direction, the mean of a
// track too short for the smoothing window.
static void LevelByMean(OrientationRing& orientations, const Eigen::Vector3d& mean) {
  if (mean.norm() < kMinGravityNorm) return;
  const Eigen::Quaterniond c = FromTwoVectors(Eigen::Vector3d(0, 0, -1), mean);
  for (size_t i = 0; i < orientations.size(); ++i) orientations.At(i) = NormalizedOrSame(orientations.At(i) * c);
}

// The direction of the running sums' centred window means of 2h + 1 entries
// (the edges held), low-passed at 0.02 Hz forward and backward; false when
// the filter cannot be designed or the track is shorter than the window.
// `filtered` says whether the low-pass ran: a track too short for the
// filter's edge extension stays as averaged.
static bool SmoothedGravity(const std::vector<Eigen::Vector3d>& sums, int64_t h, double interval,
                            GyroProcessImpl::TrackPrecision precision, Eigen::Matrix3Xd& track,
                            bool* filtered = nullptr) {
  using TrackPrecision = GyroProcessImpl::TrackPrecision;
  const int64_t m = static_cast<int64_t>(sums.size());
  // At least one full window is needed; otherwise column h, from which the edges are filled, would
  // not exist.
  if (m < 2 * h + 1) return false;
  track.resize(3, m);
  for (int64_t i = h; i <= m - h - 1; ++i) {
    // With h = 2, column 5 comes from sums[7] and sums[3]. The divisor affects only the length,
    // which the normalising removes.
    Eigen::Vector3d v = (sums[i + h] - sums[i - h]) / static_cast<double>(2 * h + 1);
    // Single precision rounds the direction here and the finished track again at the end; the
    // low-pass between them still runs in double.
    if (precision == TrackPrecision::kSingle) {
      Eigen::Vector3f f = v.cast<float>();
      if (f.squaredNorm() > 0) f.normalize();
      v = f.cast<double>();
    } else if (v.squaredNorm() > 0) {
      v.normalize();
    }
    track.col(i) = v;
  }
  // With m = 10 and h = 2, columns 0 and 1 repeat column 2, and columns 8 and 9 repeat column 7.
  for (int64_t i = 0; i < h; ++i) track.col(i) = track.col(h);
  for (int64_t i = m - h; i < m; ++i) track.col(i) = track.col(m - h - 1);
  std::vector<double> a, b;
  if (ButterworthFilterDesign(2, 1.0 / interval, 0.02, a, b, kButterworthLowPass) != 0) return false;
  // A low-pass that does not run still counts as success here. Only a caller that passes
  // `filtered` can tell the two outcomes apart.
  const bool passed = ZeroPhaseFilter(b, a, track, track) == 0;
  if (filtered) *filtered = passed;
  if (precision == TrackPrecision::kSingle) track = track.cast<float>().cast<double>();
  return true;
}

// Integrates the whole clip first, then levels the stored orientations by the smoothed gravity.
// sampleInterval_ must already be set and positive, as Process does. A result of -1 can leave
// unlevelled orientations in the store, when the gravity smoothing fails rather than the gate.
int GyroProcessImpl::IntegrateBrute(const SampleList& samples, bool align, bool remapped,
                                    TrackPrecision precision) {
  const size_t n = samples.size();
  Reset();
  jitterFilter_->Reset();
  // Positive only for three or more samples, which Process makes sure of before it calls this.
  SetFixedCacheSize(static_cast<int32_t>(n) - 2);
  orientations_.Reserve(n);
  timestamps_.Reserve(n);
  IntegratedTrack track;
  const RateIntegration how{[this](const Eigen::Quaterniond& q, double t) { StoreOrientation(q, t); }, RunningSum};
  if (!IntegrateRates(how, samples, remapped, gyroType_, *jitterFilter_, inertialStatistic_.get(), fedCount_, track)) {
    return -1;
  }
  if (!align) return 0;
  const auto& sums = track.world;
  const int64_t m = static_cast<int64_t>(sums.size());
  // Half the window in samples: a 2 s window at 0.005 s gives h = 200 and so needs 401 entries.
  const int64_t h = static_cast<int64_t>(std::floor(gravityWindow_ * 0.5 / sampleInterval_));
  if (gravityWindow_ / sampleInterval_ > static_cast<double>(n) || m < 2 * h + 1) {
    // The last running sum divided by the number of entries is the mean of the whole track.
    LevelByMean(orientations_, sums.back() / static_cast<double>(m));
    return 0;
  }
  bool valid = true;
  // One running sum shorter than 0.01 anywhere makes all orientations use the mean direction of
  // the smoothed track instead of their own columns.
  for (const auto& w : sums) valid = valid && w.norm() >= 0.01;
  Eigen::Matrix3Xd track3;
  bool filtered = false;
  if (!SmoothedGravity(sums, h, sampleInterval_, precision, track3, &filtered)) return -1;
  // An unfiltered track is no gravity estimate: the orientations stay as
  // integrated and the caller hears of it.
  if (!filtered) return -1;
  // One reference axis serves the whole clip. An axis chosen anew for each record would let the
  // corrections add turns about gravity of their own.
  const Eigen::Vector3d d = FromTwoVectors(Eigen::Vector3d(0, 0, -1), track3.col(0)) * Eigen::Vector3d(1, 0, 0);
  const Eigen::Vector3d mean = track3.rowwise().mean();
  ApplyCorrections(orientations_, timestamps_, track.times, [&](size_t k, Eigen::Quaterniond& c) {
    const Eigen::Vector3d g = valid ? Eigen::Vector3d(track3.col(static_cast<Eigen::Index>(k))) : mean;
    if (g.norm() < kMinGravityNorm) return false;
    c = LevelCorrection(g, d);
    return true;
  });
  return 0;
}

// Keeps the single world-frame vectors instead of sums, averages them in blocks, smooths the
// shorter track and interpolates it back to the records. As in IntegrateBrute, sampleInterval_
// must be set beforehand.
int GyroProcessImpl::IntegrateDecimated(const SampleList& samples, bool align, bool remapped) {
  const size_t n = samples.size();
  Reset();
  jitterFilter_->Reset();
  SetFixedCacheSize(static_cast<int32_t>(n) - 2);
  orientations_.Reserve(n);
  timestamps_.Reserve(n);
  IntegratedTrack track;
  const RateIntegration how{[this](const Eigen::Quaterniond& q, double t) { StoreOrientation(q, t); }, EachVector};
  if (!IntegrateRates(how, samples, remapped, gyroType_, *jitterFilter_, inertialStatistic_.get(), fedCount_, track)) {
    return -1;
  }
  if (!align) return 0;
  Vector3dSeries world = track.world;
  const int64_t m = static_cast<int64_t>(world.size());
  const int64_t h = static_cast<int64_t>(std::floor(gravityWindow_ * 0.5 / sampleInterval_));
  if (gravityWindow_ / sampleInterval_ > static_cast<double>(n) || m < 2 * h + 1) {
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const auto& w : world) mean += w;
    LevelByMean(orientations_, mean / static_cast<double>(m));
    return 0;
  }
  // Block length covering at least 0.0667 s: an interval of 0.005 s gives 14 samples, while 0.1 s
  // gives 1 and the track is not decimated.
  int64_t f = static_cast<int64_t>(std::ceil(0.0667 / sampleInterval_));
  if (f > 1) {
    DecimateByMean(world, static_cast<int32_t>(f));
  } else {
    f = 1;
  }
  // The half-window is converted to decimated entries but kept at 20 or more: h = 200 with f = 14
  // gives 14, raised to 20.
  const int32_t hd = static_cast<int32_t>(std::max<int64_t>(h / f, 20));
  SmoothGravity(world, hd);
  const Eigen::Vector3d d = FromTwoVectors(Eigen::Vector3d(0, 0, -1), world.front()) * Eigen::Vector3d(1, 0, 0);
  const size_t last = world.size() - 1;
  ApplyCorrections(orientations_, timestamps_, track.times, [&](size_t k, Eigen::Quaterniond& c) {
    Eigen::Vector3d g;
    if (f == 1) {
      g = world[std::min(k, last)];
    } else {
      // Record k lies at k / f on the decimated track: k = 35 with f = 14 is 2.5, the midpoint of
      // entries 2 and 3. Positions at or past the last entry hold its value.
      const double pos = static_cast<double>(k) / static_cast<double>(f);
      const size_t i = static_cast<size_t>(pos);
      g = i >= last ? world[last] : Eigen::Vector3d((1 - (pos - i)) * world[i] + (pos - i) * world[i + 1]);
    }
    if (g.norm() < kMinGravityNorm) return false;
    c = LevelCorrection(g, d);
    return true;
  });
  return 0;
}

// Filters gravity recursively while integrating, so no window has to fit the clip. It checks the
// times and sets the interval itself, since it does not go through Process.
int GyroProcessImpl::IntegrateBruteRecursive(const SampleList& clip, bool alreadyRemapped) {
  SampleList kept;
  const SampleList& samples = FiniteSamples(clip, kept, "cvn::Stabilizer::GyroProcessImpl::IntegrateBruteRecursive");
  const size_t n = samples.size();
  if (n == 0) return -1;
  for (size_t i = 1; i < n; ++i) {
    if (!(samples[i].time >= samples[i - 1].time)) return -1;
  }
  // With one or two samples the interval from an earlier call stays.
  if (n > 2) sampleInterval_ = (samples.back().time - samples.front().time) / static_cast<double>(n - 1);
  Reset();
  jitterFilter_->Reset();
  SetFixedCacheSize(static_cast<int32_t>(n) - 2);
  orientations_.Reserve(n);
  timestamps_.Reserve(n);
  // Two equal second-order sections low-pass the world-frame accelerometer.
  Eigen::VectorXd a(2), b(3);
  a << -1.99874965, 0.99875044;
  b << 0.00999395, -0.01998711, 0.00999395;
  IirFilter3d first, second;
  first.SetCoefficients(a, b);
  second.SetCoefficients(a, b);
  const RateIntegration how{[this](const Eigen::Quaterniond& q, double t) { StoreOrientation(q, t); },
                            [&](const Eigen::Vector3d&, const Eigen::Vector3d& world) {
                              // The recursive filters carry their history from call to call, so
                              // vectors must arrive in sample order, once each. The track's last
                              // entry is therefore ignored.
                              Eigen::Vector3d once, twice;
                              first.Filter(world, once);
                              second.Filter(once, twice);
                              return twice;
                            }};
  IntegratedTrack track;
  if (!IntegrateRates(how, samples, alreadyRemapped, gyroType_, *jitterFilter_, inertialStatistic_.get(), fedCount_,
                      track)) {
    return 0;
  }
  // The first entry is the seed's accelerometer as measured; the filters start with the second.
  const Eigen::Vector3d d = FromTwoVectors(Eigen::Vector3d(0, 0, -1), track.world.front()) * Eigen::Vector3d(1, 0, 0);
  ApplyCorrections(orientations_, timestamps_, track.times, [&](size_t k, Eigen::Quaterniond& c) {
    const Eigen::Vector3d& g = track.world[k];
    if (g.norm() < kMinGravityNorm) return false;
    c = LevelCorrection(g, d);
    return true;
  });
  UpdateCurrentOrientation();
  return 0;
}

// Thins the track to one entry per 0.1 s or so, smooths those with five three-point passes and
// interpolates linearly back to full length, in place.
void GyroProcessImpl::SmoothTrack(std::vector<Eigen::Vector3f>& track) const {
  const double d = sampleInterval_;
  // Written as a negation so that NaN is refused along with zero and negative intervals, before
  // the division.
  if (!(d >= 1e-10)) return;
  // Rounds to the nearest count: 0.005 s gives 20. Intervals above 0.2 s round to 0, which the
  // next line lifts to 1 to keep the divisions by b valid.
  size_t b = static_cast<size_t>(std::floor(0.1 / d + 0.5));
  if (b < 2) b = 1;
  const size_t c = track.size() / b;
  if (c < 2) return;
  std::vector<Eigen::Vector3f> coarse(c);
  for (size_t i = 0; i < c; ++i) coarse[i] = track[i * b];
  for (int pass = 0; pass < 5; ++pass) {
    // Each pass reads from a copy, so an average never mixes in neighbours already updated. The
    // two end points stay fixed.
    const std::vector<Eigen::Vector3f> e = coarse;
    for (size_t i = 1; i + 1 < c; ++i) coarse[i] = (e[i - 1] + e[i] + e[i + 1]) / 3.0f;
  }
  // Stops where coarse[k + 1] would run out. With 100 entries and b = 20, c is 5 and end is 80;
  // entry 30 is the midpoint of coarse[1] and coarse[2], and entries 80 to 99 repeat entry 79.
  const size_t end = b * (c - 1);
  for (size_t i = 0; i < end; ++i) {
    const size_t k = i / b;
    const float f = static_cast<float>(i % b) / static_cast<float>(b);
    track[i] = (1 - f) * coarse[k] + f * coarse[k + 1];
  }
  for (size_t i = end; i < track.size(); ++i) track[i] = track[end - 1];
}

// Returns one direction per released sample, or an empty vector when the clip or the smoothing
// fails. It still resets the engine and changes sampleInterval_, so earlier stored orientations do
// not survive the call.
std::vector<Eigen::Vector3d> GyroProcessImpl::ComputeGravityTrack(const SampleList& clip, bool alreadyRemapped) {
  SampleList kept;
  const SampleList& samples = FiniteSamples(clip, kept, "cvn::Stabilizer::GyroProcessImpl::ComputeGravityTrack");
  const size_t n = samples.size();
  std::vector<Eigen::Vector3d> out;
  for (size_t i = 1; i < n; ++i) {
    if (!(samples[i].time >= samples[i - 1].time)) return out;
  }
  if (n > 2) sampleInterval_ = (samples.back().time - samples.front().time) / static_cast<double>(n - 1);
  if (n < 3 || !(sampleInterval_ > 0)) return out;
  Reset();
  jitterFilter_->Reset();
  SetFixedCacheSize(static_cast<int32_t>(n) - 2);
  IntegratedTrack track;
  // The orientations go to this call's own store, which ends with it; the
  // engine's rings stay empty.
  std::deque<Eigen::Quaterniond> orientations;
  std::deque<double> times;
  uint32_t stored = 0;
  const RateIntegration how{[&](const Eigen::Quaterniond& q, double t) {
                              orientations.push_back(q);
                              times.push_back(t);
                              ++stored;
                            },
                            RunningSum, FineStepRotation};
  if (!IntegrateRates(how, samples, alreadyRemapped, gyroType_, *jitterFilter_, inertialStatistic_.get(), fedCount_,
                      track)) {
    return out;
  }
  const int64_t h = static_cast<int64_t>(std::floor(gravityWindow_ * 0.5 / sampleInterval_));
  Eigen::Matrix3Xd smoothed;
  // No `filtered` flag is passed, so a track on which the low-pass did not run is returned as
  // averaged.
  if (!SmoothedGravity(track.world, h, sampleInterval_, TrackPrecision::kDouble, smoothed)) return out;
  out.reserve(static_cast<size_t>(smoothed.cols()));
  for (Eigen::Index i = 0; i < smoothed.cols(); ++i) out.emplace_back(smoothed.col(i));
  return out;
}

}  // namespace Stabilizer
}  // namespace cvn
