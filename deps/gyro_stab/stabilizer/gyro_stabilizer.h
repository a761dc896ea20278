// The gyro stabiliser: camera orientations from a clip's or a live stream's
// inertial samples, the orientation store and its look-ups, the state cache.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lens/binary_stream.h"
#include "smoothing/deque.h"
#include "stabilizer/raw_imu_record.h"
#include "view_filters/imu_sample.h"

namespace cvn {
namespace Stabilizer {

class GyroProcessImpl;

class GyroStabilizer {
 public:
  GyroStabilizer(int32_t gyroType, int32_t algorithm, int32_t filterMode);
  virtual ~GyroStabilizer();

  int Initialize() { return 0; }
  void Uninitialize() {}
  // 0; −1, the pre-filter unchanged, for a rate or cut-off that designs no
  // low-pass or a tap count of 0 or above 65536.
  int ConfigureFirFilter(double sampleRate, double cutoff, uint32_t taps);
  void EnableFirFilter(bool on);
  void SetAccelWindowRadius(int32_t r);

  bool SerializeToBuffer(ByteVector& out) const;
  bool LoadFromBuffer(const ByteVector& bytes);
  bool SerializeToWriter(ByteVector& out) const;
  bool LoadFromReader(BinaryReader& reader);
  bool SerializeToFile(const std::string& path) const;
  bool LoadFromFile(const std::string& path);

  double GetFirstTimestamp() const;
  double GetLastTimestamp() const;
  uint32_t GetStoreCallCount() const;
  int32_t GetOrientationCount() const;
  void SetSkipCount(int32_t k);
  int32_t GetSkipCount() const;

  void SmoothAccelerometer(std::vector<ImuSample>& samples) const;
  int KeepIncreasingTimes(const std::vector<ImuSample>& in, std::vector<ImuSample>& out) const;
  // 0, or −1 when the engine has no orientation filter and stores nothing.
  int ProcessSegments(const std::vector<ImuSample>& samples, const std::vector<double>& segmentTimes, int32_t level);
  // The integration path's code: 0, or −1 for an empty array, times that go
  // back, a failed gravity filter or nothing stored.
  int Process(const std::vector<ImuSample>& samples, bool twoPass, bool remapped);
  int FeedSample(const ImuSample& sample);
  int ProcessRawSamples(const std::vector<RawImuRecord>& records, bool backward, bool alreadyRemapped);
  int FeedRawSample(const RawImuRecord& record);
  int ProcessRawSegments(const std::vector<RawImuRecord>& records, const std::vector<double>& segmentTimes,
                         int32_t level);
  std::vector<Eigen::Vector3d> ComputeGravityTrack(const std::vector<ImuSample>& samples, bool alreadyRemapped);
  int FeedSampleWindowed(const ImuSample& sample, bool remapped);
  int FlushSampleWindow();
  int FeedSampleBackward(const ImuSample& sample);
  int PushExternalOrientation(const std::array<double, 14>& record);
  int SetProcessFlag(bool on);
  void ResetLookupIndex();
  void ClearOrientations();
  void SetFixedCacheSize(int32_t n);
  int32_t GetFixedCacheSize() const;

  int GetOrientationMatrix(Eigen::Matrix3d& out, double t);
  int GetOrientation(Eigen::Quaterniond& out, double t);
  int GetOrientations(const std::vector<double>& times, std::vector<Eigen::Quaterniond>& out);
  Eigen::Quaterniond GetCurrentOrientation(Eigen::Quaterniond& out) const;
  void UpdateCurrentOrientation();
  double GetLatestFilterTime() const;
  int GetPredictedOrientation(Eigen::Matrix3d& out, double dt);
  void ScaleFilterNoise(double value);
  void Reset();

  int32_t GetGyroType() const;
  void SetFilterMode(int32_t mode);
  int32_t GetFilterMode() const;
  void SetAlgorithm(int32_t algorithm);
  int32_t GetAlgorithm() const;
  const Deque<Eigen::Quaterniond>& GetOrientationRing() const;
  // For rewriting the stored orientations in place; takes no lock, so the
  // stabiliser must not be in use meanwhile.
  Deque<Eigen::Quaterniond>& GetOrientationRing();
  const Deque<double>& GetTimestampRing() const;
  void SetWantedTimes(const std::vector<double>& times);
  void SetWantedTimeTolerance(double frameInterval);

  // Live motion analysis of a fed stream.
  int FeedMotionSample(const ImuSample& sample, bool alreadyRemapped);
  void ResetMotionAnalysis();
  int DetectWalking(double& activity, double& frequency, double& amplitude);
  int GetRollAngles(const std::vector<double>& times, std::vector<double>& out);

  // Drops the records before the last gap of 5 s or more that precedes t:
  // 1 when something went, 0 without such a gap, −1 when t lies outside the
  // records.
  static int TrimBeforeGap(std::vector<ImuSample>& samples, double t);

 private:
  std::shared_ptr<GyroProcessImpl> impl_;
};

// The gravity-levelled orientation of the samples with the camera's −x axis
// along a fixed heading.
Eigen::Quaterniond ComputeLevelOrientation(const std::vector<ImuSample>& samples, int32_t gyroType);
// a / (|v|·b), or a·1e8 / b when |v| ≤ 1e-8.
double ScaledInverseNorm(const Eigen::Vector3d& v, double a, double b);
std::string GetLibraryVersion();

}  // namespace Stabilizer
}  // namespace cvn
