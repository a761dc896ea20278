// Live feeds, batch dispatch and the backward refinement of the engine.
#include <cmath>

#include "lens/aligned_acceleration_mean.h"
#include "llog/llog.h"
#include "stabilizer/finite_samples.h"
#include "stabilizer/gyro_process_impl.h"
#include "stabilizer/rotation_math.h"
#include "view_filters/imu_axes.h"

namespace cvn {
namespace Stabilizer {
namespace {

constexpr int32_t kAkfAlgorithm = 6;
constexpr int32_t kBruteIntegrate = 10;
constexpr int32_t kNoAlignment = 12;
constexpr uint32_t kMaxFirTaps = 1 << 16;

Eigen::Vector3d Gyro(const ImuSample& s) { return {s.gyro[0], s.gyro[1], s.gyro[2]}; }
Eigen::Vector3d Accel(const ImuSample& s) { return {s.acc[0], s.acc[1], s.acc[2]}; }

void SubtractBias(ImuSample& s, const Eigen::Vector3d& bias) {
  for (int k = 0; k < 3; ++k) s.gyro[k] -= bias[k];
}

}  // namespace

bool IsPlausibleSample(const ImuSample& s) {
  // The limits apply to the length of the whole vector, not to single axes, and a sample exactly
  // at a limit is refused. The finite test comes first.
  return IsFiniteSample(s) && Gyro(s).norm() < 60.6217782649107 && Accel(s).norm() < 34.64101615137754;
}

int GyroProcessImpl::FeedSample(const ImuSample& s, bool remapped) {
  if (!IsPlausibleSample(s)) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  return FeedSampleLocked(s, remapped, true);
}

// The caller must hold mutex_. Returns -1 without a filter or while the FIR stage fills, 1 when
// the gate holds the sample back, and otherwise the filter's own result; only that last case
// stores an orientation.
int GyroProcessImpl::FeedSampleLocked(const ImuSample& s, bool remapped, bool withFilterDelay) {
  if (!filter_) return -1;
  ImuSample copy = s;
  inertialStatistic_->Update(Gyro(copy));
  // The bias is estimated and removed in the sensor's own axes, so both must happen before the
  // remapping.
  SubtractBias(copy, inertialStatistic_->GetBias());
  ++fedCount_;
  if (!jitterFilter_->Process(copy, copy)) return 1;
  if (firEnabled_) {
    firFilter_->Process(copy, copy);
    // The FIR stage has to see samples before its output counts: with 32 taps, nothing is stored
    // for the first 31 fed. Samples the gate held back count too.
    if (fedCount_ < firTaps_) return -1;
  }
  if (!remapped) RemapImuAxes(copy, gyroType_);
  const int result = filter_->ProcessSample(copy);
  const double t = withFilterDelay ? copy.time + filter_->GetTimeOffset() : copy.time;
  StoreOrientation(Eigen::Quaterniond(filter_->Orientation()), t);
  latestFilterTime_ = t;
  return result;
}

// Checks the clip, sets the sample interval and dispatches on algorithm_. Equal neighbouring times
// are accepted as long as the clip as a whole spans more than zero time.
int GyroProcessImpl::Process(const SampleList& clip, bool twoPass, bool remapped) {
  if (clip.empty()) return -1;
  SampleList kept;
  const SampleList& samples = FiniteSamples(clip, kept, "cvn::Stabilizer::GyroProcessImpl::Process");
  const size_t n = samples.size();
  if (n == 0) return -1;
  // A clip whose times run backwards or stand still is refused; the current
  // orientation is brought up to date with what is stored all the same.
  const auto refuse = [this] {
    UpdateCurrentOrientation();
    return -1;
  };
  for (size_t i = 1; i < n; ++i) {
    if (!(samples[i].time >= samples[i - 1].time)) return refuse();
  }
  int result;
  if (n <= 2) {
    // A clip this short goes through the per-sample path for good; the
    // orientation filter stays the one made for the earlier number.
    algorithm_ = kAkfAlgorithm;
    result = RunPerSample(samples, false, remapped);
  } else {
    const double interval = (samples.back().time - samples.front().time) / static_cast<double>(n - 1);
    if (!(interval > 0)) return refuse();
    sampleInterval_ = interval;
    if (algorithm_ == kAkfAlgorithm) {
      result = RunPerSample(samples, twoPass, remapped);
    } else if (algorithm_ == kBruteIntegrate) {
      result = IntegrateBrute(samples, true, remapped);
    } else {
      result = IntegrateDecimated(samples, algorithm_ != kNoAlignment, remapped);
    }
  }
  UpdateCurrentOrientation();
  // An empty store is a failure whatever the chosen path returned.
  if (orientations_.empty()) return -1;
  return result;
}

int GyroProcessImpl::RunPerSample(const SampleList& samples, bool twoPass, bool remapped) {
  // Sized for the whole clip, because the backward pass refines orientations that the forward pass
  // must still have in store.
  cacheSize_ = static_cast<int32_t>(samples.size());
  orientations_.Reserve(samples.size() + 2);
  timestamps_.Reserve(samples.size() + 2);
  for (const ImuSample& s : samples) FeedSample(s, remapped);
  if (!filter_) return -1;
  if (twoPass && algorithm_ == kAkfAlgorithm) {
    // The gate's history ends at the clip's last sample; the reversed run starts without it.
    jitterFilter_->Reset();
    for (auto it = samples.rbegin(); it != samples.rend(); ++it) FeedSampleBackward(*it, remapped);
  }
  return 0;
}

// Runs the filter over a sample in reverse order and blends its orientation into the one stored by
// the forward pass. It needs a forward pass first, hence the check for an empty store.
int GyroProcessImpl::FeedSampleBackward(const ImuSample& s, bool remapped) {
  if (!IsFiniteSample(s)) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!filter_) return -1;
  if (timestamps_.empty()) return -1;
  ImuSample copy = s;
  inertialStatistic_->Update(Gyro(copy));
  SubtractBias(copy, inertialStatistic_->GetBias());
  const double tN = timestamps_.Back(), t0 = timestamps_.Front();
  // The blend weight is 0 at the newest stored time and 1 at the oldest: with stamps from 0 to 10
  // s, a sample at 2.5 s gets 0.75. Each direction thus counts most where it has run longest.
  const double w = tN > t0 ? (tN - s.time) / (tN - t0) : 0.0;
  if (jitterFilter_->Process(copy, copy)) {
    const int32_t count = static_cast<int32_t>(timestamps_.size());
    // Reaching the newest stamp starts the cursor at the end of the store and gives the sign test
    // below a reference.
    if (copy.time == tN) {
      lookupIndex_ = count - 1;
      backwardOrientation_ = orientations_.Back();
    }
    if (!remapped) RemapImuAxes(copy, gyroType_);
    filter_->ProcessSample(copy);
    Eigen::Quaterniond qb(filter_->Orientation());
    // q and -q are the same rotation; choosing the sign nearer the previous one keeps the sequence
    // continuous for the interpolation.
    if (backwardOrientation_.coeffs().dot(qb.coeffs()) < 0) qb.coeffs() = -qb.coeffs();
    backwardOrientation_ = qb;
    if (lookupIndex_ >= 0 && lookupIndex_ < count) {
      // A weight above 1 means a sample older than the oldest stamp, for which nothing is blended.
      if (w <= 1) {
        if (std::abs(timestamps_.At(lookupIndex_) - copy.time) > 1e-16) {
          // The cursor normally meets the matching stamp by stepping down once per released
          // sample; a search is needed only when the times disagree.
          lookupIndex_ = FindIndex(copy.time, 0, count);
        }
        if (lookupIndex_ >= 0) {
          Eigen::Quaterniond& stored = orientations_.At(lookupIndex_);
          stored = SlerpNoFlip(stored, w, qb);
        }
      }
      --lookupIndex_;
    }
  }
  latestFilterTime_ = copy.time;
  return 0;
}

void GyroProcessImpl::FeedWindowMiddle() {
  Eigen::Vector3d g;
  if (!CentreAlignedAccelerationMean(sampleWindow_, rotationWindow_, g)) return;
  // The middle sample keeps its own rates and time and only its accelerometer is replaced. It goes
  // on as remapped, because the window holds remapped samples.
  ImuSample middle = sampleWindow_[(sampleWindow_.size() - 1) / 2];
  for (int k = 0; k < 3; ++k) middle.acc[k] = g[k];
  FeedSample(middle, true);
}

int GyroProcessImpl::FeedSampleWindowed(const ImuSample& s, bool remapped) {
  if (!IsFiniteSample(s)) return -1;
  ImuSample copy = s;
  if (!remapped) RemapImuAxes(copy, gyroType_);
  // rotationWindow_ is one entry shorter than sampleWindow_: entry i is the turn from sample i to
  // i + 1. Removing one from the front of both keeps them paired.
  if (!sampleWindow_.empty()) {
    const ImuSample& p = sampleWindow_.back();
    const Eigen::Vector3d r = -(Gyro(p) + Gyro(copy)) * 0.5 * (copy.time - p.time);
    const double theta = r.norm();
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    if (theta > 1e-10) q = Eigen::Quaterniond(Eigen::AngleAxisd(theta, r / theta));
    rotationWindow_.push_back(q);
  }
  sampleWindow_.push_back(copy);
  if (sampleWindow_.size() > windowLength_) {
    sampleWindow_.pop_front();
    rotationWindow_.pop_front();
  }
  // Only an odd count has a middle. While the window fills, sizes 1, 3 and 5 feed samples 0, 1 and
  // 2, so the order is kept without repeats.
  if (sampleWindow_.size() % 2 == 1) FeedWindowMiddle();
  return 0;
}

int GyroProcessImpl::FlushSampleWindow() {
  // Dropping two samples moves the middle on by one: a window of samples 4 to 8 has already fed 6,
  // and the loop then feeds 7 and 8.
  while (rotationWindow_.size() > 1) {
    sampleWindow_.pop_front();
    sampleWindow_.pop_front();
    rotationWindow_.pop_front();
    rotationWindow_.pop_front();
    FeedWindowMiddle();
  }
  return 0;
}

int GyroProcessImpl::PushExternalOrientation(const std::array<double, 14>& record) {
  if (!filter_) return -1;
  // Eigen's constructor takes the scalar part first, so record[13] is w and record[10] to
  // record[12] are x, y and z.
  const Eigen::Quaterniond q(record[13], record[10], record[11], record[12]);
  Eigen::Matrix3d a, b;
  a << 0, -1, 0, 0, 0, -1, -1, 0, 0;
  b = Eigen::Vector3d(1, 1, -1).asDiagonal();
  // a and b both have determinant -1, so together they leave a proper rotation, which a quaternion
  // can represent.
  const Eigen::Matrix3d c = a * q.toRotationMatrix().transpose() * b;
  StoreOrientation(Eigen::Quaterniond(c), record[9]);
  return 0;
}

// Leaves the samples remapped, so they must be fed on with remapped set to true.
void GyroProcessImpl::SmoothAccelerometer(SampleList& samples, bool remapped) const {
  if (!remapped) {
    for (ImuSample& s : samples) RemapImuAxes(s, gyroType_);
  }
  AlignAccelerationMeans(samples, static_cast<int>((windowLength_ - 1) / 2));
}

int GyroProcessImpl::KeepIncreasingTimes(const SampleList& in, SampleList& out) {
  if (in.empty()) return 0;
  out.push_back(in.front());
  for (size_t i = 1; i < in.size(); ++i) {
    // Compares with the last sample kept, not the previous input: times 1, 3, 2, 3, 4 leave 1, 3,
    // 4.
    if (in[i].time > out.back().time) out.push_back(in[i]);
  }
  return 0;
}

int GyroProcessImpl::ConfigureFirFilter(double sampleRate, double cutoff, uint32_t taps) {
  // A rate or cut-off that is not a positive number, a cut-off at or above
  // Nyquist, or no taps (or more than a second of 64 kHz samples) designs no
  // low-pass: the design there is stays.
  if (!(sampleRate > 0 && std::isfinite(sampleRate) && cutoff > 0 && cutoff < sampleRate / 2) || taps < 1 ||
      taps > kMaxFirTaps) {
    LLOG(WARNING) << "cvn::Stabilizer::GyroProcessImpl::ConfigureFirFilter: no low-pass of " << taps
                  << " taps at " << cutoff << " Hz for " << sampleRate << " Hz, the FIR pre-filter is unchanged";
    return -1;
  }
  if (!firFilter_) firFilter_ = std::make_shared<GyroFilterFIR>();
  std::vector<double> coefficients;
  LowPassFirTaps(coefficients, cutoff, sampleRate, static_cast<int>(taps));
  firFilter_->Configure(std::move(coefficients));
  firTaps_ = taps;
  firEnabled_ = true;
  return 0;
}

}  // namespace Stabilizer
}  // namespace cvn
