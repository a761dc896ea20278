// Bad input to the sphere cameras' entries, one row each: the input and the
// answer it gets. Before these were refused a camera took them and drew
// black (a field of view of 0 or NaN, an angle or distance of NaN, a
// frustum of no extent), a turned-over picture (a field of view of pi or
// more), or ended the process (an animation of one key frame).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>

#include "RenderModel/camera_controller.h"
#include "llog/testing/log_capture.h"

namespace olmrender {
namespace {

// Comparisons with NaN are false, so a range test written as "refuse if below or above" would let
// it through. That is why most entries have a NaN row.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Everything a view is drawn with, and the interactive limits and mode.
std::string State(CameraController& c) {
  // Text is compared instead of floats because NaN is unequal even to itself, while its printed
  // form compares normally. The stream prints six significant digits, so a smaller difference
  // would not show.
  std::ostringstream os;
  for (float v : c.GetPose()) os << v << " ";
  for (float v : c.GetProjection()) os << v << " ";
  const glm::quat o = c.GetCameraOrientation(), f = c.GetFacingRotation();
  os << o.w << " " << o.x << " " << o.y << " " << o.z << " " << f.w << " " << f.x << " " << f.y << " " << f.z << " ";
  // Limits are part of the state, so a refused view mode must leave them alone too, not just the
  // pose.
  const auto limits = c.GetLimits();
  for (int i = 0; i < 4; ++i) os << limits.first[i] << " " << limits.second[i] << " ";
  os << c.GetViewModeType() << " " << c.IsTransformAnimating();
  return os.str();
}

// "kept" when the call leaves a new controller of the normal mode as it
// was, "changed" when not.
std::string Outcome(const std::function<void(CameraController&)>& call) {
  // Each call gets its own controller, so no row depends on what an earlier one left behind.
  CameraController c(SphereViewMode::OfType(SphereViewMode::kNormal, false));
  const std::string before = State(c);
  call(c);
  // One update lets a started animation take its first step before the states are compared.
  c.Update();
  return State(c) == before ? "kept" : "changed";
}

// Builds a started animation of one or two key frames. With 1 it has nothing but its beginning,
// the case the controller must refuse; with 2 it also has an end to move to.
CameraController::TransformAnimator Animation(int keyframes) {
  CameraController::TransformAnimator a;
  a.BeginWith(std::make_tuple(0.0f, 0.0f, 0.6f, 1.3f));
  // The null interpolator pointer is passed because this overload takes one; the test does not
  // depend on the easing.
  if (keyframes > 1)
    a.Keyframe(1.0f, std::make_tuple(0.5f, 0.2f, 0.6f, 1.0f), Kestrel::Ptr<Kestrel::TimeInterpolator>());
  a.SetDuration(1);
  a.Start();
  return a;
}

// Uses a plain base controller. Points are fractions of the screen, as (0.5, 0.5) is its centre.
std::string Hit(const glm::vec2& point) {
  BaseCameraController c;
  glm::vec3 hit(0.0f);
  return c.ScreenPointToSphere(point, hit) ? "hit" : "no hit";
}

// The answer is a function, not a string, so building the table runs nothing and the calls happen
// inside the loop, where the log is being captured.
struct Row {
  const char* input;
  std::function<std::string()> answer;
  const char* expected;
};

std::function<std::string()> On(std::function<void(CameraController&)> call) {
  // Captures by value, since the parameter is gone by the time the row is run.
  return [call] { return Outcome(call); };
}

TEST(CameraBadInput, EachEntryAnswers) {
  // A projection that is accepted as it stands, so a row that alters one field shows the effect of
  // that field alone. By the rows below, field 0 is the field of view, 2 the near plane, 3 the far
  // plane and 4 the zoom.
  const CameraProjection good{1.6f, 1.0f, 0.01f, 2000.0f, 1.0f, 1.0f, 1.0f};
  const auto projection = [good](int field, float value) {
    CameraProjection p = good;
    p[field] = value;
    // The edited copy is captured by value because the local ends before the row runs.
    return On([p](CameraController& c) { c.SetProjection(p); });
  };
  const auto mode = [](const std::function<void(SphereViewMode&)>& edit) {
    // Starts from the top-down preset because it differs from the normal mode the controller
    // begins in. If an accepted mode equalled the starting one, it would read as "kept" and prove
    // nothing.
    SphereViewMode m = SphereViewMode::OfType(SphereViewMode::kTopDown, false);
    edit(m);
    return On([m](CameraController& c) { c.SetViewMode(m, true); });
  };
  // Good values stand beside bad ones, so a controller that refused everything would fail as well.
  // Limits are approached from both sides: a field of view of 3.1 is taken and one of pi is not. A
  // near plane of 2 fails because the unit sphere seen from 0.6 reaches no further than 1.6. The
  // backwards view mode sets a maximum of 0.5 below the preset's minimum of 0.87266463.
  const Row rows[] = {
      {"fov 1.2", On([](CameraController& c) { c.SetFov(1.2f); }), "changed"},
      {"fov 3.1", On([](CameraController& c) { c.SetFov(3.1f); }), "changed"},
      {"fov NaN", On([](CameraController& c) { c.SetFov(kNaN); }), "kept"},
      {"fov 0", On([](CameraController& c) { c.SetFov(0.0f); }), "kept"},
      {"fov -1", On([](CameraController& c) { c.SetFov(-1.0f); }), "kept"},
      {"fov pi", On([](CameraController& c) { c.SetFov(3.1415927f); }), "kept"},
      {"yaw NaN", On([](CameraController& c) { c.SetYaw(kNaN); }), "kept"},
      {"yaw NaN unchecked", On([](CameraController& c) { c.SetYawUnchecked(kNaN); }), "kept"},
      {"pitch infinite", On([](CameraController& c) { c.SetPitch(kInf); }), "kept"},
      {"pitch NaN unchecked", On([](CameraController& c) { c.SetPitchUnchecked(kNaN); }), "kept"},
      {"roll NaN", On([](CameraController& c) { c.SetRoll(kNaN); }), "kept"},
      {"yaw added past the float range", [] {
         // Each term is finite, but 3e38 + 3e38 = 6e38 exceeds the largest float, about 3.4e38,
         // and becomes infinite. The sum must therefore be checked, not just the argument. This
         // row prints the yaw instead of "kept", since the first call has already changed it.
         BaseCameraController c;
         c.SetYaw(3e38f);
         c.AddYaw(3e38f);
         std::ostringstream os;
         os << c.GetYaw();
         return os.str();
       }, "3e+38"},
      {"pitch added NaN", On([](CameraController& c) { c.AddPitch(kNaN); }), "kept"},
      {"distance 1.8", On([](CameraController& c) { c.SetDistance(1.8f); }), "changed"},
      {"distance NaN", On([](CameraController& c) { c.SetDistance(kNaN); }), "kept"},
      {"distance -0.5", On([](CameraController& c) { c.SetDistance(-0.5f); }), "kept"},
      {"distance 1e5, the sphere past the far plane", On([](CameraController& c) { c.SetDistance(1e5f); }), "kept"},
      {"pose of a NaN roll", On([](CameraController& c) { c.SetPose(0.3f, 0.1f, kNaN, 0.5f); }), "kept"},
      {"pose of distance infinite", On([](CameraController& c) { c.SetPose(0.3f, 0.1f, 0.0f, kInf); }), "kept"},
      {"angles at a frame of NaN", On([](CameraController& c) {
         // Only the first angle is NaN; the second is valid, so one bad angle is enough to refuse
         // the pair.
         c.SetAnglesAtFrame(kNaN, 0.1f, cvn::MediaSampleTime(0, 40.0, 40.0));
       }), "kept"},
      {"aspect 2", On([](CameraController& c) { c.SetAspect(2.0f); }), "changed"},
      {"aspect 0", On([](CameraController& c) { c.SetAspect(0.0f); }), "kept"},
      {"aspect NaN", On([](CameraController& c) { c.SetAspect(kNaN); }), "kept"},
      {"horizontal scale 0", On([](CameraController& c) { c.SetHorizontalScale(0.0f); }), "kept"},
      {"vertical scale NaN", On([](CameraController& c) { c.SetVerticalScale(kNaN); }), "kept"},
      {"projection of near 0.1", projection(2, 0.1f), "changed"},
      {"projection of near 0", projection(2, 0.0f), "kept"},
      {"projection of near 2, past the sphere seen from 0.6", projection(2, 2.0f), "kept"},
      {"projection of far 0.005, before near", projection(3, 0.005f), "kept"},
      {"projection of zoom 0", projection(4, 0.0f), "kept"},
      {"projection of fov NaN", projection(0, kNaN), "kept"},
      {"look along x", On([](CameraController& c) { c.LookAt(glm::vec3(1, 0, 0)); }), "changed"},
      {"look along (0, 0, 0)", On([](CameraController& c) { c.LookAt(glm::vec3(0)); }), "kept"},
      {"look along NaN", On([](CameraController& c) { c.LookAt(glm::vec3(kNaN, 0, -1)); }), "kept"},
      {"turn from (0, 0, 0)", On([](CameraController& c) { c.RotateBetween(glm::vec3(0), glm::vec3(1, 0, 0)); }),
       "kept"},
      {"rotation of no length", On([](CameraController& c) { c.SetRotation(glm::quat(0, 0, 0, 0)); }), "kept"},
      {"rotation of NaN", On([](CameraController& c) { c.SetRotation(glm::quat(kNaN, 0, 0, 0)); }), "kept"},
      {"rotation of length 2", On([](CameraController& c) { c.SetRotation(glm::quat(2, 0, 0, 0)); }), "kept"},
      {"facing of NaN", On([](CameraController& c) { c.SetFacingRotation(glm::quat(kNaN, 0, 1, 0)); }), "kept"},
      {"view mode of the top-down preset", mode([](SphereViewMode&) {}), "changed"},
      {"view mode of fov NaN", mode([](SphereViewMode& m) { m.SetFov(kNaN); }), "kept"},
      {"view mode of fov 0", mode([](SphereViewMode& m) { m.SetFov(0.0f); }), "kept"},
      {"view mode of distance 1e5", mode([](SphereViewMode& m) { m.SetDistance(1e5f); }), "kept"},
      {"view mode of pitch NaN", mode([](SphereViewMode& m) { m.SetPitch(kNaN); }), "kept"},
      {"view mode whose fov range runs backwards", mode([](SphereViewMode& m) { m.SetMaxFov(0.5f); }), "kept"},
      {"view mode of a NaN distance limit", mode([](SphereViewMode& m) { m.SetMaxDistance(kNaN); }), "kept"},
      {"limits of NaN", On([](CameraController& c) { c.SetLimits(glm::vec4(kNaN), glm::vec4(kNaN)); }), "kept"},
      {"limits whose yaw range runs backwards", On([](CameraController& c) {
         // The pitch, field of view and distance ranges are in order here; just the last pair,
         // from 1 to -1, runs backwards.
         c.SetLimits({-1, 1, 0.9f, 2.4f}, {0.01f, 1.8f, 1, -1});
       }), "kept"},
      {"transform of fov 1, distance 0.5", On([](CameraController& c) { c.SetTransform({1, 0.5f, 0.1f, 0.2f}); }),
       "changed"},
      {"transform of fov NaN", On([](CameraController& c) { c.SetTransform({kNaN, 0.5f, 0.1f, 0.2f}); }), "kept"},
      {"animation of two key frames", On([](CameraController& c) { c.Animate(Animation(2)); }), "changed"},
      {"animation of one key frame", On([](CameraController& c) { c.Animate(Animation(1)); }), "kept"},
      {"animation to NaN", On([](CameraController& c) {
         // Has two key frames, so it is not refused for their number. The NaN lies in the target,
         // and updates follow so that a bad interpolated value would reach the state.
         CameraController::TransformAnimator a;
         a.BeginWith(std::make_tuple(0.0f, 0.0f, 0.6f, 1.3f));
         a.Keyframe(1.0f, std::make_tuple(kNaN, kNaN, kNaN, kNaN), Kestrel::Ptr<Kestrel::TimeInterpolator>());
         a.SetDuration(1);
         a.Start();
         c.Animate(a);
         c.Update();
       }), "kept"},
      {"screen point at the centre", [] { return Hit({0.5f, 0.5f}); }, "hit"},
      {"screen point of NaN", [] { return Hit({kNaN, 0.5f}); }, "no hit"},
  };
  // Opened before the loop, because that is when the rows make their calls and the refusals are
  // logged.
  llog::testing::LogCapture log;
  // EXPECT rather than ASSERT, so one failing row does not hide the rest; the input text names the
  // row.
  for (const Row& row : rows) EXPECT_EQ(row.answer(), row.expected) << row.input;
  // The message must carry the refused value. An earlier row refuses NaN, but on another
  // controller, so it does not use up the message for 0.
  EXPECT_NE(log.Text().find("camera controller refuses a field of view of 0 rad"), std::string::npos);
  EXPECT_NE(log.Text().find("camera controller refuses an animation of 1 key frames"), std::string::npos);
}

// A value refused on every frame is logged at its first refusal, and again
// only after one of its kind was taken in between.
TEST(CameraBadInput, ARefusalIsLoggedOncePerRun) {
  // Counts the places where the part occurs, moving on by one character after each find; text
  // without it gives 0.
  const auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  // One controller for the whole test, as the run of refusals is remembered between calls.
  BaseCameraController c;
  llog::testing::LogCapture log;
  // Three refusals in a row must leave one message, as checked below.
  for (int i = 0; i < 3; ++i) c.SetFov(kNaN);
  // A refusal of another kind has its own message and is not silenced by the run before it.
  c.SetAspect(0.0f);
  EXPECT_EQ(count(log.Text(), "refuses a field of view"), 1u);
  EXPECT_EQ(count(log.Text(), "refuses an aspect of 0"), 1u);
  // A value that is taken ends the run, so the next NaN is logged again.
  c.SetFov(1.0f);
  c.SetFov(kNaN);
  // The captured text keeps growing, so the total is 2: one message from the first run and one
  // from the second.
  EXPECT_EQ(count(log.Text(), "refuses a field of view"), 2u);
  // The refused NaN left the last accepted value in place.
  EXPECT_EQ(c.GetFov(), 1.0f);
}

}  // namespace
}  // namespace olmrender
