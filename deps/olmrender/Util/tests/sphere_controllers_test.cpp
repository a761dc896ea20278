// Drags over the plane-stitching model's sphere and steps over one object.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "RenderModel/plane_stitching_render_model.h"
#include "Util/sphere_rotate_controller.h"
#include "Util/spherical_object_controller.h"
#include "llog/testing/log_capture.h"

namespace olmrender {
namespace {

using Kestrel::InputEvent;

// The position goes into the first touch point; the other fields keep whatever InputEvent starts
// with.
InputEvent At(int32_t type, float x, float y) {
  InputEvent e;
  e.type = type;
  e.touchPosition[0][0] = x;
  e.touchPosition[0][1] = y;
  return e;
}

// Sums the lengths of the four column differences. A NaN anywhere makes the sum NaN, which fails
// every EXPECT_LT, so a broken matrix cannot pass as a near match.
float Distance(const glm::mat4& a, const glm::mat4& b) {
  float d = 0.0f;
  for (int i = 0; i < 4; ++i) d += glm::length(a[i] - b[i]);
  return d;
}

class SphereRotateControllerTest : public ::testing::Test {
 protected:
  SphereRotateControllerTest() : model(RenderModelType(RenderModelType::PLANE_EQUIRECTANGULAR)), controller(&model) {
    // The area starts at 100, 50 and is 400 wide and 200 high, so a drag of 100 across or of 50
    // down is a quarter of its side.
    controller.SetArea({100, 50, 400, 200});
  }
  // The end event repeats the last position, so the turn comes from the one move between begin and
  // end.
  void Drag(float x0, float y0, float x1, float y1) {
    controller.OnInputEvent(At(InputEvent::PanningStarted, x0, y0));
    controller.OnInputEvent(At(InputEvent::Panning, x1, y1));
    controller.OnInputEvent(At(InputEvent::PanningEnded, x1, y1));
  }
  PlaneStitchingRenderModel model;
  SphereRotateController controller;
};

TEST_F(SphereRotateControllerTest, DragsTurnTheSphereByTheAreasFractions) {
  struct Case {
    int32_t mode;
    glm::vec2 from, to;
    glm::mat4 expected;
  };
  const glm::mat4 id(1.0f);
  const glm::vec3 y(0, 1, 0), x(1, 0, 0);
  // The full width is a full turn and the full height half a turn, both negative: 100 of 400 gives
  // -pi/2 about y, 50 of 200 gives -pi/4 about x. Mode 0 turns about both axes, with the y turn on
  // the left, mode 1 about y alone and mode 2 about x alone; 7 stands for a mode that turns
  // nothing.
  const Case cases[] = {
      // Edge to edge: minus a full turn, the rotation it started from.
      {0, {100, 150}, {500, 150}, id},
      {0, {300, 150}, {400, 150}, glm::rotate(id, -1.5707964f, y)},
      {0, {300, 100}, {300, 150}, glm::rotate(id, -0.7853982f, x)},
      {0, {300, 100}, {400, 150}, glm::rotate(id, -1.5707964f, y) * glm::rotate(id, -0.7853982f, x)},
      {1, {300, 100}, {300, 200}, id},
      {1, {300, 100}, {400, 200}, glm::rotate(id, -1.5707964f, y)},
      {2, {300, 100}, {400, 150}, glm::rotate(id, -0.7853982f, x)},
      {7, {300, 100}, {400, 150}, id},
  };
  for (const Case& c : cases) {
    // A drag builds on the rotation the model already has, so each case must start from the
    // identity.
    model.SetSphereRotation(id);
    controller.SetRotationMode(c.mode);
    Drag(c.from.x, c.from.y, c.to.x, c.to.y);
    EXPECT_LT(Distance(model.GetSphereRotation(), c.expected), 1e-5f) << c.mode << " " << c.to.x << "," << c.to.y;
  }
}

TEST_F(SphereRotateControllerTest, MovesWithoutABeginAndInactiveAreasChangeNothing) {
  // Starting off the identity lets the test tell an untouched rotation from one that was reset.
  const glm::mat4 start = glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0, 1, 0));
  model.SetSphereRotation(start);
  controller.OnInputEvent(At(InputEvent::Panning, 400, 150));
  EXPECT_EQ(model.GetSphereRotation(), start);
  controller.DeActivate();
  EXPECT_FALSE(controller.IsActive());
  Drag(300, 150, 400, 150);
  EXPECT_EQ(model.GetSphereRotation(), start);
  controller.Activate();
  // A drag continues from the rotation at its start, and its end is reported.
  int ends = 0;
  // The callback runs during the end event, and by then the record and the model must hold the
  // same rotation.
  controller.SetEndCallback([&](const SphereRotateController::EndRecord& r) {
    ++ends;
    EXPECT_EQ(r.eventType, 14);
    EXPECT_EQ(r.rotation, model.GetSphereRotation());
  });
  Drag(300, 150, 400, 150);
  EXPECT_EQ(ends, 1);
  // The drag's turn is multiplied on the left of the starting rotation, not put in its place.
  EXPECT_LT(Distance(model.GetSphereRotation(), glm::rotate(glm::mat4(1.0f), -1.5707964f, glm::vec3(0, 1, 0)) * start),
            1e-5f);
}

