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
#include "stabilizer/gyro_stabilizer.h"
#include "view_filters/footage/footage_filter_base_fir.h"

namespace olmrender {

// The offset text suits the stabilisation type (lens count against type).
bool CheckOffsetSupportStabType(const std::string& offset, StabType type);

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

  std::recursive_mutex mutex_;
  GyroFilterCategory category_;
  std::shared_ptr<cvn::Stabilizer::GyroStabilizer> gyroStabilizer_;
  std::shared_ptr<CircularQueue> gyroQueue_;
  int gyroType_ = 17;
  bool feedExposure_ = false;
  std::optional<bool> nightMode_;
  double sweepTimeMs_ = 0;
  std::optional<double> windowSize_;
  std::optional<double> windowFrameRate_;
  std::optional<RenderParams> renderParams_;

 private:
  bool Init();
  void FeedLocked(double beginSec, double endSec);
  void FeedLocked(const std::shared_ptr<std::vector<double>>& timeList);
  void FeedOne(double timeSec, bool useExposure);
  void FinishFeeding();
  cvn::FootageFilterBase_FIR* ToOfflineFilter() const;
  Eigen::Quaterniond RawOrientation(double timeSec) const;

  std::shared_ptr<cvn::FilterInterf> filter_;
  Eigen::Quaterniond offsetQuat_ = Eigen::Quaterniond::Identity();
  bool needInit_ = true;
  std::shared_ptr<GyroTimeConverter> timeConverter_;
  cvn::Stabilizer::FootageFilterType footageFilterType_ = cvn::Stabilizer::FootageFilterType::CVN_ORIENT;
  cvn::Stabilizer::OnlineFilterType onlineFilterType_ =
      cvn::Stabilizer::OnlineFilterType::CVN_PATHPLAN_SLIDING_WINDOW;
  StabType stabType_ = StabType::kStill;
  std::shared_ptr<ExposureRawData> exposureData_;
  float exposureTimeOffsetMs_ = 0;
  std::string lensOffset_;
  std::optional<bool> autoRoll_;
  std::optional<bool> openGLMode_;
  std::optional<bool> useGravityCalib_;
  std::optional<double> autoFovRange_;
  double feedBeginSec_ = -1.0;
  double feedEndSec_ = -1.0;
  std::shared_ptr<std::vector<double>> timeList_;
  bool feed_ = false;
  double feedStepSec_ = 0.05;
  bool speedUpFlag_ = false;
};

}  // namespace olmrender
