/*
 * Forwards the public calls to one GyroProcessImpl, which holds the filters, the settings and the
 * orientation store, so callers compile against a forward declaration alone. Some calls translate
 * on the way: a radius becomes a window length, a skip count a store step, and several fill in a
 * fixed axis or remap flag. Samples go in through the feed and process calls, and orientations
 * come out through the look-ups by time. TrimBeforeGap and the free functions at the end use no
 * engine and work on their arguments alone.
 */
#include "stabilizer/gyro_stabilizer.h"

#include <cstdio>

#include "stabilizer/gyro_process_impl.h"
#include "stabilizer/rotation_math.h"
#include "view_filters/gravity_level.h"

namespace cvn {
namespace Stabilizer {

// The engine is created here, where its type is complete. It is held by shared_ptr, so a copy of a
// stabiliser works on the same engine and sees the same stored orientations.
GyroStabilizer::GyroStabilizer(int32_t gyroType, int32_t algorithm, int32_t filterMode)
    : impl_(std::make_shared<GyroProcessImpl>(gyroType, algorithm, filterMode)) {}

GyroStabilizer::~GyroStabilizer() = default;

int GyroStabilizer::ConfigureFirFilter(double sampleRate, double cutoff, uint32_t taps) {
  return impl_->ConfigureFirFilter(sampleRate, cutoff, taps);
}
void GyroStabilizer::EnableFirFilter(bool on) { impl_->EnableFirFilter(on); }
// A radius counts the samples on either side of the centre, so the length is odd: r = 3 gives 7
// and r = 0 gives 1. The result is cast to unsigned, so r must not be negative.
void GyroStabilizer::SetAccelWindowRadius(int32_t r) { impl_->SetWindowLength(static_cast<uint32_t>(2 * r + 1)); }

// Replaces the contents of out, whereas SerializeToWriter appends the record to what out already
// holds.
bool GyroStabilizer::SerializeToBuffer(ByteVector& out) const { return impl_->SerializeToBuffer(out); }
// A buffer too short for the leading magic value raises the reader's error out of this call; a
// wrong magic or a later failure returns false.
bool GyroStabilizer::LoadFromBuffer(const ByteVector& bytes) { return impl_->LoadFromBuffer(bytes); }
bool GyroStabilizer::SerializeToWriter(ByteVector& out) const { return impl_->SerializeToWriter(out); }
// The reader moves past the record only on success; after a refusal it stands where it was, so the
// caller can try another format from the same place.
bool GyroStabilizer::LoadFromReader(BinaryReader& reader) { return impl_->LoadFromReader(reader); }
bool GyroStabilizer::SerializeToFile(const std::string& path) const { return impl_->SerializeToFile(path); }
bool GyroStabilizer::LoadFromFile(const std::string& path) { return impl_->LoadFromFile(path); }

double GyroStabilizer::GetFirstTimestamp() const { return impl_->GetFirstTimestamp(); }
double GyroStabilizer::GetLastTimestamp() const { return impl_->GetLastTimestamp(); }
uint32_t GyroStabilizer::GetStoreCallCount() const { return impl_->GetStoreCallCount(); }
int32_t GyroStabilizer::GetOrientationCount() const { return impl_->GetOrientationCount(); }
// The engine counts steps, not skips: k = 0 gives step 1 and k = 2 gives step 3. GetSkipCount
// subtracts the 1 again.
void GyroStabilizer::SetSkipCount(int32_t k) { impl_->SetStoreStep(static_cast<uint32_t>(k + 1)); }
int32_t GyroStabilizer::GetSkipCount() const { return static_cast<int32_t>(impl_->GetStoreStep()) - 1; }

void GyroStabilizer::SmoothAccelerometer(std::vector<ImuSample>& samples) const {
  impl_->SmoothAccelerometer(samples, false);
}
int GyroStabilizer::KeepIncreasingTimes(const std::vector<ImuSample>& in, std::vector<ImuSample>& out) const {
  return GyroProcessImpl::KeepIncreasingTimes(in, out);
}
// Samples are expected in sensor axes, since the final false makes the engine remap them. The
// fixed -x axis is the levelling reference and matters only when level is not 0.
int GyroStabilizer::ProcessSegments(const std::vector<ImuSample>& samples, const std::vector<double>& segmentTimes,
                                    int32_t level) {
  // -1 from an engine without an orientation filter, which stores nothing.
  return impl_->ProcessSegments(samples, segmentTimes, level, Eigen::Vector3d(-1, 0, 0), false);
}
int GyroStabilizer::Process(const std::vector<ImuSample>& samples, bool twoPass, bool remapped) {
  return impl_->Process(samples, twoPass, remapped);
}
int GyroStabilizer::FeedSample(const ImuSample& sample) { return impl_->FeedSample(sample, false); }
// Returns -1 for an empty list. The engine locks for each record fed forward, not for the whole
// list.
int GyroStabilizer::ProcessRawSamples(const std::vector<RawImuRecord>& records, bool backward, bool alreadyRemapped) {
  return impl_->ProcessRawSamples(records, backward, alreadyRemapped);
}
int GyroStabilizer::FeedRawSample(const RawImuRecord& record) { return impl_->FeedRawSample(record, false); }
int GyroStabilizer::ProcessRawSegments(const std::vector<RawImuRecord>& records,
                                       const std::vector<double>& segmentTimes, int32_t level) {
  return impl_->ProcessRawSegments(records, segmentTimes, level, Eigen::Vector3d(-1, 0, 0), false);
}
std::vector<Eigen::Vector3d> GyroStabilizer::ComputeGravityTrack(const std::vector<ImuSample>& samples,
                                                                 bool alreadyRemapped) {
  return impl_->ComputeGravityTrack(samples, alreadyRemapped);
}
int GyroStabilizer::FeedSampleWindowed(const ImuSample& sample, bool remapped) {
  return impl_->FeedSampleWindowed(sample, remapped);
}
int GyroStabilizer::FlushSampleWindow() { return impl_->FlushSampleWindow(); }
int GyroStabilizer::FeedSampleBackward(const ImuSample& sample) { return impl_->FeedSampleBackward(sample, false); }
int GyroStabilizer::PushExternalOrientation(const std::array<double, 14>& record) {
  return impl_->PushExternalOrientation(record);
}
int GyroStabilizer::SetProcessFlag(bool on) {
  impl_->SetProcessFlag(on);
  return 0;
}
void GyroStabilizer::ResetLookupIndex() { impl_->ResetLookupIndex(); }
void GyroStabilizer::ClearOrientations() { impl_->ClearOrientations(); }
void GyroStabilizer::SetFixedCacheSize(int32_t n) { impl_->SetFixedCacheSize(n); }
int32_t GyroStabilizer::GetFixedCacheSize() const { return impl_->GetFixedCacheSize(); }

int GyroStabilizer::GetOrientationMatrix(Eigen::Matrix3d& out, double t) { return impl_->GetOrientationMatrix(out, t); }
// The engine takes the time first and the output second, the reverse of this signature.
int GyroStabilizer::GetOrientation(Eigen::Quaterniond& out, double t) { return impl_->GetOrientation(t, out); }
int GyroStabilizer::GetOrientations(const std::vector<double>& times, std::vector<Eigen::Quaterniond>& out) {
  return impl_->GetOrientations(times, out);
}
// Delivers the same value twice, in out and as the result.
Eigen::Quaterniond GyroStabilizer::GetCurrentOrientation(Eigen::Quaterniond& out) const {
  out = impl_->GetCurrentOrientation();
  return out;
}
void GyroStabilizer::UpdateCurrentOrientation() { impl_->UpdateCurrentOrientation(); }
double GyroStabilizer::GetLatestFilterTime() const { return impl_->GetLatestFilterTime(); }
int GyroStabilizer::GetPredictedOrientation(Eigen::Matrix3d& out, double dt) {
  return impl_->GetPredictedOrientation(out, dt);
}
void GyroStabilizer::ScaleFilterNoise(double value) { impl_->ScaleFilterNoise(value); }
void GyroStabilizer::Reset() { impl_->Reset(); }

int32_t GyroStabilizer::GetGyroType() const { return impl_->GetGyroType(); }
void GyroStabilizer::SetFilterMode(int32_t mode) { impl_->SetFilterMode(mode); }
int32_t GyroStabilizer::GetFilterMode() const { return impl_->GetFilterMode(); }
void GyroStabilizer::SetAlgorithm(int32_t algorithm) { impl_->SetAlgorithm(algorithm); }
int32_t GyroStabilizer::GetAlgorithm() const { return impl_->GetAlgorithm(); }
const Deque<Eigen::Quaterniond>& GyroStabilizer::GetOrientationRing() const { return impl_->GetOrientationRing(); }
// Hands out the engine's own ring, not a copy, so changes made through the reference show in later
// look-ups.
Deque<Eigen::Quaterniond>& GyroStabilizer::GetOrientationRing() { return impl_->GetOrientationRing(); }
const Deque<double>& GyroStabilizer::GetTimestampRing() const { return impl_->GetTimestampRing(); }
void GyroStabilizer::SetWantedTimes(const std::vector<double>& times) { impl_->SetWantedTimes(times); }
void GyroStabilizer::SetWantedTimeTolerance(double frameInterval) { impl_->SetWantedTimeTolerance(frameInterval); }

int GyroStabilizer::FeedMotionSample(const ImuSample& sample, bool alreadyRemapped) {
  return impl_->FeedMotionSample(sample, alreadyRemapped);
}
void GyroStabilizer::ResetMotionAnalysis() { impl_->ResetMotionAnalysis(); }
int GyroStabilizer::DetectWalking(double& activity, double& frequency, double& amplitude) {
  return impl_->DetectWalking(activity, frequency, amplitude);
}
int GyroStabilizer::GetRollAngles(const std::vector<double>& times, std::vector<double>& out) {
  return impl_->GetRollAngles(times, out);
}

// Expects samples in time order. With times 0, 1, 8, 9 and t = 8.5 the search stops at 9, steps
// back to the gap of 7 s between 1 and 8, and drops 0 and 1. A gap that t itself falls into counts
// too: t = 5 gives the same result.
int GyroStabilizer::TrimBeforeGap(std::vector<ImuSample>& samples, double t) {
  if (samples.empty() || t < samples.front().time || t > samples.back().time) return -1;
  // Ends on the first record at or after t. The range check above ensures there is one, so
  // samples[i] is valid below; when t is the first time, i is 0 and nothing is dropped.
  size_t i = 0;
  while (i < samples.size() && samples[i].time < t) ++i;
  // Walks back from t, so the gap nearest to it decides and older gaps go with the erased records.
  for (size_t j = 0; j < i; ++j) {
    if (samples[i - j].time - samples[i - j - 1].time >= 5.0) {
      samples.erase(samples.begin(), samples.begin() + static_cast<long>(i - j));
      return 1;
    }
  }
  return 0;
}

// Applies the same heading step as ProcessSegments with a level other than 0: the look-at rotation
// is computed from q0 and multiplied on its right.
Eigen::Quaterniond ComputeLevelOrientation(const std::vector<ImuSample>& samples, int32_t gyroType) {
  const Eigen::Quaterniond q0 = GravityLevelRotation(samples, gyroType, false);
  return q0 * LookAtOrientation(q0, Eigen::Vector3d(-1, 0, 0));
}

// The norm has a floor of 1e-8, which keeps the result finite for a zero vector when b is not
// zero. A norm of 2 with a = 10 and b = 5 gives 1.
double ScaledInverseNorm(const Eigen::Vector3d& v, double a, double b) {
  const double n = v.norm();
  return n > 1e-8 ? a / (n * b) : a * 1e8 / b;
}

std::string GetLibraryVersion() {
  char text[32];
  std::snprintf(text, sizeof text, "V%d.%d.%d", 2, 0, 2);
  return text;
}

}  // namespace Stabilizer
}  // namespace cvn
