/*
 * Combines user angles, distance, facing and a gyro filter's output into one camera matrix.
 * Checked setters keep the old value when a new one is refused. UpdateFrame brings in the filter
 * in one of two ways: its orientation is kept beside the user's angles, or a tracking filter
 * supplies yaw and pitch itself. With two lenses and full directional stabilisation, a stored
 * lockedRotation_ takes the place of the product of frame, yaw and pitch; SetYaw, SetPitch and
 * UpdateFrame recompute it, and SetRotation works the angles back out of it.
 */
#include "RenderModel/base_camera_controller.h"

#include <cmath>
#include <sstream>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "Util/offset_util.h"
#include "Util/sphere_view_point.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

constexpr float kPi = 3.14159265358979f;

// A timeline value of -1, within 1e-5, stands for no timestamp.
bool IsNoPts(double pts) { return std::fabs(pts + 1.0) < 1e-5; }

// Glm's inverse: the conjugate over the squared norm.
glm::quat Inv(const glm::quat& q) { return glm::inverse(q); }

// Looks at the numbers only and does not ask for unit length.
bool AllFinite(const glm::quat& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

std::string Text(const glm::quat& q) {
  std::ostringstream os;
  os << "(w " << q.w << ", x " << q.x << ", y " << q.y << ", z " << q.z << ")";
  return os.str();
}

std::string Text(const glm::vec3& v) {
  std::ostringstream os;
  os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
  return os.str();
}

// Callers wrap this in a lambda, so the text is not built unless the check asks for it.
template <class... T>
std::string Join(const T&... parts) {
  std::ostringstream os;
  (os << ... << parts);
  return os.str();
}

}  // namespace

// The product yaw about y, pitch about x, roll about z, written out in half angles; roll acts
// first on a vector. glm's constructor takes w first. Yaw pi/2 alone gives w = y = 0.707.
glm::quat QuatFromYawPitchRoll(float yaw, float pitch, float roll) {
  const float cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
  const float cx = std::cos(pitch / 2), sx = std::sin(pitch / 2);
  const float cz = std::cos(roll / 2), sz = std::sin(roll / 2);
  return glm::quat(cy * cx * cz + sy * sx * sz, cy * sx * cz + sy * cx * sz, sy * cx * cz - cy * sx * sz,
                   cy * cx * sz - sy * sx * cz);
}

// Zero angles look along -z, positive yaw turns toward -x and positive pitch toward +y: (-1, 0, 0)
// gives yaw pi/2 and pitch 0. The vector must not be zero, as its length is a divisor.
glm::vec2 DirectionToYawPitch(const glm::vec3& v) {
  return glm::vec2(std::atan2(-v.x, -v.z), std::asin(v.y / glm::length(v)));
}

glm::vec2 QuatToYawPitch(const glm::quat& q) {
  const glm::vec3 v = q * glm::vec3(0.0f, 0.0f, -1.0f);
  float yaw = std::atan2(-v.x, -v.z);
  float pitch = std::asin(v.y / glm::length(v));
  // This expression is the y part of the turned up vector. At or below 0 the view is upside down,
  // which asin cannot show as it stops at pi/2. Pitch 2.0 with yaw 0 first reads as pitch 1.14 and
  // yaw +-pi; the correction gives 2.0 and 0 again.
  if (1.0f - 2.0f * (q.x * q.x + q.z * q.z) <= 0.0f) {
    pitch = kPi - pitch;
    yaw = yaw + kPi;
    // One subtraction is enough: pitch is at most 3/2 pi here and yaw at most 2 pi.
    if (pitch >= kPi) pitch -= 2.0f * kPi;
    if (yaw >= kPi) yaw -= 2.0f * kPi;
  }
  return glm::vec2(yaw, pitch);
}

// Reads yaw and pitch out of the rotation, drops the third angle and builds a new quaternion. A
// rotation made of yaw and pitch alone comes back unchanged, apart from a possible sign.
glm::quat YawPitchOnly(const glm::quat& q) {
  const float test = q.x * q.y + q.z * q.w;
  float yaw, pitch;
  // test is half the sine of the dropped angle. Near +-0.5 yaw and pitch turn about the same axis
  // and cannot be told apart, so pitch takes the whole turn. A yaw of +-2 pi turns nothing and
  // only flips the quaternion's sign.
  if (test > 0.499f) {
    yaw = 2.0f * kPi;
    pitch = 2.0f * std::atan2(q.x, q.w);
  } else if (test < -0.499f) {
    yaw = -2.0f * kPi;
    pitch = -2.0f * std::atan2(q.x, q.w);
  } else {
    yaw = std::atan2(2 * q.y * q.w - 2 * q.x * q.z, 1 - 2 * q.y * q.y - 2 * q.z * q.z);
    pitch = std::atan2(2 * q.x * q.w - 2 * q.y * q.z, 1 - 2 * q.x * q.x - 2 * q.z * q.z);
  }
  return QuatFromYawPitchRoll(yaw, pitch, 0.0f);
}

