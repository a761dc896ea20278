// The sphere view's camera: the rotation helpers, the base controller
// without a gyro filter, and the interactive controller's gestures, limits,
// view modes and listeners, all without input devices.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "RenderModel/camera_controller.h"
#include "Util/sphere_view_point.h"
#include "llog/testing/log_capture.h"

namespace olmrender {
namespace {

using Kestrel::InputEvent;
constexpr float kPi = 3.14159265f;

// Takes the smaller of the lengths of a - b and a + b, so a result passes whichever of its two
// signs it carries. On failure both are printed as w x y z.
void ExpectQuat(const glm::quat& a, const glm::quat& b, float tol = 1e-5f) {
  // q and -q are one rotation.
  const float d = std::min(glm::length(glm::vec4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w)),
                           glm::length(glm::vec4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w)));
  EXPECT_LT(d, tol) << a.w << " " << a.x << " " << a.y << " " << a.z << " vs " << b.w << " " << b.x << " " << b.y
                    << " " << b.z;
}

// Each axis is turned alone first, then all three together, where the order of the factors
// matters. Roll stands rightmost, so it acts on a vector first and yaw acts last.
TEST(CameraRotationHelpers, YawPitchRollIsTheProductOfTheAxisTurns) {
  struct Case {
    float yaw, pitch, roll;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{0.7f, 0, 0}, Case{0, -0.4f, 0}, Case{0, 0, 1.1f}, Case{1.2f, 0.3f, -0.6f},
                        Case{-2.5f, 1.4f, 2.9f}}) {
    const glm::quat expected = glm::angleAxis(c.yaw, glm::vec3(0, 1, 0)) * glm::angleAxis(c.pitch, glm::vec3(1, 0, 0)) *
                               glm::angleAxis(c.roll, glm::vec3(0, 0, 1));
    ExpectQuat(QuatFromYawPitchRoll(c.yaw, c.pitch, c.roll), expected);
  }
}

// Yaw 0 and pitch 0 look along -z, yaw grows towards -x and pitch towards +y. The vectors need not
// be unit length: (0, 1, -1) still gives a pitch of pi/4. For (1, 0, 1) the yaw is atan2(-1, -1) =
// -3 pi/4.
TEST(CameraRotationHelpers, DirectionsAndQuaternionsGiveYawAndPitch) {
  struct Case {
    glm::vec3 v;
    float yaw, pitch;
  };
  for (const Case& c : {Case{{0, 0, -1}, 0, 0}, Case{{-1, 0, 0}, kPi / 2, 0}, Case{{0, 1, -1}, 0, kPi / 4},
                        Case{{1, 0, 1}, -3 * kPi / 4, 0}}) {
    const glm::vec2 yp = DirectionToYawPitch(c.v);
    EXPECT_NEAR(yp.x, c.yaw, 1e-5f);
    EXPECT_NEAR(yp.y, c.pitch, 1e-5f);
  }
  // An ordinary turn reads back as it was built.
  const glm::vec2 back = QuatToYawPitch(QuatFromYawPitchRoll(0.8f, -0.3f, 0.0f));
  EXPECT_NEAR(back.x, 0.8f, 1e-5f);
  EXPECT_NEAR(back.y, -0.3f, 1e-5f);
  // A camera turned upside down by 0.9 rad past the pole about X: pitch folds
  // over the pole into (-pi, pi), yaw turns by pi.
  const glm::quat overPole = glm::angleAxis(kPi / 2 + 0.9f, glm::vec3(1, 0, 0));
  const glm::vec2 folded = QuatToYawPitch(overPole);
  const glm::vec3 v = overPole * glm::vec3(0, 0, -1);
  // v.y is sin(pi/2 + 0.9) = cos 0.9 = 0.622, whose asin is 0.671, the pitch without the fold. pi
  // - 0.671 = 2.471 is again the pi/2 + 0.9 that went in.
  EXPECT_NEAR(folded.y, kPi - std::asin(v.y), 1e-5f);
  EXPECT_LT(folded.y, kPi);
  // The raw yaw is -pi (it looks back along +z); turned by pi it is 0.
  EXPECT_NEAR(folded.x, 0.0f, 1e-5f);
  // The half turn about X itself.
  const glm::vec2 half = QuatToYawPitch(glm::quat(0.0f, 1.0f, 0.0f, 0.0f));
  // Pitches of pi and -pi are the same turn; here the negative one is expected, so code that
  // compares pitches must not count on +pi.
  EXPECT_NEAR(half.y, -kPi, 1e-5f);
  EXPECT_NEAR(half.x, 0.0f, 1e-5f);
}