// A sphere rotation that is no turn of numbers is refused and the sphere
// keeps its turn, one row each; the panorama was drawn as one colour
// while the render answered success.
TEST_F(SphereRotateControllerTest, RotationsThatAreNoneAreRefused) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const glm::mat4 start = glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0, 1, 0));
  struct Row {
    const char* input;
    std::function<void()> call;
    bool taken;
  };
  // The last row leaves the controller with an area of width 0, so a row that drags must not be
  // added after it.
  const Row rows[] = {
      {"a quarter turn about x", [&] { model.SetSphereRotation(glm::rotate(start, 1.5707964f, glm::vec3(1, 0, 0))); },
       true},
      {"a matrix of NaN", [&] { model.SetSphereRotation(glm::mat4(kNaN)); }, false},
      {"a matrix of 0", [&] { model.SetSphereRotation(glm::mat4(0.0f)); }, false},
      {"a turn scaled by 2, drawn as the turn", [&] { model.SetSphereRotation(glm::scale(start, glm::vec3(2.0f))); },
       true},
      {"a turn that folds the sphere onto a plane",
       [&] { model.SetSphereRotation(glm::scale(start, glm::vec3(1.0f, 1.0f, 0.0f))); }, false},
      {"a turn from no direction", [&] { model.RotateSphereBetween(glm::vec3(0.0f), glm::vec3(1, 0, 0)); }, false},
      {"a drag over an area of no width", [&] {
         controller.SetArea({100, 50, 0, 200});
         Drag(100, 150, 120, 150);
       }, false},
  };
  llog::testing::LogCapture log;
  for (const Row& row : rows) {
    model.SetSphereRotation(start);
    row.call();
    // Taken means that the model no longer equals the start. NaN compares unequal to everything,
    // so a stored NaN matrix would also count as taken and fail its row.
    EXPECT_EQ(model.GetSphereRotation() != start, row.taken) << row.input;
  }
  // glm::mat4(kNaN) puts NaN on the diagonal, so the first column printed begins with nan.
  EXPECT_NE(log.Text().find("plane-stitching model refuses a sphere rotation of columns (nan"), std::string::npos);
}

TEST(SphericalObjectController, StepsTurnTheObjectAboutItsOwnAxes) {
  auto object = std::make_shared<Kestrel::Object3D>("o", glm::vec3(0, 1, 0));
  SphericalObjectController c(object);
  c.RotateYaw(0.5f);
  c.RotatePitch(0.25f);
  c.RotateRoll(-0.125f);
  // Each step is multiplied on the right of the ones before, so pitch turns about the x axis as
  // yaw left it, and roll about the z axis left by both.
  const glm::quat expected = glm::angleAxis(0.5f, glm::vec3(0, 1, 0)) * glm::angleAxis(0.25f, glm::vec3(1, 0, 0)) *
                             glm::angleAxis(-0.125f, glm::vec3(0, 0, 1));
  const glm::quat got = object->GetQuaternion();
  // A quaternion and its negative are the same rotation, so the size of the dot product is
  // compared with 1 and its sign is ignored.
  EXPECT_NEAR(std::fabs(glm::dot(got, expected)), 1.0f, 1e-6f);
  c.ResetRotate();
  // glm::quat takes w first, so this is the identity, and the reset must reach it exactly.
  EXPECT_EQ(object->GetQuaternion(), glm::quat(1, 0, 0, 0));
  SphericalObjectController none(nullptr);
  none.RotateYaw(1.0f);  // logged, nothing to turn
}

}  // namespace
}  // namespace olmrender