BaseCameraController::BaseCameraController() = default;
BaseCameraController::~BaseCameraController() = default;

// Holds mutex_ for the whole of f, and as it is recursive f may come back here on the same thread.
// The setters below do not take it, so calls that belong together go through here.
void BaseCameraController::RunLocked(const std::function<void()>& f) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  f();
}

bool BaseCameraController::CheckAngle(CameraRefusals::Kind kind, const char* name, float value) {
  return refusals_.Check(kind, IsCameraAngle(value), [&] { return Join("a ", name, " of ", value, " rad"); });
}

// Tests against the clip planes now stored, while TakeProjection tests new planes against the
// stored distance. When both change, the first call must already fit the old partner.
bool BaseCameraController::CheckDistance(float d) {
  return refusals_.Check(CameraRefusals::kDistance, IsSphereInView(d, projection_[2], projection_[3]), [&] {
    return Join("a distance of ", d, ": from there no part of the unit sphere lies between the clip planes at ",
                projection_[2], " and ", projection_[3]);
  });
}

// Callers change one value in a copy and pass the whole, so a refusal leaves projection_ as it
// was.
void BaseCameraController::TakeProjection(const CameraProjection& p, CameraRefusals::Kind kind,
                                          const std::function<std::string()>& what) {
  if (refusals_.Check(kind, IsProjection(p) && IsSphereInView(distance_, p[2], p[3]), what)) projection_ = p;
}

// The slots are 0 fov, 1 aspect, 2 near, 3 far, 4 zoom, 5 horizontal scale, 6 vertical scale.
void BaseCameraController::SetProjection(const CameraProjection& p) {
  TakeProjection(p, CameraRefusals::kProjection, [&] {
    return Join("a projection of fov ", p[0], ", aspect ", p[1], ", near ", p[2], ", far ", p[3], ", zoom ", p[4],
                ", scales ", p[5], " and ", p[6], ": it has no frustum, or no part of the unit sphere at distance ",
                distance_, " lies between its clip planes");
  });
}

void BaseCameraController::SetDistance(float d) {
  if (CheckDistance(d)) distance_ = d;
}

void BaseCameraController::SetAspect(float a) {
  CameraProjection p = projection_;
  p[1] = a;
  TakeProjection(p, CameraRefusals::kAspect, [a] { return Join("an aspect of ", a, ": it must be a number above 0"); });
}

void BaseCameraController::SetFov(float f) {
  CameraProjection p = projection_;
  p[0] = f;
  TakeProjection(p, CameraRefusals::kFov,
                 [f] { return Join("a field of view of ", f, " rad: a view projects only between 0 and pi"); });
}

void BaseCameraController::SetHorizontalScale(float s) {
  CameraProjection p = projection_;
  p[5] = s;
  TakeProjection(p, CameraRefusals::kScale,
                 [s] { return Join("a horizontal scale of ", s, ": it must be a number above 0"); });
}

void BaseCameraController::SetVerticalScale(float s) {
  CameraProjection p = projection_;
  p[6] = s;
  TakeProjection(p, CameraRefusals::kScale,
                 [s] { return Join("a vertical scale of ", s, ": it must be a number above 0"); });
}

void BaseCameraController::SetFacingRotation(const glm::quat& f) {
  if (refusals_.Check(CameraRefusals::kFacing, IsRotation(f),
                      [&] { return "a facing rotation of " + Text(f) + ": it is not a unit quaternion of numbers"; }))
    facing_ = f;
}

// Notes which frame the angles belong to, so that UpdateFrame can restart a tracking filter at
// that time. Both angles are checked before either is stored.
void BaseCameraController::SetAnglesAtFrame(float yaw, float pitch, const cvn::MediaSampleTime& frame) {
  if (!CheckAngle(CameraRefusals::kYaw, "yaw", yaw) || !CheckAngle(CameraRefusals::kPitch, "pitch", pitch)) return;
  yaw_ = yaw;
  pitch_ = pitch;
  frameTime_ = frame;
}