TEST(CameraRotationHelpers, YawPitchOnlyKeepsAYawPitchTurnAndItsPoleAnswers) {
  const glm::quat noRoll = YawPitchOnly(QuatFromYawPitchRoll(0.5f, 0.25f, 0.0f));
  ExpectQuat(noRoll, QuatFromYawPitchRoll(0.5f, 0.25f, 0.0f));
  // x y + z w = 0.5: yaw 2 pi (a full turn), pitch 2 atan2(x, w).
  const glm::quat pole(0.5f, 0.5f, 0.5f, 0.5f);
  // atan2(0.5, 0.5) is pi/4, so the pitch is pi/2. A yaw of 2 pi turns nothing but can flip the
  // quaternion's sign, which ExpectQuat lets pass.
  ExpectQuat(YawPitchOnly(pole), QuatFromYawPitchRoll(2 * kPi, 2 * std::atan2(0.5f, 0.5f), 0.0f));
  // Here x y + z w is -0.25 - 0.25 = -0.5, the opposite pole, and both angles change sign: yaw -2
  // pi, pitch -pi/2.
  ExpectQuat(YawPitchOnly(glm::quat(0.5f, 0.5f, -0.5f, -0.5f)) ,
             QuatFromYawPitchRoll(-2 * kPi, -2 * std::atan2(0.5f, 0.5f), 0.0f));
}

TEST(BaseCameraController, ANewControllerSitsAtTheCentreWithTheDefaultProjection) {
  BaseCameraController c;
  const glm::mat4 m = c.GetCameraMatrix();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(m[i][j], i == j ? 1.0f : 0.0f);
  // In order: fov, aspect, near, far, zoom, zoom x and zoom y, as the getters after ApplyToCamera
  // show.
  const CameraProjection expected{1.6580628f, 1.0f, 0.01f, 2000.0f, 1.0f, 1.0f, 1.0f};
  EXPECT_EQ(c.GetProjection(), expected);
  // A pts of -1 stands for no frame taken yet.
  EXPECT_EQ(c.GetFramePts(), -1.0);

  Kestrel::PerspectiveCamera camera(1.0f, 2.0f, "c", glm::vec3(0, 1, 0));
  c.SetPose(0.0f, 0.0f, 0.0f, 0.5f);
  // All seven values differ from each other and from the defaults, so a field that is swapped or
  // left out of ApplyToCamera shows up.
  c.SetProjection({0.9f, 1.5f, 0.1f, 100.0f, 2.0f, 1.25f, 0.75f});
  c.ApplyToCamera(camera);
  EXPECT_EQ(camera.GetFov(), 0.9f);
  EXPECT_EQ(camera.GetAspect(), 1.5f);
  EXPECT_EQ(camera.GetNear(), 0.1f);
  EXPECT_EQ(camera.GetFar(), 100.0f);
  EXPECT_EQ(camera.GetZoom(), 2.0f);
  EXPECT_EQ(camera.GetZoomX(), 1.25f);
  EXPECT_EQ(camera.GetZoomY(), 0.75f);
  // glm indexes column first, so [3][2] is the z of the translation. The pose's fourth value, the
  // distance, moves the unturned camera back along +z.
  EXPECT_NEAR(camera.GetWorldMatrix()[3][2], 0.5f, 1e-6f);
}

