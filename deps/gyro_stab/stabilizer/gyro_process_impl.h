// The gyro processing engine: turns inertial samples into a time-indexed
// store of orientation quaternions (world to sensor) and answers look-ups.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <complex>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lens/binary_stream.h"
#include "lens/fir_filters.h"
#include "smoothing/deque.h"
#include "smoothing/inertial_statistic.h"
#include "smoothing/jitter_filter.h"
#include "stabilizer/gyro_filter_base.h"
#include "stabilizer/raw_imu_record.h"
#include "view_filters/imu_sample.h"

namespace cvn {
namespace Stabilizer {

// The engine's store rings: the library's ring queue under the engine's
// own operation names. Front, Back and PopFront throw on an empty ring; a
// push that fills the ring doubles it, so a ring is never full after one.
template <typename T>
class RingBuffer : public Deque<T> {
 public:
  using Deque<T>::Deque;
  T& Front() { return this->front(); }
  const T& Front() const { return this->front(); }
  T& Back() { return this->back(); }
  const T& Back() const { return this->back(); }
  // No check: i < size().
  T& At(size_t i) { return this->at(i); }
  const T& At(size_t i) const { return this->at(i); }
  void PushBack(T v) { this->push_back(std::move(v)); }
  void PopFront() { this->pop_front(); }
  void Reserve(size_t n) { this->reserve(n); }
  void Resize(size_t n, const T& v = T()) { this->resize(n, v); }
};

using SampleList = std::vector<ImuSample>;
using OrientationRing = RingBuffer<Eigen::Quaterniond>;
using TimestampRing = RingBuffer<double>;

class GyroProcessImpl {
 public:
  EIGEN_MAKE_ALIGNED_OPERATOR_NEW
  // The smoothed gravity track of the brute integration: single precision for
  // sample records, double for raw records.
  enum class TrackPrecision { kSingle, kDouble };
  GyroProcessImpl(int32_t gyroType, int32_t algorithm, int32_t filterMode);
  virtual ~GyroProcessImpl() = default;
  GyroProcessImpl(const GyroProcessImpl&) = delete;
  GyroProcessImpl& operator=(const GyroProcessImpl&) = delete;

  // Store and look-ups.
  void Reset();
  int StoreOrientation(const Eigen::Quaterniond& q, double t);
  // The store's step counting into two arrays of the caller's: no admission
  // table, no size limit.
  void StoreOrientationToArrays(Eigen::Quaterniond q, double t,
                                std::vector<Eigen::Quaterniond, Eigen::aligned_allocator<Eigen::Quaterniond>>& quaternions,
                                std::vector<double>& times);
  void ClearOrientations();
  void SetFixedCacheSize(int32_t n);
  int32_t GetFixedCacheSize() const { return cacheSize_; }
  int32_t FindIndex(double x, int32_t first, int32_t count) const;
  // A forward scan over ascending times from max(first, 0): the index of the
  // last time at or before x, or the start less one when the first is after x.
  // The look-ups use FindIndex.
  int32_t FindIndexForward(double x, int32_t first, int32_t count) const;
  // 0 interpolated, 2 fewer than two stored, 3 at or after the newest time.
  int GetOrientation(double t, Eigen::Quaterniond& out);
  // 0, or −1 with out empty when nothing is stored or a time is not finite.
  int GetOrientations(const std::vector<double>& times, std::vector<Eigen::Quaterniond>& out);
  int GetOrientationMatrix(Eigen::Matrix3d& out, double t);
  // As GetOrientationMatrix, without the turn of the Forge gyro.
  int GetOrientationMatrixPlain(double t, Eigen::Matrix3d& out);
  int GetPredictedOrientation(Eigen::Matrix3d& out, double dt);
  double GetFirstTimestamp() const;
  double GetLastTimestamp() const;
  void UpdateCurrentOrientation();
  Eigen::Quaterniond GetCurrentOrientation() const { return currentOrientation_; }

