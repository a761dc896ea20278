// The stabiliser of an asset with one inertial sample instead of a gyro
// stream: one fixed rotation that levels the picture, answered for every time.
#pragma once

#include <atomic>
#include <string>

#include "Source/camera_name.h"
#include "Stabilization/Stabilizer.h"
#include "extra_info/serializer/gyro_record.h"

namespace olmrender {

class SingleGyroStabilizer : public Stabilizer {
 public:
  enum LoadStatus : int { kLoaded = 0, kNotBuilt = 10 };

  SingleGyroStabilizer(const extra_info::GyroRecord& sample, CameraName camera, std::string offset);
  SingleGyroStabilizer(const extra_info::RawGyroRecord& sample, CameraName camera, std::string offset);

  // kNotBuilt without an offset or a gyro type (set or from the offset).
  int LoadData() override;
  int PrepareData() override { return kNotBuilt; }
  glm::quat GetStabilizerQuaternion(double) override { return result_.quaternion; }
  glm::quat GetFilterQuaternion(double) override { return glm::quat(1, 0, 0, 0); }
  glm::mat4 GetStabilizerMatrix(double) override { return result_.matrix; }
  glm::mat4 GetFilterMatrix(double) override { return glm::mat4(1.0f); }
  double ToGyroTimeMs(const cvn::MediaSampleTime& time, int) override { return time.timeMs; }
  void SetStabType(StabType type) override;
  StabType GetStabType() override { return stabType_; }
  bool IsChanged(int32_t lastSeen, int32_t& outCurrent) override;
  SingleGyroStabilizer* AsSingleGyroStabilizer() override { return this; }

  // The fixed answer of every time query.
  struct Result {
    glm::quat quaternion{1, 0, 0, 0};
    glm::mat4 matrix{1.0f};
  };

  // The fields in their order; the creator writes the public ones before
  // LoadData.
 private:
  extra_info::GyroRecord sample_{};
  extra_info::RawGyroRecord rawSample_{};
  bool useRawSample_;
  CameraName cameraName_;
  StabType stabType_ = StabType::kFullDirectional;

 public:
  int gyroType_ = -1;

 private:
  std::string offset_;
  Result result_;
  std::atomic<int32_t> changeCount_{0};

 public:
  unsigned accRange_ = 8;
  unsigned gyroRange_ = 2000;
  bool freeFootageForwardDown_ = false;
};

}  // namespace olmrender