// Matters only with a tracking filter and no frame time yet: UpdateFrame would then tie the new
// angles to whichever frame comes next.
void BaseCameraController::WarnWithoutFrame(const char* message) {
  if (!gyroFilter_) return;
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  if (IsNoPts(frameTime_.timelineMs) && IsGyroFilterTrackOrientation(lock)) LLOG(WARNING) << message;
}

void BaseCameraController::SetYaw(float yaw) {
  if (!CheckAngle(CameraRefusals::kYaw, "yaw", yaw)) return;
  WarnWithoutFrame("set yaw without frame timestamp given, this may cause camera rotation unexpected");
  yaw_ = yaw;
  UpdateLockedRotation();
}

void BaseCameraController::SetPitch(float pitch) {
  if (!CheckAngle(CameraRefusals::kPitch, "pitch", pitch)) return;
  WarnWithoutFrame("set pitch without frame timestamp given, this may cause camera rotation unexpected");
  pitch_ = pitch;
  UpdateLockedRotation();
}

void BaseCameraController::SetRoll(float roll) {
  if (!CheckAngle(CameraRefusals::kRoll, "roll", roll)) return;
  roll_ = roll;
  UpdateLockedRotation();
}

void BaseCameraController::SetPose(float yaw, float pitch, float roll, float distance) {
  // The pose is taken whole or not at all.
  if (!CheckAngle(CameraRefusals::kYaw, "yaw", yaw) || !CheckAngle(CameraRefusals::kPitch, "pitch", pitch) ||
      !CheckAngle(CameraRefusals::kRoll, "roll", roll) || !CheckDistance(distance))
    return;
  yaw_ = yaw;
  pitch_ = pitch;
  roll_ = roll;
  distance_ = distance;
  UpdateLockedRotation();
}

void BaseCameraController::AddYaw(float delta) {
  // The sum is tested, not the step, because the sum is what gets stored.
  if (!CheckAngle(CameraRefusals::kYaw, "yaw", yaw_ + delta)) return;
  yaw_ += delta;
  UpdateLockedRotation();
}

void BaseCameraController::AddPitch(float delta) {
  if (!CheckAngle(CameraRefusals::kPitch, "pitch", pitch_ + delta)) return;
  pitch_ += delta;
  UpdateLockedRotation();
}

// Differs from SetYaw only in leaving out the warning about a missing frame time; the angle is
// still checked.
void BaseCameraController::SetYawUnchecked(float yaw) {
  if (!CheckAngle(CameraRefusals::kYaw, "yaw", yaw)) return;
  yaw_ = yaw;
  UpdateLockedRotation();
}

void BaseCameraController::SetPitchUnchecked(float pitch) {
  if (!CheckAngle(CameraRefusals::kPitch, "pitch", pitch)) return;
  pitch_ = pitch;
  UpdateLockedRotation();
}

// With a filter, its own ability decides and the override can only cause a warning; without one
// the override decides, false by default. The caller must already hold the filter's mutex.
bool BaseCameraController::IsGyroFilterTrackOrientation(GyroFilter::Lock& lock) {
  if (!gyroFilter_) return trackOverride_.value_or(false);
  const bool capable = gyroFilter_->SupportTrackCameraOrientation(lock);
  if (trackOverride_.has_value() && *trackOverride_ != capable)
    LLOG(WARNING) << "camera orientation track mode mismatch with gyro filter type(set track with gyro filter: "
                  << (*trackOverride_ ? "yes" : "no") << ", filter indeed: " << (capable ? "yes" : "no");
  return capable;
}