  // Feeds and batch dispatch. A record holding a value that is not a finite
  // number is never integrated: the feeds refuse it with −1, the batch paths
  // leave it out and log how many they left out.
  int FeedSample(const ImuSample& s, bool remapped);
  // The code of the integration path; −1 for an empty array, times that go
  // back or nothing stored.
  int Process(const SampleList& samples, bool twoPass, bool remapped);
  int FeedSampleBackward(const ImuSample& s, bool remapped);
  int FeedSampleWindowed(const ImuSample& s, bool remapped);
  int FlushSampleWindow();
  // Ten sample values (element 9 the time), then x, y, z, w.
  int PushExternalOrientation(const std::array<double, 14>& record);
  void SmoothAccelerometer(SampleList& samples, bool remapped) const;
  static int KeepIncreasingTimes(const SampleList& in, SampleList& out);
  int ConfigureFirFilter(double sampleRate, double cutoff, uint32_t taps);
  void EnableFirFilter(bool on) { firEnabled_ = on; }

  // Segmented integration: one orientation per marker, keyed by its number.
  int ProcessSegments(const SampleList& samples, const std::vector<double>& segmentTimes, int32_t level,
                      const Eigen::Vector3d& referenceAxis, bool remapped);

  // Raw records, decoded with the sensors' full scales (±8 g, ±2000 °/s).
  int FeedRawSample(const RawImuRecord& record, bool alreadyRemapped);
  // 0, or −1 for an empty vector or a failed brute integration.
  int ProcessRawSamples(const std::vector<RawImuRecord>& records, bool backward, bool alreadyRemapped);
  int ProcessRawSegments(const std::vector<RawImuRecord>& records, const std::vector<double>& segmentTimes,
                         int32_t level, const Eigen::Vector3d& referenceAxis, bool alreadyRemapped);
  // Integrates whole raw records without the orientation filter, levelled by
  // gravity for algorithm 10; −1 for fewer than three records, times that go
  // back or a failed low-pass design. The sample spacing is taken as set.
  int IntegrateRawBrute(const std::vector<RawImuRecord>& records, bool alreadyRemapped);
  // The smoothed gravity direction in the integrated frame, one per
  // integrated sample; empty when the track is too short to filter. The
  // store is left empty.
  std::vector<Eigen::Vector3d> ComputeGravityTrack(const SampleList& samples, bool alreadyRemapped);
  // Brute integration levelled by the world-frame accelerometer through a
  // fixed recursive low-pass; −1 for an empty array or times that go back.
  int IntegrateBruteRecursive(const SampleList& samples, bool alreadyRemapped);
  // Smooths a per-sample track at about ten values a second (at the last
  // batch's sample spacing) and resamples it back, in place.
  void SmoothTrack(std::vector<Eigen::Vector3f>& track) const;

  // Live motion analysis.
  int FeedMotionSample(const ImuSample& s, bool alreadyRemapped);
  // Window lengths from the stored sample spacing (kept when nothing is
  // stored).
  void ResetMotionAnalysis();
  // −1 not enough data, 0 not moving, 1 walking (once seen, for good).
  int DetectWalking(double& activity, double& frequency, double& amplitude);
  bool ComputeDominantFrequency(double& frequency, double& amplitude) const;
  // Roll about x of each orientation, unwrapped, minus their trimmed mean.
  int GetRollAngles(const std::vector<double>& times, std::vector<double>& out);
  uint32_t GetActivityWindowLength() const { return activityWindowLength_; }
  uint32_t GetAccelWindowLength() const { return accelWindowLength_; }

  // State record.
  bool SerializeToWriter(ByteVector& out) const;
  bool SerializeToBuffer(ByteVector& out) const;
  bool LoadFromReader(BinaryReader& reader);
  bool LoadFromBuffer(const ByteVector& bytes);
  bool SerializeToFile(const std::string& path) const;
  bool LoadFromFile(const std::string& path);

  // Settings.
  void SetProcessFlag(bool on) { processFlag_ = on ? 1 : 0; }
  void ResetLookupIndex() { lookupIndex_ = 0; }
  void SetWindowLength(uint32_t length) { windowLength_ = length; }
  uint32_t GetWindowLength() const { return windowLength_; }
  void SetStoreStep(uint32_t step) { storeStep_ = step; }
  uint32_t GetStoreStep() const { return storeStep_; }
  uint32_t GetStoreCallCount() const { return storeCalls_; }
  int32_t GetOrientationCount() const { return static_cast<int32_t>(orientations_.size()); }
  void SetWantedTimes(const std::vector<double>& times) {
    if (&times != &wantedTimes_) wantedTimes_ = times;
  }
  void SetWantedTimeTolerance(double interval) { wantedTolerance_ = std::abs(interval) * 0.5 + 0.001; }
  double GetWantedTimeTolerance() const { return wantedTolerance_; }
  int32_t GetGyroType() const { return gyroType_; }
  void SetFilterMode(int32_t mode) { filterMode_ = mode; }
  int32_t GetFilterMode() const { return filterMode_; }
  void SetAlgorithm(int32_t algorithm);
  int32_t GetAlgorithm() const { return algorithm_; }
  double GetLatestFilterTime() const { return latestFilterTime_; }
  double GetSampleInterval() const { return sampleInterval_; }
  void ScaleFilterNoise(double value);
  const OrientationRing& GetOrientationRing() const { return orientations_; }
  OrientationRing& GetOrientationRing() { return orientations_; }
  const TimestampRing& GetTimestampRing() const { return timestamps_; }
  const std::shared_ptr<IGyroFilterBase>& Filter() const { return filter_; }
  void ResetFilters();

