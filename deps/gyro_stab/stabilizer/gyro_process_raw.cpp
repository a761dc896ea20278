// Raw inertial records: decoded, then fed or integrated like sample records.
#include "stabilizer/gyro_process_impl.h"

namespace cvn {
namespace Stabilizer {
namespace {

// Both values send ProcessRawSamples down the IntegrateRawBrute path; only kBruteIntegrate makes
// the second argument of IntegrateBrute true.
constexpr int32_t kBruteIntegrate = 10;
constexpr int32_t kNoAlignment = 12;

}  // namespace

// Takes mutex_ for the one record. std::mutex is not recursive, so a caller in this class must not
// hold the lock already; ProcessRawSamples calls this without it.
int GyroProcessImpl::FeedRawSample(const RawImuRecord& record, bool alreadyRemapped) {
  std::lock_guard<std::mutex> lock(mutex_);
  return FeedSampleLocked(ToGyroSample(record), alreadyRemapped, false);
}

int GyroProcessImpl::ProcessRawSamples(const std::vector<RawImuRecord>& records, bool backward,
                                       bool alreadyRemapped) {
  const size_t n = records.size();
  if (n == 0) return -1;
  if (algorithm_ == kBruteIntegrate || algorithm_ == kNoAlignment) {
    if (n > 2) {
      const double first = ToGyroSample(records.front()).time;
      // Mean spacing over n - 1 gaps: three records at 0, 0.01 and 0.02 s give 0.02 / 2 = 0.01 s.
      // With one or two records the earlier sampleInterval_ stays.
      sampleInterval_ = (ToGyroSample(records.back()).time - first) / static_cast<double>(n - 1);
    }
    return IntegrateRawBrute(records, alreadyRemapped);
  }
  const SampleList samples = ToGyroSamples(records);
  if (n > 2) sampleInterval_ = (samples.back().time - samples.front().time) / static_cast<double>(n - 1);
  SetFixedCacheSize(static_cast<int32_t>(n));
  for (const RawImuRecord& r : records) FeedRawSample(r, alreadyRemapped);
  // The backward pass starts from the state the forward pass left in filter_; only the jitter
  // filter is reset before the times run in reverse.
  if (backward && filter_) {
    jitterFilter_->Reset();
    for (auto it = samples.rbegin(); it != samples.rend(); ++it) FeedSampleBackward(*it, alreadyRemapped);
  }
  UpdateCurrentOrientation();
  return 0;
}

int GyroProcessImpl::IntegrateRawBrute(const std::vector<RawImuRecord>& records, bool alreadyRemapped) {
  const SampleList samples = ToGyroSamples(records);
  const size_t n = samples.size();
  for (size_t i = 1; i < n; ++i) {
    // Equal times pass; the negated comparison refuses a NaN time as well as a step back.
    if (!(samples[i].time >= samples[i - 1].time)) return -1;
  }
  if (n < 3 || !(sampleInterval_ > 0)) return -1;
  const int result = IntegrateBrute(samples, algorithm_ == kBruteIntegrate, alreadyRemapped, TrackPrecision::kDouble);
  if (result == 0) UpdateCurrentOrientation();
  return result;
}

int GyroProcessImpl::ProcessRawSegments(const std::vector<RawImuRecord>& records,
                                        const std::vector<double>& segmentTimes, int32_t level,
                                        const Eigen::Vector3d& referenceAxis, bool alreadyRemapped) {
  return ProcessSegments(ToGyroSamples(records), segmentTimes, level, referenceAxis, alreadyRemapped);
}

}  // namespace Stabilizer
}  // namespace cvn