void BaseCameraController::UpdateFrame(const cvn::MediaSampleTime& t) {
  if (!gyroFilter_) {
    LLOG(ERROR) << "update frame, but no filter set yet";
    return;
  }
  // Held to the end of the call. UpdateLockedRotation takes the same mutex again on this thread,
  // so it has to allow re-entry.
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  const double g = gyroFilter_->ToGyroTimeSec(t);
  if (!IsGyroFilterTrackOrientation(lock)) {
    const Eigen::Quaterniond q = gyroFilter_->GetOrient(g);
    const glm::quat orientation = ApplyQuatCoordinateTransform(glm::quat(
        static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z())));
    // A refused orientation leaves the previous frame's orientation and time in place together.
    if (!refusals_.Check(CameraRefusals::kFrameOrientation, AllFinite(orientation), [&] {
          return Join("the gyro filter's orientation ", Text(orientation), " of the frame at ", t.timelineMs,
                      " ms (gyro time ", g, " s): it is not a rotation of numbers");
        }))
      return;
    frameOrientation_ = orientation;
    frameTime_ = t;
    UpdateLockedRotation();
    return;
  }
  // A tracking filter already puts its movement into yaw and pitch. A frame orientation left here
  // would be counted a second time in GetCameraOrientation.
  frameOrientation_ = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  // While held, only frameTime_ moves on and trackedFrameTime_ stays behind. Once they are over
  // 0.1 ms apart, the first update after the hold restarts the filter from the held angles.
  if (trackingHeld_) {
    frameTime_ = t;
    return;
  }
  // A difference from what the last tracked update stored means the angles or time were set
  // elsewhere, so the filter restarts from them. A yaw only 0.005 rad off stays under the limit,
  // and the filter's value replaces it.
  if (std::fabs(trackedYaw_ - yaw_) > 0.01f || std::fabs(trackedPitch_ - pitch_) > 0.01f ||
      std::fabs(trackedFrameTime_.timelineMs - frameTime_.timelineMs) > 0.1) {
    const cvn::MediaSampleTime s = IsNoPts(frameTime_.timelineMs) ? t : frameTime_;
    const double gs = gyroFilter_->ToGyroTimeSec(s);
    // The filter counts pitch with the opposite sign, so it is negated here and again on the way
    // back.
    gyroFilter_->UpdateCameraTrackOrientation(lock, gs, yaw_, -static_cast<double>(pitch_));
    LLOG(INFO) << "reset euler angle, frame segment: " << s.index << " pts: " << s.timelineMs
               << "ms, gyro time: " << gs << "s";
  }
  double y = 0.0, p = 0.0;
  if (!gyroFilter_->GetCameraTrackOrientation(lock, g, y, p)) {
    LLOG(ERROR) << "failed get angle from filter, gyro time: " << g << " (segment: " << t.index
                << ", pts: " << t.timelineMs << ") ms";
    return;
  }
  const float trackedYaw = static_cast<float>(y), trackedPitch = static_cast<float>(-p);
  if (refusals_.Check(CameraRefusals::kTrackedAngles, IsCameraAngle(trackedYaw) && IsCameraAngle(trackedPitch), [&] {
        return Join("the gyro filter's tracked yaw ", y, " and pitch ", -p, " at gyro time ", g,
                    " s: they are not numbers");
      })) {
    yaw_ = trackedYaw;
    pitch_ = trackedPitch;
    // The same values go into both sets, so the next call does not take the filter's own angles
    // for a change made from outside.
    trackedYaw_ = yaw_;
    trackedPitch_ = pitch_;
    trackedFrameTime_ = t;
    frameTime_ = t;
  }
}

bool BaseCameraController::UsesLockedRotation() {
  if (!gyroFilter_) return false;
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  // A w of exactly 1 is the identity, which UpdateFrame also stores for a tracking filter. The
  // locked mode needs a real orientation from the filter.
  return OffsetUtil::GetLensCount(gyroFilter_->GetLensOffset(lock)) == 2 && frameOrientation_.w != 1.0f &&
         !gyroFilter_->SupportTrackCameraOrientation(lock) &&
         gyroFilter_->GetStabType(lock) == StabType::kFullDirectional;
}

void BaseCameraController::UpdateLockedRotation() {
  if (!UsesLockedRotation()) return;
  // The frame's turn is carried into the facing's axes and joined with the user's. Without
  // YawPitchOnly, facing_ times this would equal the unlocked product; with it, the roll of the
  // frame drops out.
  lockedRotation_ = YawPitchOnly(Inv(facing_) * frameOrientation_ * facing_ * YawPitchRotation());
}

glm::quat BaseCameraController::YawPitchRotation() const { return QuatFromYawPitchRoll(yaw_, pitch_, 0.0f); }

glm::quat BaseCameraController::RollRotation() const {
  return glm::quat(std::cos(roll_ / 2), 0.0f, 0.0f, std::sin(roll_ / 2));
}

glm::quat BaseCameraController::GetRotation() { return UsesLockedRotation() ? lockedRotation_ : YawPitchRotation(); }

void BaseCameraController::SetRotation(const glm::quat& q) {
  if (!refusals_.Check(CameraRefusals::kRotation, IsRotation(q),
                       [&] { return "a rotation of " + Text(q) + ": it is not a unit quaternion of numbers"; }))
    return;
  glm::vec2 yp;
  if (!UsesLockedRotation()) {
    yp = QuatToYawPitch(q);
  } else {
    lockedRotation_ = q;
    // Undoes what UpdateLockedRotation does: p is the frame's turn in the facing's axes, and
    // removing it leaves the user's part. Roll is dropped on the way, so the angles need not
    // reproduce q exactly.
    const glm::quat p = Inv(facing_) * frameOrientation_ * facing_;
    yp = QuatToYawPitch(YawPitchOnly(Inv(p) * q));
  }
  yaw_ = yp.x;
  pitch_ = yp.y;
}