TEST(BaseCameraController, CameraMatrixTurnsByFacingYawPitchAndRoll) {
  BaseCameraController c;
  c.SetPose(0.4f, -0.2f, 0.3f, 0.6f);
  c.SetFacing(1);
  const glm::quat f = glm::angleAxis(kPi, glm::vec3(0, 1, 0));
  // The facing is the outermost turn: it is applied after yaw, pitch and roll, about the world's y
  // axis.
  const glm::quat q = f * QuatFromYawPitchRoll(0.4f, -0.2f, 0.0f) * glm::angleAxis(0.3f, glm::vec3(0, 0, 1));
  ExpectQuat(c.GetCameraOrientation(), q);
  const glm::vec4 position = c.GetCameraMatrix() * glm::vec4(0, 0, 0, 1);
  // The distance is laid along the camera's own z after all turns, so the camera orbits the centre
  // and keeps looking through it.
  const glm::vec3 expected = q * glm::vec3(0, 0, 0.6f);
  EXPECT_NEAR(glm::length(glm::vec3(position) - expected), 0.0f, 1e-5f);
  c.SetFacing(0);
  ExpectQuat(c.GetFacingRotation(), glm::quat(1, 0, 0, 0));
}

TEST(BaseCameraController, WithoutAFilterFramesAreOnlyLogged) {
  llog::testing::LogCapture log;
  BaseCameraController c;
  c.SetYaw(0.3f);
  c.UpdateFrame(cvn::MediaSampleTime(0, 40.0, 40.0));
  EXPECT_NE(log.Text().find("update frame, but no filter set yet"), std::string::npos);
  // The frame at 40 ms is not recorded: without a filter the pts keeps its initial value, and the
  // yaw set before stays as it was.
  EXPECT_EQ(c.GetFramePts(), -1.0);
  EXPECT_EQ(c.GetYaw(), 0.3f);
  EXPECT_FALSE(c.UsesLockedRotation());
  ExpectQuat(c.GetUserRotation(), QuatFromYawPitchRoll(0.3f, 0.0f, 0.0f));
}

TEST(SphereViewPoints, RaysFromTheCameraMeetTheUnitSphere) {
  glm::vec3 hit;
  // The view point runs from 0 to 1 across the view, so (0.5, 0.5) is the ray straight ahead. The
  // two numbers after the camera matrix are fov and aspect.
  ASSERT_TRUE(ViewPointToUnitSphere({0.5f, 0.5f}, glm::mat4(1.0f), 1.6f, 1.0f, hit));
  EXPECT_NEAR(glm::length(hit - glm::vec3(0, 0, -1)), 0.0f, 1e-6f);
  // From behind the centre the far side is hit.
  const glm::mat4 back = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 0.6f));
  ASSERT_TRUE(ViewPointToUnitSphere({0.5f, 0.5f}, back, 1.6f, 1.0f, hit));
  // The camera at z = 0.6 is inside the sphere, so the ray along -z has just one meeting point in
  // front of it, 1.6 away.
  EXPECT_NEAR(glm::length(hit - glm::vec3(0, 0, -1)), 0.0f, 1e-6f);
  // Outside the sphere looking away, and looking past it.
  const glm::mat4 outside = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -3.0f));
  // At z = -3 the camera looks along -z, so both points where the ray's line cuts the sphere lie
  // behind it and must not count.
  EXPECT_FALSE(ViewPointToUnitSphere({0.5f, 0.5f}, outside, 1.0f, 1.0f, hit));
  const glm::mat4 beside = glm::translate(glm::mat4(1.0f), glm::vec3(2.0f, 0, 3.0f));
  // The ray keeps x = 2 all the way, so it passes the centre at a distance of 2, more than the
  // radius of 1.
  EXPECT_FALSE(ViewPointToUnitSphere({0.5f, 0.5f}, beside, 0.2f, 1.0f, hit));

  glm::vec2 uv;
  EXPECT_TRUE(UnitSphereToViewPoint(glm::vec3(0, 0, -1), glm::mat4(1.0f), 1.6f, 1.0f, uv));
  EXPECT_NEAR(uv.x, 0.5f, 1e-6f);
  EXPECT_NEAR(uv.y, 0.5f, 1e-6f);
  // The point lies behind the camera. A projection that only divided by depth would put it at the
  // centre of the view.
  EXPECT_FALSE(UnitSphereToViewPoint(glm::vec3(0, 0, 1), glm::mat4(1.0f), 1.6f, 1.0f, uv));
  // A point inside the depth range but outside the view still gets its view point.
  EXPECT_FALSE(UnitSphereToViewPoint(glm::normalize(glm::vec3(-3, 0, -1)), glm::mat4(1.0f), 1.0f, 1.0f, uv));
  // The point's x over depth is -3, while half a fov of 1 rad reaches only tan 0.5 = 0.546. That
  // puts uv.x near (1 - 3 / 0.546) / 2 = -2.2, so uv is written although the call returns false.
  EXPECT_LT(uv.x, 0.0f);
  // There and back through a turned camera.
  BaseCameraController c;
  c.SetPose(0.7f, -0.3f, 0.2f, 0.4f);
  c.SetAspect(1.5f);
  ASSERT_TRUE(c.ScreenPointToSphere({0.3f, 0.6f}, hit));
  EXPECT_NEAR(glm::length(hit), 1.0f, 1e-5f);
  ASSERT_TRUE(c.SpherePointToScreen(hit, uv));
  EXPECT_NEAR(uv.x, 0.3f, 1e-4f);
  EXPECT_NEAR(uv.y, 0.6f, 1e-4f);
}

