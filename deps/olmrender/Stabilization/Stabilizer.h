// The render stabiliser as the render objects and models see it: for a gyro
// time in ms (ToGyroTimeMs of a video time), the stabiliser and gyro-filter
// rotations, the stabilisation type and a change counter. Quaternions are
// x, y, z, w floats; matrices column-major.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include "editor2/MediaSampleTime.h"

namespace olmrender {

enum class StabType : int32_t {
  kStabOff = -1,
  kStill = 0,
  kZDirectional = 1,
  kFullDirectional = 2,
  kFreeFootage = 4,
  kBulletTime = 5,
  kBulletTime_Offline = 6,
  kBulletTimeZDirectional = 7,
  CVN_RELATIVE_HORIZON_LINE_REFINE = 8,
  CVN_ABSOLUTE_HORIZON_LINE_REFINE = 9,
  kBulletTimeDart = 12,
  kStabOffWIthGravityAdjust = 13,
  kStabHyperlapse = 14,
  kStabSwingMotion = 15,
};

class Asset;
class SequenceStabilizer;
class SingleGyroStabilizer;
struct ResolveGyroOptions;

class Stabilizer {
 public:
  virtual ~Stabilizer() = default;

  virtual int LoadData() = 0;
  virtual int PrepareData() = 0;
  virtual glm::quat GetStabilizerQuaternion(double gyroTimeMs) = 0;
  virtual glm::quat GetFilterQuaternion(double gyroTimeMs) = 0;
  virtual glm::mat4 GetStabilizerMatrix(double gyroTimeMs) = 0;
  virtual glm::mat4 GetFilterMatrix(double gyroTimeMs) = 0;
  virtual double ToGyroTimeMs(const cvn::MediaSampleTime& indexedVideoTime, int exposureIndex) = 0;
  virtual void SetStabType(StabType type) = 0;
  virtual StabType GetStabType() = 0;
  // Writes the change counter to `outCurrent`; true when it differs from `lastSeen`.
  virtual bool IsChanged(int32_t lastSeen, int32_t& outCurrent) = 0;
  virtual void PrintInfo() {}
  virtual SequenceStabilizer* AsSequenceStabilizer() { return nullptr; }
  virtual SingleGyroStabilizer* AsSingleGyroStabilizer() { return nullptr; }

  // The nearest quarter turn of an angle in radians: 0, 90, 180 or 270.
  static int RadianToDegreeEnumFunc(float radians);
  // The core's in-plane angle that turns a plane video upright, over 56-byte
  // gyro records (time in ms, accelerometer and gyroscope as doubles) with
  // the gyro type `mode` and the vertical limit `threshold`; 0, logged, for
  // an offset without a known lens configuration; +∞ when the core finds no
  // angle.
  static double GetMainRotationAngle2DWrapper(const std::vector<uint8_t>& records, const std::string& offset,
                                              int mode, double threshold);
  // Where cube face 0 … 5 looks after stabilisation: (pitch, yaw, 0) radians.
  glm::vec3 GetFaceViewAngles(const cvn::MediaSampleTime& time, int face);
  // Whether cached core state (or a cached bullet-time analysis) restores.
  static bool CanLoadStabFromCachedBuffer(int gyroType, int gyroAlgorithm,
                                          const std::shared_ptr<std::vector<char>>& buffer);
  static bool CanLoadStabFromCachedFile(int gyroType, int gyroAlgorithm, const std::string& path);
  static bool CanLoadBulletTimeFromCachedBuffer(int gyroType, const std::shared_ptr<std::vector<char>>& buffer);
  // A configured, not yet loaded stabiliser for a camera asset; empty when
  // the asset has no usable gyro data.
  static std::shared_ptr<SequenceStabilizer> ResolveSequenceStabilizer(Asset* asset,
                                                                      const ResolveGyroOptions& options);
};

// Camera frame to render frame: K1 · q · K2, and back: K2 · q · K1.
glm::quat ApplyQuatCoordinateTransform(const glm::quat& q);
glm::quat ApplyQuatCoordinateTransformInverse(const glm::quat& q);

}  // namespace olmrender
