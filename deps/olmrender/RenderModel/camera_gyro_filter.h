// What a camera controller asks of the clip's gyro filter: the frame
// orientation, and for a filter that tracks a camera orientation, the
// tracked yaw and pitch. Operations with a lock argument expect the caller
// to hold the filter's recursive mutex through that lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "Stabilization/Stabilizer.h"
#include "editor2/MediaSampleTime.h"

namespace olmrender {

class CameraGyroFilter {
 public:
  using Lock = std::unique_lock<std::recursive_mutex>;

  virtual ~CameraGyroFilter() = default;

  virtual std::recursive_mutex& Mutex() = 0;
  virtual std::string GetLensOffset(Lock& lock) = 0;
  virtual StabType GetStabType(Lock& lock) = 0;
  virtual bool SupportTrackCameraOrientation(Lock& lock) = 0;
  virtual double ToGyroTimeSec(const cvn::MediaSampleTime& videoTime) = 0;
  // The smoothed orientation at a gyro time, in the render frame (the
  // camera-to-render change of frame applied), single precision.
  virtual glm::quat GetRenderOrient(double timeSec) = 0;
  virtual void UpdateCameraTrackOrientation(Lock& lock, double timeSec, double first, double second) = 0;
  virtual bool GetCameraTrackOrientation(Lock& lock, double timeSec, double& first, double& second) = 0;
};

// The gyro filter a stabiliser hands to the camera. The render stabiliser's
// gyro filter is not part of this build, so every stabiliser answers none
// and the camera keeps its own pose.
std::shared_ptr<CameraGyroFilter> CameraGyroFilterOf(const std::shared_ptr<Stabilizer>& stabilizer);

}  // namespace olmrender