InputEvent Event(int32_t type) {
  InputEvent e;
  e.type = type;
  return e;
}

// Two fingers on one horizontal line that began 100 apart and are now span apart. A span of 100 is
// therefore no zoom, and 150 is a spread by 1.5.
InputEvent Pinch(int32_t type, float span) {
  InputEvent e = Event(type);
  e.touchStartPosition[0][0] = 0;
  e.touchStartPosition[1][0] = 100;
  e.touchPosition[0][0] = 0;
  e.touchPosition[1][0] = span;
  return e;
}

// The reasons a transform listener was given, in the order of the calls; the tests read both their
// number and the last one.
struct Heard {
  std::vector<TransformReason> reasons;
};

TEST(SphereViewMode, PresetsAndTheCustomMode) {
  struct Case {
    int32_t type;
    float fov, pitch, distance, minFov, maxFov, minDistance, maxDistance;
  };
  const Case cases[] = {{0, 1.3089969f, 0, 0.6f, 0.87266463f, 2.4434609f, 0.01f, 1.8f},
                        {1, 1.5707964f, 0, 0.0f, 0.87266463f, 2.4434609f, 0.0f, 0.0f},
                        {2, 2.3911011f, -1.5707964f, 1.0f, 0.87266463f, 2.6179938f, 0.01f, 1.8f},
                        {3, 1.3089969f, 0, 1.8f, 0.87266463f, 2.4434609f, 0.01f, 1.8f}};
  for (const Case& c : cases) {
    const SphereViewMode m = SphereViewMode::OfType(c.type, true);
    EXPECT_EQ(m.GetType(), c.type);
    EXPECT_TRUE(m.IsAnimated());
    EXPECT_EQ(m.GetFov(), c.fov);
    EXPECT_EQ(m.GetPitch(), c.pitch);
    EXPECT_EQ(m.GetDistance(), c.distance);
    // The angle limits hold min and max pitch, then min and max fov. The largest float of either
    // sign means no limit.
    EXPECT_EQ(m.GetAngleLimits(), glm::vec4(-3.4028235e38f, 3.4028235e38f, c.minFov, c.maxFov));
    // The range limits hold min and max distance, then min and max yaw, which the presets leave
    // open.
    EXPECT_EQ(m.GetRangeLimits(), glm::vec4(c.minDistance, c.maxDistance, -3.4028235e38f, 3.4028235e38f));
  }
  const SphereViewMode custom;
  EXPECT_EQ(custom.GetType(), 100);
  EXPECT_EQ(custom.GetFov(), 1.6580628f);
  // Equal ends leave the default custom mode no room to zoom.
  EXPECT_EQ(custom.GetMinFov(), custom.GetMaxFov());
  const SphereViewMode built = SphereViewMode::Custom(0.1f, 1.0f, 0.5f, -1, 0.5f, 0, 1, 2, 1, false);
  EXPECT_EQ(built.GetType(), 100);
  EXPECT_EQ(built.GetRangeLimits(), glm::vec4(0, 1, -3.4028235e38f, 3.4028235e38f));
  // An unknown type ends the process instead of falling back to a preset; the death test runs the
  // call in a child process.
  EXPECT_DEATH(SphereViewMode::OfType(7, false), "Unknown mode: 7");
}

