// The stabiliser of a recorded clip: its gyro stream integrated by the gyro
// core (with a second IMU when the camera has one), the gyro filter over the
// core, and the time converter from video to gyro time.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Stabilization/Stabilizer.h"
#include "Stabilization/circular_queue.h"
#include "Stabilization/exposure_raw_data.h"
#include "Stabilization/gyro_filter.h"
#include "Stabilization/gyro_raw_data.h"
#include "Stabilization/gyro_time_converter.h"
#include "Stabilization/stab_types.h"
#include "lens/pose_detector.h"
#include "stabilizer/gyro_stabilizer.h"

namespace olmrender {

class SequenceStabilizer : public Stabilizer {
 public:
  // Settings applied together in one pass; absent ones are left alone.
  struct FilterSettings {
    std::optional<std::array<double, 4>> renderFovAdjust;  // sphere radius, distance, vertical fov, ratio
    std::optional<std::string> lensOffset;
    std::optional<bool> nightMode;
    std::optional<bool> useGravityCalib;
    std::optional<StabType> stabType;
    std::optional<std::vector<cvn::MediaSampleTime>> pts;
    std::optional<cvn::Stabilizer::FootageFilterType> footageFilterType;
    std::optional<cvn::Stabilizer::OnlineFilterType> onlineFilterType;
    std::optional<double> autoFovRange;
  };

  enum LoadStatus : int {
    kLoaded = 0,
    kAlreadyLoaded = 1,
    kOutOfMemory = 2,
    kStopped = 3,
    kInvalidGyroSpan = 4,
    kConsumeFailed = 10,
    kPrimaryRestoreFailed = 11,
    kSecondaryRestoreFailed = 12,
    kBulletTimeRestoreFailed = 13,
  };
  using ProgressCallback = std::function<void(uint64_t consumed, uint64_t total)>;
  using Buffer = std::shared_ptr<std::vector<char>>;

  SequenceStabilizer(std::shared_ptr<GyroRawData> gyro, StabType type, cvn::Stabilizer::GyroAlgorithm algorithm);
  SequenceStabilizer(std::shared_ptr<GyroRawData> gyro, std::shared_ptr<ExposureRawData> exposure, StabType type,
                     cvn::Stabilizer::GyroAlgorithm algorithm);
  SequenceStabilizer(std::shared_ptr<GyroRawData> gyro, std::shared_ptr<ExposureRawData> exposure,
                     std::shared_ptr<TimelapseRawData> timelapse, StabType type,
                     cvn::Stabilizer::GyroAlgorithm algorithm);
  SequenceStabilizer(std::shared_ptr<GyroRawData> gyro, std::shared_ptr<GyroRawData> secondaryGyro,
                     std::shared_ptr<ExposureRawData> exposure, std::shared_ptr<ExposureRawData> secondaryExposure,
                     std::shared_ptr<TimelapseRawData> timelapse, StabType type,
                     cvn::Stabilizer::GyroAlgorithm algorithm, bool darklightOptimize, float exposureTimeOffsetMs);

  int LoadData() override;
  int PrepareData() override;
  glm::quat GetStabilizerQuaternion(double gyroTimeMs) override;
  glm::quat GetFilterQuaternion(double gyroTimeMs) override;
  glm::mat4 GetStabilizerMatrix(double gyroTimeMs) override;
  glm::mat4 GetFilterMatrix(double gyroTimeMs) override;
  double ToGyroTimeMs(const cvn::MediaSampleTime& indexedVideoTime, int exposureIndex) override;
  void SetStabType(StabType type) override;
  StabType GetStabType() override;
  bool IsChanged(int32_t lastSeen, int32_t& outCurrent) override;
  void PrintInfo() override;
  SequenceStabilizer* AsSequenceStabilizer() override { return this; }

  // One stabiliser quaternion per gyro time (ms): the primary core's raw
  // orientation in the render frame, inverted.
  std::vector<glm::quat> GetMultipleStabilizerQuaternions(const std::vector<double>& gyroTimesMs);
  double GetSweepTime();
  void SetSweepTime(double ms);
  bool CheckIfOutofBoundry(const cvn::MediaSampleTime& time, bool direction);
  // The automatic field of view (horizontal, radians) of the frame; the
  // clip must use the automatic field-of-view filter with render geometry.
  double GetHorizontalFovRad(const cvn::MediaSampleTime& time);
  double CheckLookUpRate(double angle, float x, float y, float z);