 private:
  // The state record after its magic, taken whole or not at all: false for a
  // count the input cannot hold or a value that is no orientation or time;
  // the reader's short-read error passes through.
  template <typename Reader>
  bool LoadRecordBody(Reader& r);
  // The record's values in order, each handed to the writer on its own.
  template <typename Writer>
  void WriteRecord(Writer& w) const;
  void Append(Eigen::Quaterniond q, double t);
  bool Admit(double t);
  // Interpolation between stored entries b and b + 1, as GetOrientation.
  Eigen::Quaterniond Interpolate(int32_t b, double t) const;
  int LookUp(double t, Eigen::Quaterniond& out);
  // withFilterDelay: the orientation is stamped at the sample time plus the
  // filter's delay (the sample feed) or at the sample time (the raw feed).
  int FeedSampleLocked(const ImuSample& s, bool remapped, bool withFilterDelay);
  int RunPerSample(const SampleList& samples, bool twoPass, bool remapped);
  int IntegrateBrute(const SampleList& samples, bool align, bool remapped,
                     TrackPrecision precision = TrackPrecision::kSingle);
  int IntegrateDecimated(const SampleList& samples, bool align, bool remapped);
  void FeedWindowMiddle();

  int32_t processFlag_ = 1;
  std::shared_ptr<IGyroFilterBase> filter_;
  std::shared_ptr<GyroFilterFIR> firFilter_;
  uint32_t firTaps_ = 0;
  std::shared_ptr<JitterFilter> jitterFilter_;
  uint32_t fedCount_ = 0;
  bool firEnabled_ = false;
  int32_t gyroType_;
  int32_t filterMode_;
  int32_t algorithm_;
  double latestFilterTime_ = 0;
  double sampleInterval_ = 0.002;
  double gravityWindow_ = 10.0;
  OrientationRing orientations_{64};
  TimestampRing timestamps_{64};
  Eigen::Quaterniond currentOrientation_ = Eigen::Quaterniond::Identity();
  Eigen::Quaterniond backwardOrientation_ = Eigen::Quaterniond::Identity();
  int32_t lookupIndex_ = 0;
  int32_t cacheSize_ = 50;
  std::deque<ImuSample> sampleWindow_;
  std::deque<Eigen::Quaterniond> rotationWindow_;
  uint32_t windowLength_ = 601;
  std::deque<double> activityWindow_;
  std::deque<double> activityTimes_;
  std::deque<double> verticalAccelWindow_;
  int32_t walkingCount_ = 0;
  int32_t walkingDetected_ = 0;
  uint32_t activityWindowLength_ = 1500;
  uint32_t accelWindowLength_ = 2048;
  std::mutex mutex_;
  uint32_t storeStep_ = 1;
  uint32_t storeCalls_ = 0;
  std::vector<double> wantedTimes_;
  int32_t wantedCursor_ = 0;
  double wantedTolerance_ = 0;
  std::shared_ptr<InertialStatistic> inertialStatistic_;
};

// Forward radix-2 transform, zero-padded to a power of two (at least 8);
// −1 for fewer than 4 values.
int FftRadix2(const std::vector<std::complex<double>>& in, std::vector<std::complex<double>>& out);
// The transform's bit-reversal permutation on its own: every index swaps once
// with its bit-reversed partner; the length must be a power of two.
void BitReversalPermutation(std::vector<std::complex<double>>& values);

// Whether the rates and accelerations lie within the sensor's plausible range.
bool IsPlausibleSample(const ImuSample& s);

}  // namespace Stabilizer
}  // namespace cvn