TEST(CameraController, ADragTurnsByTheSensitivityAndAFlingKeepsItsLargerAxis) {
  CameraController c(SphereViewMode::OfType(0, false));
  // Seen from distance d, a ray at half the fov h meets the unit sphere h + asin(d sin h) round
  // from the view's axis. With h = 0.6545 and d = 0.6 the view spans a = 2.057 rad of the sphere.
  const double a = 2.0 * (0.6544985 + std::asin(0.6 * std::sin(0.6544985)));
  // The reference span is the same formula for a fov of 90 degrees at distance 0.8125: 2.795 rad.
  // The sensitivity is 0.002 scaled by a / g, here 0.00147, so a drag of 100 turns by 0.147 rad.
  const double g = 2.0 * (M_PI / 4 + std::asin(0.8125 * std::sin(M_PI / 4)));
  EXPECT_NEAR(c.GetRotateSensitivity(), a / g * 0.002, 1e-7);
  InputEvent pan = Event(InputEvent::Panning);
  pan.touchMovement[0][0] = 100.0f;
  c.OnInputEvent(pan);
  EXPECT_NEAR(c.GetYaw(), 100.0 * a / g * 0.002, 1e-6);
  EXPECT_EQ(c.GetPitch(), 0.0f);
  // Beyond the sphere the view spans pi.
  c.SetDistance(1.8f);
  c.SetFov(2.4f);
  // Here d sin h is 1.8 * sin 1.2 = 1.68, which has no asin, so the span is taken as pi instead of
  // becoming NaN.
  EXPECT_NEAR(c.GetRotateSensitivity(), M_PI / g * 0.002, 1e-7);

  llog::testing::LogCapture log;
  InputEvent fling = Event(InputEvent::Fling);
  fling.flingVelocity[0] = 3000.0f;
  fling.flingVelocity[1] = 5000.0f;
  c.OnInputEvent(fling);
  // The smaller velocity is set to 0 and the larger is clamped from 5000 to 4000, so a fling never
  // runs diagonally.
  EXPECT_NE(log.Text().find("vx: 3000.00, vy: 5000.00, clamped vx: 0.00, clamped vy: 4000.00"), std::string::npos);
  const float yaw = c.GetYaw();
  // A fling moves by the time gone by, so some must pass before Update for the pitch to change.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  c.Update();
  EXPECT_EQ(c.GetYaw(), yaw);
  EXPECT_NE(c.GetPitch(), 0.0f);
  // A press stops the fling.
  c.OnInputEvent(Event(InputEvent::TouchDown));
  const float pitch = c.GetPitch();
  c.Update();
  EXPECT_EQ(c.GetPitch(), pitch);
}

TEST(CameraController, PitchAndYawKeepToTheirLimits) {
  CameraController c(SphereViewMode::OfType(0, false));
  c.SetLimits({-0.5f, 0.5f, 0.87266463f, 2.4434609f}, {0.01f, 1.8f, -1.0f, 1.0f});
  InputEvent pan = Event(InputEvent::Panning);
  // At a sensitivity of about 0.0015 this asks for some 147 rad, far past the limits. The yaw
  // stops at its maximum and the pitch, dragged the other way, at its minimum.
  pan.touchMovement[0][0] = 1e5f;
  pan.touchMovement[0][1] = -1e5f;
  c.OnInputEvent(pan);
  EXPECT_EQ(c.GetYaw(), 1.0f);
  EXPECT_EQ(c.GetPitch(), -0.5f);
}

TEST(CameraController, WheelAndPinchOnACentredModeLeaveTheDistanceAtZero) {
  CameraController c(SphereViewMode::OfType(1, false));
  InputEvent wheel = Event(InputEvent::MouseScroll);
  wheel.scroll[1] = 2.0f;
  c.OnInputEvent(wheel);
  // A scroll of 2 takes 0.2 off the fov, 0.1 per unit. The mode's distance range is 0 to 0, so the
  // distance that follows the fov has nowhere to go.
  EXPECT_NEAR(c.GetFov(), 1.5707964f - 0.2f, 1e-6f);
  EXPECT_EQ(c.GetDistance(), 0.0f);
  c.OnInputEvent(Pinch(InputEvent::PinchingStarted, 100));
  c.OnInputEvent(Pinch(InputEvent::Pinching, 150));
  EXPECT_EQ(c.GetDistance(), 0.0f);
  EXPECT_LT(c.GetFov(), 1.5707964f - 0.2f);

  // On the normal mode the wheel moves the distance with the fov.
  CameraController n(SphereViewMode::OfType(0, false));
  n.OnInputEvent(wheel);
  const float fov = 1.3089969f - 0.2f;
  EXPECT_NEAR(n.GetFov(), fov, 1e-6f);
  // The distance comes from where the fov lies in its range, not from the 0.6 before: (1.109 -
  // 0.873) / 1.571 = 0.150 of the way, giving 0.01 + 0.150 * 1.79 = 0.279.
  EXPECT_NEAR(n.GetDistance(), 0.01f + (fov - 0.87266463f) / (2.4434609f - 0.87266463f) * 1.79f, 1e-5f);
}