  // Settings before LoadData.
  void SetMultiBatch(bool on);
  void SetDurationForSlidingWindowFilter(unsigned windowSize, double frameRate);
  // Window size and frame rate of the online filter; 5 and 29.97 while unset.
  std::pair<double, double> GetDurationForSlidingWindowFilter();
  // Swing periods computed while loading, at most maxCyclePeriodCount (> 0).
  void SetLoadSwingMotion(bool load, int maxCyclePeriodCount);
  void SetFixedCacheSize(int n);
  void SetBidirectionOptimize(bool on) { bidirectionOptimize_ = on; }
  void SetBatchConsumeCount(uint64_t count) { batchConsumeCount_ = count; }
  void SetLoadProgressCallback(ProgressCallback callback) { loadProgress_ = std::move(callback); }
  void SetSourceOffset(const std::string& offset);
  void SetFisheyeRotation(const Eigen::Matrix3d& rotation);
  void SetPtsFreeze(double timeMs);
  void ClearPtsFreeze();
  bool IsPtsFreeze() const;
  // The time-map frame's payload; an empty one leaves the converter without map.
  void SetTimeMapBuffer(const awl::ReadOnlyBufferRef& payload);
  void SetGyroData(std::shared_ptr<GyroRawData> gyro) { gyroData_ = std::move(gyro); }
  void SetSecondaryGyroData(std::shared_ptr<GyroRawData> gyro) { secGyroData_ = std::move(gyro); }
  void SetTimestampCalculateMethod(int method);
  void SetVideoDurationSec(double seconds) { videoDurationSec_ = seconds; }
  void SetRawGyro(bool raw) { rawGyro_ = raw; }
  void SetPlaylistAsset(bool playlist) { isPlaylistAsset_ = playlist; }
  void SetUseSecondaryImu(bool on) { hasSecondaryImu_ = on && secGyroData_ != nullptr; }
  bool HasSecondaryImu() const { return hasSecondaryImu_; }
  void SetSensorRanges(int accRange, int gyroRange);
  void SetSubMediaType(int type) { subMediaType_ = type; }
  void StopLoading();

  // Cached core state.
  void SetSerializedStabilizerBuffer(const Buffer& buffer);
  void SetSerializedStabilizerSecBuffer(const Buffer& buffer);
  void SetSerializedBulletTimeBuffer(const Buffer& buffer);
  bool GetSerializedBulletTimeBuffer(const Buffer& out);
  bool IsBulletTimeLoadedFromBuffer() const { return bulletTimeLoadedFromBuffer_; }
  void SetSerializedStabilizerFile(const std::string& path, bool force);
  void SetSerializedStabilizerSecFile(const std::string& path);
  bool GetSerializedStabilizerBuffer(const Buffer& out);
  bool GetSerializedStabilizerFile(const std::string& path);
  // False without a second IMU in use.
  bool GetSerializedStabilizerSecBuffer(const Buffer& out);
  bool GetSerializedStabilizerSecFile(const std::string& path);
  // Whether the cached core state (and a given bullet-time state) restores.
  bool CanLoadSerializedStabilizerBuffer(const Buffer& buffer, const Buffer& bulletTimeBuffer);
  bool IsLoadedFromSerializedStabilizerBuffer() const { return loadedFromBuffer_; }
  bool IsLoadedFromSerializedStabilizerFile() const { return loadedFromFile_; }

  // Video pts (ms) of every frame, for the filter's feed.
  void SetVideoPtsList(const std::vector<double>& ptsMs);
  void SetVideoPtsList(const std::vector<int64_t>& ptsMs);
  void SetVideoPtsList(const std::vector<cvn::MediaSampleTime>& pts);
  // The indexed form for a caller that already holds the stabiliser's mutex
  // or owns the stabiliser alone: it takes no lock of its own.
  void SetVideoPtsListLocked(const std::vector<cvn::MediaSampleTime>& pts);

