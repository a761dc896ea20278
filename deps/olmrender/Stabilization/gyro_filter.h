// The gyro filter: the clip's raw camera orientations from the gyro core,
// smoothed by one footage filter fed once over the clip, and the settings
// that reach that filter at each reload.
#pragma once

#include <Eigen/Geometry>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Stabilization/circular_queue.h"
#include "Stabilization/gyro_time_converter.h"
#include "Stabilization/stab_types.h"
#include "orient_filters/sliding_window_filter_base.h"
#include "stabilizer/bullet_viewport_alys.h"
#include "stabilizer/camera_swing_motion.h"
#include "stabilizer/gyro_stabilizer.h"
#include "view_filters/footage/adaptive_viewport_filter.h"
#include "view_filters/footage/footage_filter_base_fir.h"

namespace olmrender {

// The offset text suits the stabilisation type (lens count against type).
bool CheckOffsetSupportStabType(const std::string& offset, StabType type);

// A swing period in video time; direction 1 clockwise, 2 counter-clockwise.
struct SwingMotionPeriod {
  double beginMs;
  double endMs;
  int32_t direction;
};

class GyroFilter {
 public:
  using Lock = std::unique_lock<std::recursive_mutex>;
  struct RenderParams {
    double sphereRadius;
    double distance;
    double xFovRad;
    double ratio;
  };

  GyroFilter(std::shared_ptr<cvn::Stabilizer::GyroStabilizer> stabilizer,
             std::shared_ptr<GyroTimeConverter> converter, std::shared_ptr<ExposureRawData> exposure,
             GyroFilterCategory category);

  // False when no filter can be built for the configured type.
  bool InitFilter();
  bool ReloadFilter();
  bool ReloadFilterLocked();
  void Feed(double beginSec, double endSec);
  void Feed(const std::shared_ptr<std::vector<double>>& timeList);
  void ReFeed(const std::shared_ptr<std::vector<double>>& timeList);
  Eigen::Quaterniond GetOrient(double timeSec);
  bool CheckIfOutofBoundry(double gyroTimeSec, double sweepTimeSec, bool direction, Lock& lock);
  std::shared_ptr<cvn::FilterInterf> GetFilter() const { return filter_; }
  double ToGyroTimeSec(const cvn::MediaSampleTime& videoTime) const;

  void SetStabType(StabType type, Lock& lock);
  StabType GetStabType(Lock& lock) const;
  void SetFootageFilterType(cvn::Stabilizer::FootageFilterType type, Lock& lock);
  cvn::Stabilizer::FootageFilterType GetFootageFilterType(Lock& lock) const;
  void SetOnlineFilterType(cvn::Stabilizer::OnlineFilterType type, Lock& lock);
  cvn::Stabilizer::OnlineFilterType GetOnlineFilterType(Lock& lock) const;
  void SetLensOffset(const std::string& offset, Lock& lock);
  std::string GetLensOffset(Lock& lock) const;
  void SetNightMode(bool on, Lock& lock);
  void SetAutoRoll(bool on, Lock& lock);
  void SetOpenGLMode(bool on, Lock& lock);
  void SetUseGravityCalib(bool on, Lock& lock);
  void SetAutoFovRange(double range, Lock& lock);
  // Smoothing limits for the projection boundary, from the next reload on.
  void SetMaxSmoothFactor(double factor, Lock& lock);
  void SetMinSmoothFactor(double factor, Lock& lock);
  // The switches as the filter was given them; false while unset.
  bool GetOpenGLMode(Lock& lock) const;
  bool GetAutoRoll(Lock& lock) const;
  void SetGyroFilterRenderFovAdjust(double sphereRadius, double distance, double vFovRad, double ratio, Lock& lock);
  void SetExposureTimeOffsetMs(float ms);
  float GetExposureTimeOffsetMs() const { return exposureTimeOffsetMs_; }
  void SetSpeedUpFlag(bool on);
  // The footage filter's stored result; false in the online category or
  // when the filter holds none.
  bool GetFootageFilterData(std::vector<double>& times, cvn::QuaternionList& orientations,
                            std::vector<double>& extra);
  bool SetFootageFilterData(const std::vector<double>& times, const cvn::QuaternionList& orientations,
                            const std::vector<double>& extra);
  // False without a filter or boundary.
  bool Is360GravityCalibAvailable();
  // The largest field of view that keeps horizon levelling possible; the
  // search runs on a copy, so the filter's boundary keeps its camera. 0
  // without a filter or boundary.
  double GetMaxAvailableFovOf360GravityCalib();
  // The automatic field of view (horizontal, radians) at a gyro time for the
  // render camera's distance; the auto-FOV filter and render geometry are
  // preconditions.
  double GetHorizontalFovRad(double timeSec);
  // Share of the smoothed views whose turned axis lies within the angle of
  // straight up or down; offline category only.
  double CheckLookUpRate(Lock& lock, double angle, float x, float y, float z);
  // Online category only: both limit cosines of the sliding window.
  void SetOnlineFilterMaxAngle(float degrees, Lock& lock);