TEST(CameraController, APinchLeftBeyondTheRangeSpringsBackAndIgnoresInputMeanwhile) {
  CameraController c(SphereViewMode::OfType(0, false));
  Heard heard;
  c.SetTransformListener([&](CameraController&, TransformReason r) { heard.reasons.push_back(r); });
  c.OnInputEvent(Pinch(InputEvent::PinchingStarted, 100));
  EXPECT_TRUE(heard.reasons.empty());
  // Ends inside every range: no glide, nothing heard.
  c.OnInputEvent(Pinch(InputEvent::PinchingEnded, 100));
  EXPECT_FALSE(c.IsZoomAnimating());
  EXPECT_TRUE(heard.reasons.empty());

  c.SetFov(2.5307274f);  // 145 degrees
  // SetFov let the fov pass the maximum of 2.4434609; the limit is enforced when the pinch ends,
  // by a glide back.
  c.OnInputEvent(Pinch(InputEvent::PinchingEnded, 100));
  EXPECT_TRUE(c.IsZoomAnimating());
  ASSERT_EQ(heard.reasons.size(), 1u);
  InputEvent pan = Event(InputEvent::Panning);
  pan.touchMovement[0][0] = 50.0f;
  c.OnInputEvent(pan);
  // The pan was dropped, not queued: while the glide runs, input must not fight it.
  EXPECT_EQ(c.GetYaw(), 0.0f);
  // The glide runs on the clock, so the wait must outlast it; the next Update then lands on the
  // limit and clears the animating flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(320));
  c.Update();
  EXPECT_FALSE(c.IsZoomAnimating());
  EXPECT_FLOAT_EQ(c.GetFov(), 2.4434609f);
  EXPECT_EQ(heard.reasons.back(), TransformReason::kInteraction);
}