  // Settings after loading.
  void SetFootageFilterType(cvn::Stabilizer::FootageFilterType type);
  cvn::Stabilizer::FootageFilterType GetFootageFilterType();
  void SetNightMode(bool on);
  void SetAutoRoll(bool on);
  void SetOpenGLMode(bool on);
  void SetUseGravityCalib(bool on);
  void SetGyroFilterRenderFovAdjust(double sphereRadius, double distance, double vFovRad, double ratio,
                                    double xScale, double yScale);
  void SetOnlineFilterType(cvn::Stabilizer::OnlineFilterType type);
  cvn::Stabilizer::OnlineFilterType GetOnlineFilterType();
  void SetAutoFovRange(double range);
  void SetMaxSmoothFactor(double factor);
  void SetMinSmoothFactor(double factor);
  // Not available for the sequence stabiliser: logs an error.
  void SetOnlineKFCenterViewportAndSmoothFactor();
  void SetOnlineFilterMaxAngle(float degrees);
  std::vector<SwingMotionPeriod> GetSwingMotionInfo();
  std::shared_ptr<cvn::BulletViewportAlys> GetBulletViewAlys() const { return bulletViewAlys_; }
  bool GetNightMode();
  void SetSpeedUpFlag(int on);
  bool SetFootageFilterData(std::vector<double>& times, cvn::QuaternionList& orientations,
                            std::vector<double>& extra);
  bool GetFootageFilterData(std::vector<double>& times, cvn::QuaternionList& orientations,
                            std::vector<double>& extra);
  bool Is360GravityCalibAvailable();
  double GetMaxAvailableFovOf360GravityCalib() { return gyroFilter_->GetMaxAvailableFovOf360GravityCalib(); }
  void ApplyFilterSettings(const FilterSettings& settings);
  void ReloadFilterIfNotReady();
  void SetQueueSize(int n);
  int GetQueueSize() const;
  // The 2×3 turn about the image centre that levels flat footage at the
  // time; an empty matrix without the fisheye rotation or a core answer.
  Eigen::MatrixXd Get2DImageRotationFixMatrix(double timeMs, int width, int height);

  // Camera pose of the frame's raw orientation: 0 … 5, −1 before loading or
  // without an answer; up/down: 4, 5 or −1.
  int CalcCameraPoseStatus(const cvn::MediaSampleTime& time);
  int CalcCameraPoseUpDown(const cvn::MediaSampleTime& time);
  // With stabilisation off, answer the main rotation (quarter turns about x
  // at the clip start) instead of the identity; before loading only.
  void SetUseMainOrientationWhileStabOff(bool on);
  void SetRenderScale(int x, int y);
  const std::optional<cvn::PoseDetector::RenderScale>& GetRenderScale() const { return renderScale_; }
  const Eigen::Quaterniond& GetMainRotation() const { return mainRotation_; }
  void SetMultiCvnStabilizerAligned(bool aligned);
  bool GetMultiCvnStabilizerAligned() const;

  std::vector<std::shared_ptr<cvn::Stabilizer::GyroStabilizer>> GetMultiCvnStabilizers() const {
    return {cvnStabilizer_, secCvnStabilizer_};
  }
  std::shared_ptr<GyroFilter> GetGyroFilter() const { return gyroFilter_; }
  std::shared_ptr<GyroTimeConverter> GetTimeConverter() const { return timeConverter_; }
  cvn::Stabilizer::GyroAlgorithm GetFilterType() const { return filterType_; }
  int GetGyroTimeOffset() const;
  int GetCacheSize() const { return cvnStabilizer_->GetFixedCacheSize(); }
  std::shared_ptr<ExposureRawData> GetExposureData() const { return exposureData_; }
  std::shared_ptr<ExposureRawData> GetSecExposureData() const { return secExposureData_; }
  std::shared_ptr<TimelapseRawData> GetTimelapseData() const { return timelapseData_; }
  bool IsLoaded() const { return isStabilizerLoadedData_; }
  bool IsUseMainOrientationWhileStabOff() const { return useMainOrientationWhileStabOff_; }
  int GetSubMediaType() const { return subMediaType_; }
  uint64_t GetBatchConsumeCount() const { return batchConsumeCount_; }
  bool GetBidirectionOptimize() const { return bidirectionOptimize_; }