  // Camera tracking through an adaptive view-port filter: first is the
  // angle about z, second the angle about y.
  bool SupportTrackCameraOrientation(Lock& lock) const;
  void UpdateCameraTrackOrientation(Lock& lock, double timeSec, double first, double second);
  bool GetCameraTrackOrientation(Lock& lock, double timeSec, double& first, double& second);

  // Swing motion: the analyser and its periods.
  void SetCameraSwingMotion(std::shared_ptr<cvn::CameraSwingMotion> analyser, int maxCount, Lock& lock);
  std::vector<SwingMotionPeriod> GetSwingMotionInfo(Lock& lock);
  // 1 clockwise, 2 counter-clockwise period at t, 0 in none (lock held).
  int GetMotionTrail(double timeSec);

 private:
  struct MotionTrail {
    bool clockwise;
    double endSec;
    double beginSec;
  };

  bool Init();
  void FeedLocked(double beginSec, double endSec);
  void FeedLocked(const std::shared_ptr<std::vector<double>>& timeList);
  void FeedOne(double timeSec, bool useExposure);
  void FinishFeeding();
  cvn::FootageFilterBase_FIR* ToOfflineFilter() const;
  cvn::SlidingWindowFilterBase* ToOnlineFilter() const;
  cvn::AdaptiveViewPortFilter* GetAdaptiveViewPortFilter(Lock& lock) const;
  Eigen::Quaterniond BulletRotation(double timeSec);
  Eigen::Quaterniond SwingMotionRotation(double timeSec);
  Eigen::Quaterniond SlidingWindowRotation(double timeSec);
  Eigen::Quaterniond RawOrientation(double timeSec) const;

  // The members in their order; the sequence stabiliser reads and writes
  // those that are public.
 public:
  std::recursive_mutex mutex_;
  GyroFilterCategory category_;
  std::shared_ptr<cvn::Stabilizer::GyroStabilizer> gyroStabilizer_;

 private:
  std::shared_ptr<cvn::FilterInterf> filter_;
  Eigen::Quaterniond offsetQuat_ = Eigen::Quaterniond::Identity();
  bool needInit_ = true;

 public:
  std::shared_ptr<CircularQueue> gyroQueue_;

 private:
  std::shared_ptr<GyroTimeConverter> timeConverter_;

 public:
  int gyroType_ = 17;

 private:
  cvn::Stabilizer::FootageFilterType footageFilterType_ = cvn::Stabilizer::FootageFilterType::CVN_ORIENT;
  cvn::Stabilizer::OnlineFilterType onlineFilterType_ =
      cvn::Stabilizer::OnlineFilterType::CVN_PATHPLAN_SLIDING_WINDOW;
  StabType stabType_ = StabType::kStill;

 public:
  std::shared_ptr<cvn::BulletViewportAlys> bulletTimeAlys_;

 private:
  std::shared_ptr<cvn::CameraSwingMotion> cameraSwingMotion_;
  std::vector<MotionTrail> motionTrails_;
  std::shared_ptr<ExposureRawData> exposureData_;

 public:
  bool feedExposure_ = false;

 private:
  float exposureTimeOffsetMs_ = 0;
  std::string lensOffset_;

 public:
  std::optional<bool> nightMode_;

 private:
  std::optional<bool> autoRoll_;
  std::optional<bool> openGLMode_;
  std::optional<bool> useGravityCalib_;

 public:
  double sweepTimeMs_ = 0;
  std::optional<RenderParams> renderParams_;

 private:
  std::optional<double> autoFovRange_;
  bool windowFeedStarted_ = false;
  double lastWindowFeedMs_ = 0;
  int32_t windowBufferLimit_ = 200;

 public:
  std::optional<double> windowSize_;
  std::optional<double> windowFrameRate_;

 private:
  Eigen::Quaterniond lastWindowQuat_ = Eigen::Quaterniond::Identity();
  double feedBeginSec_ = -1.0;
  double feedEndSec_ = -1.0;
  std::shared_ptr<std::vector<double>> timeList_;
  bool feed_ = false;
  double feedStepSec_ = 0.05;
  bool speedUpFlag_ = false;
  std::optional<double> maxSmoothFactor_;
  std::optional<double> minSmoothFactor_;
};

}  // namespace olmrender