TEST(CameraController, AnAnimatedViewModeGlidesAndReportsItsTransition) {
  CameraController c(SphereViewMode::OfType(0, false));
  c.SetYaw(0.4f);
  Heard heard;
  c.SetTransformListener([&](CameraController&, TransformReason r) { heard.reasons.push_back(r); });
  // The second argument also brings the yaw to the mode's own, so it glides from 0.4 to 0 with the
  // rest.
  c.SetViewMode(SphereViewMode::OfType(2, true), true);
  // The type changes at once, while the pose still has to glide there.
  EXPECT_EQ(c.GetViewModeType(), 2);
  c.Update();
  ASSERT_EQ(heard.reasons.size(), 1u);
  EXPECT_EQ(heard.reasons[0], TransformReason::kViewModeTransition);
  EXPECT_TRUE(c.IsViewModeChanging());
  std::this_thread::sleep_for(std::chrono::milliseconds(1020));
  c.Update();
  EXPECT_FALSE(c.IsTransformAnimating());
  EXPECT_NEAR(c.GetYaw(), 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(c.GetPitch(), -1.5707964f);
  EXPECT_FLOAT_EQ(c.GetDistance(), 1.0f);
  EXPECT_FLOAT_EQ(c.GetFov(), 2.3911011f);
  // A fling afterwards is an interaction; the mode-change flag stays.
  InputEvent fling = Event(InputEvent::Fling);
  fling.flingVelocity[0] = 500.0f;
  c.OnInputEvent(fling);
  // No Update ran in between: the fling event itself calls the listener.
  EXPECT_EQ(heard.reasons.back(), TransformReason::kInteraction);
  EXPECT_TRUE(c.IsViewModeChanging());

  // Without apply-yaw and without animation the yaw stays.
  c.SetYaw(0.9f);
  c.SetViewMode(SphereViewMode::OfType(3, false), false);
  EXPECT_EQ(c.GetYaw(), 0.9f);
  // Without animation the new pose holds as soon as SetViewMode returns, with no Update needed.
  EXPECT_EQ(c.GetDistance(), 1.8f);
  c.SetViewMode(SphereViewMode::Custom(0.1f, 1.0f, 0.0f, -1, 1, 0, 1, 1, 0, false), true);
  ASSERT_NE(c.GetCustomViewMode(), nullptr);
  EXPECT_EQ(c.GetCustomViewMode()->GetFov(), 1.0f);
}

TEST(CameraController, HandedInAnimationsReportAnimationAndSetTransformStopsThem) {
  CameraController c(SphereViewMode::OfType(0, false));
  Heard heard;
  // This listener form gets no reason, so the entry pushed is just a marker and only the number of
  // calls tells anything.
  c.SetTransformListener([&](CameraController&) { heard.reasons.push_back(TransformReason::kAnimation); });
  CameraController::TransformAnimator a;
  a.BeginWith({0.0f, 0.0f, 0.6f, 1.3f});
  a.Keyframe(1.0f, {1.0f, 0.5f, 0.2f, 1.0f}, Kestrel::RefCounted::Create<Kestrel::DecelerateInterpolator>(1.0f));
  a.SetDuration(1000);
  a.Start();
  c.Animate(a);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  c.Update();
  EXPECT_EQ(heard.reasons.size(), 1u);
  EXPECT_FALSE(c.IsViewModeChanging());
  // The keyframe's middle values 0.5 and 0.2 read back as 0.2 and 0.5: the animator orders its
  // components differently from GetTransform, so a vector from one must not be handed to the other
  // unchanged.
  EXPECT_LT(glm::length(c.GetTransform() - glm::vec4(1.0f, 0.2f, 0.5f, 1.0f)), 1e-6f);
  c.Animate(a);
  // A transform set by hand ends the running animation, or the next Update would overwrite it.
  c.SetTransform({1.1f, 0.3f, 0.2f, -0.5f});
  EXPECT_FALSE(c.IsTransformAnimating());
  EXPECT_EQ(c.GetTransform(), glm::vec4(1.1f, 0.3f, 0.2f, -0.5f));
}

TEST(CameraController, FiltersAndListenersAndTheActiveFlag) {
  CameraController c(SphereViewMode::OfType(0, false));
  InputEvent pan = Event(InputEvent::Panning);
  pan.touchMovement[0][0] = 100.0f;
  bool consume = true;
  int seen = 0;
  // A filter that returns true consumes the event and the controller never acts on it; false lets
  // it through.
  c.SetEventFilter([&](const InputEvent&) {
    ++seen;
    return consume;
  });
  c.OnInputEvent(pan);
  EXPECT_EQ(c.GetYaw(), 0.0f);
  consume = false;
  c.OnInputEvent(pan);
  EXPECT_NE(c.GetYaw(), 0.0f);
  // The filter was asked about both events, the consumed one as well.
  EXPECT_EQ(seen, 2);
  // With the filter gone, the pan ignored below can be put down to DeActivate alone.
  c.ClearEventFilter();
  c.DeActivate();
  EXPECT_FALSE(c.IsActive());
  const float yaw = c.GetYaw();
  c.OnInputEvent(pan);
  EXPECT_EQ(c.GetYaw(), yaw);
  c.Activate();

  std::vector<int> calls;
  const int first = c.AddUpdateListener([&] { calls.push_back(0); });
  const int second = c.AddUpdateListener([&] { calls.push_back(1); });
  const int third = c.AddUpdateListener([&] {
    calls.push_back(2);
    c.SetFov(1.0f);  // callbacks may call back in
  });
  EXPECT_EQ(first, 0);
  EXPECT_EQ(third, 2);
  // Listeners are removed by the id AddUpdateListener returned, so the other ids stay valid. An id
  // that was never given out, such as 42, is ignored.
  c.RemoveUpdateListener(second);
  c.RemoveUpdateListener(42);
  c.Update();
  // The remaining listeners run in the order they were added, once per Update.
  EXPECT_EQ(calls, (std::vector<int>{0, 2}));
}

}  // namespace
}  // namespace olmrender