 private:
  // The second way; a live source also hands back its samples' times (s).
  int LoadFromGyroData(std::shared_ptr<std::vector<double>>& realtimeTimes);
  int LoadFromCache();
  // Turns a batch of records into core samples; false when the stop flag is set.
  bool ConvertBatch(const uint8_t* records, uint64_t count, std::vector<cvn::ImuSample>& out);
  void AlignSecondaryImu(const std::vector<cvn::ImuSample>& primary, std::vector<cvn::ImuSample>& secondary);
  int ProcessSamples(cvn::Stabilizer::GyroStabilizer& core, const std::vector<cvn::ImuSample>& samples);
  // Feeds the gyro filter with the frames' times, or the gyro time span.
  int FeedFilter(const std::shared_ptr<std::vector<double>>& realtimeTimes);
  bool Stopped();
  void CaculateSwingMotion(const std::vector<cvn::ImuSample>& primary);
  void RebuildTimeList(const std::vector<cvn::MediaSampleTime>& pts);
  void Bump() { ++changeCount_; }
  void InitPoseDetector();
  void CalcMainRotationByPoseDetector();

  std::shared_ptr<CircularQueue> gyroQueue_;
  std::shared_ptr<GyroRawData> gyroData_;
  std::shared_ptr<GyroRawData> secGyroData_;
  std::shared_ptr<ExposureRawData> exposureData_;
  std::shared_ptr<ExposureRawData> secExposureData_;
  std::shared_ptr<TimelapseRawData> timelapseData_;
  std::shared_ptr<std::vector<double>> gyroTimeList_;
  bool ptsListForTimelapse_ = false;
  cvn::Stabilizer::GyroAlgorithm filterType_;
  Eigen::Quaternionf fisheyeRotation_ = Eigen::Quaternionf::Identity();
  bool hasFisheyeRotation_ = false;
  int subMediaType_ = -1;
  bool multiBatch_ = false;
  bool loadedFromBuffer_ = false;
  bool bulletTimeLoadedFromBuffer_ = false;
  Buffer stabilizerBuffer_;
  Buffer secStabilizerBuffer_;
  Buffer bulletTimeBuffer_;
  bool loadedFromFile_ = false;
  std::string stabilizerFile_;
  std::string secStabilizerFile_;
  std::atomic<int32_t> changeCount_{0};
  std::shared_ptr<cvn::Stabilizer::GyroStabilizer> cvnStabilizer_;
  std::shared_ptr<cvn::Stabilizer::GyroStabilizer> secCvnStabilizer_;
  cvn::PoseDetector poseDetector_;
  std::shared_ptr<cvn::BulletViewportAlys> bulletViewAlys_;
  std::shared_ptr<GyroFilter> gyroFilter_;
  std::shared_ptr<GyroTimeConverter> timeConverter_;
  std::mutex mutex_;
  bool isStabilizerLoadedData_ = false;
  bool useMainOrientationWhileStabOff_ = false;
  Eigen::Quaterniond mainRotation_ = Eigen::Quaterniond::Identity();
  int accRange_ = 8;
  int gyroRange_ = 2000;
  int fixedCacheSize_ = -1;
  bool bidirectionOptimize_ = true;
  uint64_t batchConsumeCount_ = 0;
  bool stopLoading_ = false;
  ProgressCallback loadProgress_;
  bool rawGyro_ = false;
  int64_t lastSampleTime_;
  int64_t lastRawSampleTime_ = 0;
  bool isPlaylistAsset_ = false;
  bool hasSecondaryImu_ = false;
  bool multiImuAligned_ = false;
  bool filterReady_ = false;
  bool loadSwingMotion_ = false;
  int maxCyclePeriodCount_ = 1;
  double gyroTimeDivisor_ = 1000.0;
  double videoDurationSec_ = 0;
  std::optional<cvn::PoseDetector::RenderScale> renderScale_;
  // Loading's own bookkeeping: the primary samples' time span (s), the
  // records skipped as not finite, and the progress counts.
  double firstSampleSec_ = 0;
  double lastSampleSec_ = 0;
  uint64_t nonFiniteRecords_ = 0;
  uint64_t consumed_ = 0;
  uint64_t total_ = 0;
};

}  // namespace olmrender