glm::quat BaseCameraController::GetUserRotation() {
  if (gyroFilter_) {
    GyroFilter::Lock lock(gyroFilter_->mutex_);
    // Yaw and pitch then come from the filter, so there is no separate user turn to report.
    if (IsGyroFilterTrackOrientation(lock)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  }
  return YawPitchRotation();
}

void BaseCameraController::LookAt(const glm::vec3& d) {
  if (!refusals_.Check(CameraRefusals::kDirection, IsDirection(d),
                       [&] { return "to look along " + Text(d) + ": it is no direction"; }))
    return;
  if (UsesLockedRotation()) {
    // The locked rotation already contains the frame's turn, so only the facing is undone; the
    // unlocked path below undoes both. Going through SetRotation keeps lockedRotation_ and the
    // angles in step.
    const glm::vec3 e = Inv(facing_) * d;
    SetRotation(QuatFromYawPitchRoll(std::atan2(-e.x, -e.z), std::asin(e.y / glm::length(e)), 0.0f));
    return;
  }
  const glm::vec2 yp = DirectionToYawPitch(Inv(frameOrientation_ * facing_) * d);
  yaw_ = yp.x;
  pitch_ = yp.y;
}

void BaseCameraController::RotateBetween(const glm::vec3& a, const glm::vec3& b) {
  if (!refusals_.Check(CameraRefusals::kDirection, IsDirection(a) && IsDirection(b), [&] {
        return "to turn from " + Text(a) + " to " + Text(b) + ": they are not both directions";
      }))
    return;
  // glm::rotation expects unit vectors. The camera turns by the inverse of r, so what lay along a
  // then appears where b was, as when a picture is dragged.
  const glm::quat r = glm::rotation(glm::normalize(a), glm::normalize(b));
  if (UsesLockedRotation()) {
    SetRotation(YawPitchOnly(Inv(r) * lockedRotation_));
    return;
  }
  const glm::quat gf = frameOrientation_ * facing_;
  // Turns the full orientation, then takes frame and facing off the front so that the user's part
  // remains. Only yaw and pitch are read back; roll_ stays as it was.
  const glm::vec2 yp = QuatToYawPitch(Inv(gf) * Inv(r) * (gf * YawPitchRotation() * RollRotation()));
  yaw_ = yp.x;
  pitch_ = yp.y;
}

// A facing of 1 is a half turn about y, in effect the quaternion (0, 0, 1, 0) with w first. Other
// values give the identity.
void BaseCameraController::SetFacing(int facing) {
  facing_ = facing == 1 ? glm::quat(std::cos(kPi / 2), 0.0f, std::sin(kPi / 2), 0.0f)
                        : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

glm::quat BaseCameraController::GetCameraOrientation() {
  if (UsesLockedRotation()) return facing_ * lockedRotation_ * RollRotation();
  // The rightmost factor acts first: roll, then pitch and yaw, then facing, then the frame.
  return frameOrientation_ * facing_ * YawPitchRotation() * RollRotation();
}

glm::mat4 BaseCameraController::GetCameraMatrix() {
  // The shift stands on the right, so it runs along the camera's own z axis and the camera looks
  // back at the centre. With no rotation and a distance of 2 it sits at (0, 0, 2).
  return glm::mat4_cast(GetCameraOrientation()) * glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, distance_));
}

void BaseCameraController::ApplyToCamera(Kestrel::PerspectiveCamera& camera) {
  camera.SetNear(projection_[2]);
  camera.SetFar(projection_[3]);
  camera.SetZoom(projection_[4]);
  camera.SetFov(projection_[0]);
  camera.SetAspect(projection_[1]);
  camera.SetZoomX(projection_[5]);
  camera.SetZoomY(projection_[6]);
  camera.SetFromMatrix(GetCameraMatrix());
}

bool BaseCameraController::ScreenPointToSphere(const glm::vec2& screenPoint, glm::vec3& spherePoint) {
  return ViewPointToUnitSphere(screenPoint, GetCameraMatrix(), GetFov(), GetAspect(), spherePoint);
}

bool BaseCameraController::SpherePointToScreen(const glm::vec3& spherePoint, glm::vec2& screenPoint) {
  return UnitSphereToViewPoint(spherePoint, GetCameraMatrix(), GetFov(), GetAspect(), screenPoint);
}

}  // namespace olmrender
