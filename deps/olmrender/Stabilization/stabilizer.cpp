/*
 * Converts quaternions between the camera and render frames and supplies the base-class helpers of
 * Stabilizer. GetFaceViewAngles is built on the virtual queries a subclass answers (gyro time,
 * stabiliser and filter quaternion), while the other methods work from their arguments alone. The
 * cache checks do a real load into a throwaway object, so a refused cache never touches a live
 * stabiliser, at the cost of loading a good one twice.
 */
#include "Stabilization/Stabilizer.h"

#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "Filters/RenderStaticTables.h"
#include "Stabilization/cached_gyro_state.h"
#include "Util/offset_util.h"
#include "awl/file_util.h"
#include "lens/gravity_direction.h"
#include "llog/llog.h"
#include "stabilizer/bullet_viewport_alys.h"
#include "stabilizer/gyro_stabilizer.h"

namespace olmrender {
namespace {

// The render library's tables hold (x, y, z, w); glm takes (w, x, y, z).
glm::quat FromXyzw(const std::array<float, 4>& q) { return glm::quat(q[3], q[0], q[1], q[2]); }

// Columns (0, −1, 0), (0, 0, 1), (−1, 0, 0): the camera axes in the render frame.
const glm::quat kCameraToRender = FromXyzw(kCoordinateTransformQuat);
const glm::quat kRenderToCamera = FromXyzw(kCoordinateTransformQuatInverse);

}  // namespace

// Conjugation keeps the angle of the turn and changes its axis. The product reads right to left:
// into the render frame, through q, and back to the camera.
glm::quat ApplyQuatCoordinateTransform(const glm::quat& q) { return kRenderToCamera * q * kCameraToRender; }

glm::quat ApplyQuatCoordinateTransformInverse(const glm::quat& q) { return kCameraToRender * q * kRenderToCamera; }

// Adding π/4 centres each quadrant on its answer, so the signs of sine and cosine pick the nearest
// right angle: 1.5 rad becomes 2.285, with sine positive and cosine negative, giving 90. NaN or
// infinity fails all four tests and ends as a logged 0.
int Stabilizer::RadianToDegreeEnumFunc(float radians) {
  const auto a = static_cast<float>(radians + 0.7853981633974483);
  const float s = std::sin(a), c = std::cos(a);
  if (s >= 0 && c >= 0) return 0;
  if (s >= 0 && c <= 0) return 90;
  if (s <= 0 && c <= 0) return 180;
  if (s <= 0 && c >= 0) return 270;
  LLOG(ERROR) << "invalid radians:" << radians;
  return 0;
}

glm::vec3 Stabilizer::GetFaceViewAngles(const cvn::MediaSampleTime& time, int face) {
  const double t = ToGyroTimeMs(time, 0);
  const glm::quat s = GetStabilizerQuaternion(t);
  const glm::quat f = GetFilterQuaternion(t);
  const glm::quat y(std::cos(1.5707964f), 0.0f, std::sin(1.5707964f), 0.0f);
  const glm::quat r = (y * f) * s;
  static const glm::vec3 kFaces[6] = {{0, 0, -1}, {0, 1, 0}, {0, 0, 1}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}};
  const glm::vec3 d = face >= 0 && face < 6 ? kFaces[face] : glm::vec3(0.0f);
  const glm::vec3 u(r.x, r.y, r.z);
  // Rotates d by r without building a matrix; the formula holds for a unit r.
  const glm::vec3 v = d + 2.0f * r.w * glm::cross(u, d) + 2.0f * glm::cross(u, glm::cross(u, d));
  const float len = glm::length(v);
  const float pitch = len > 0 ? std::asin(v.y / len) : 0.0f;
  // Yaw runs from −z towards −x: v = (−1, 0, 0) gives π/2.
  return {pitch, std::atan2(-v.x, -v.z), 0.0f};
}

double Stabilizer::GetMainRotationAngle2DWrapper(const std::vector<uint8_t>& records, const std::string& offset,
                                                 int mode, double threshold) {
  if (!OffsetUtil::HasLensConfig(offset)) {
    LLOG(ERROR) << "Invalid offset. offset:" << offset;
    return 0;
  }
  // A record is int64 milliseconds, three acceleration doubles and three gyro doubles: 8 + 24 + 24
  // bytes. A trailing part record is dropped, so 120 bytes give two samples.
  constexpr size_t kRecordSize = 56;
  std::vector<cvn::ImuSample> samples(records.size() / kRecordSize);
  for (size_t i = 0; i < samples.size(); ++i) {
    const uint8_t* r = records.data() + i * kRecordSize;
    int64_t ms;
    std::memcpy(&ms, r, 8);
    std::memcpy(samples[i].acc, r + 8, 24);
    std::memcpy(samples[i].gyro, r + 32, 24);
    samples[i].time = static_cast<double>(ms) / 1000.0;
  }
  return cvn::MainRotationAngle2D(samples, offset, mode, threshold);
}

bool Stabilizer::CanLoadStabFromCachedBuffer(int gyroType, int gyroAlgorithm,
                                             const std::shared_ptr<std::vector<char>>& buffer) {
  if (!buffer || buffer->empty()) return false;
  cvn::Stabilizer::GyroStabilizer probe(gyroType, gyroAlgorithm, 1);
  if (!LoadCachedGyroState(probe, *buffer)) {
    LLOG(ERROR) << "GyroData Cache Buff is invalid.";
    return false;
  }
  return true;
}

bool Stabilizer::CanLoadStabFromCachedFile(int gyroType, int gyroAlgorithm, const std::string& path) {
  if (path.empty() || !awl::IsFile(path)) return false;
  cvn::Stabilizer::GyroStabilizer probe(gyroType, gyroAlgorithm, 1);
  if (!probe.LoadFromFile(path)) {
    LLOG(ERROR) << "GyroData Cache serialized file is invalid.";
    return false;
  }
  return true;
}

bool Stabilizer::CanLoadBulletTimeFromCachedBuffer(int gyroType, const std::shared_ptr<std::vector<char>>& buffer) {
  if (!buffer || buffer->empty()) return false;
  cvn::BulletViewportAlys probe(gyroType, 1);
  if (!probe.Deserialize(*buffer)) {
    LLOG(ERROR) << "BulletTime Cache Buff is invalid.";
    return false;
  }
  return true;
}

}  // namespace olmrender
