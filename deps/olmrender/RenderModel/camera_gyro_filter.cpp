#include "RenderModel/camera_gyro_filter.h"

#include "Stabilization/gyro_filter.h"
#include "Stabilization/sequence_stabilizer.h"

namespace olmrender {
namespace {

// The render stabiliser's gyro filter behind the camera's view of it.
class StabilizerGyroFilter final : public CameraGyroFilter {
 public:
  explicit StabilizerGyroFilter(std::shared_ptr<GyroFilter> filter) : filter_(std::move(filter)) {}

  std::recursive_mutex& Mutex() override { return filter_->mutex_; }
  std::string GetLensOffset(Lock& lock) override { return filter_->GetLensOffset(lock); }
  StabType GetStabType(Lock& lock) override { return filter_->GetStabType(lock); }
  bool SupportTrackCameraOrientation(Lock& lock) override { return filter_->SupportTrackCameraOrientation(lock); }
  double ToGyroTimeSec(const cvn::MediaSampleTime& videoTime) override { return filter_->ToGyroTimeSec(videoTime); }
  glm::quat GetRenderOrient(double timeSec) override {
    const Eigen::Quaterniond q = filter_->GetOrient(timeSec);
    return ApplyQuatCoordinateTransform(glm::quat(static_cast<float>(q.w()), static_cast<float>(q.x()),
                                                  static_cast<float>(q.y()), static_cast<float>(q.z())));
  }
  void UpdateCameraTrackOrientation(Lock& lock, double timeSec, double first, double second) override {
    filter_->UpdateCameraTrackOrientation(lock, timeSec, first, second);
  }
  bool GetCameraTrackOrientation(Lock& lock, double timeSec, double& first, double& second) override {
    return filter_->GetCameraTrackOrientation(lock, timeSec, first, second);
  }

 private:
  std::shared_ptr<GyroFilter> filter_;
};

}  // namespace

std::shared_ptr<CameraGyroFilter> CameraGyroFilterOf(const std::shared_ptr<Stabilizer>& stabilizer) {
  SequenceStabilizer* sequence = stabilizer ? stabilizer->AsSequenceStabilizer() : nullptr;
  std::shared_ptr<GyroFilter> filter = sequence ? sequence->GetGyroFilter() : nullptr;
  if (!filter) return nullptr;
  return std::make_shared<StabilizerGyroFilter>(std::move(filter));
}

}  // namespace olmrender
