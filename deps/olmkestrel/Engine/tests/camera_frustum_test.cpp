/*
 * Checks the camera projections against matrices built independently with glm, and the frustum
 * planes against known geometry and a clip-space test. Zoom is folded into the reference bounds by
 * hand, so the comparison covers how each camera applies it. The last part feeds camera matrices
 * into the frustum, which ties both halves together.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <random>

#include "Engine/Base/OrthographicCamera.h"
#include "Engine/Base/FovCamera.h"
#include "Engine/Base/Plane.h"
#include "kestrel_death.h"

using namespace Kestrel;

namespace {

constexpr float kPi = 3.14159265358979f;

// The tolerance is absolute per element, and indices are column first, as glm stores them.
void ExpectNear(const glm::mat4& a, const glm::mat4& b, float tol) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tol) << "element [" << c << "][" << r << "]";
}

}  // namespace

TEST(Camera, OrthographicAgainstGlm) {
  OrthographicCamera def;
  EXPECT_TRUE(def.IsCamera());
  ExpectNear(def.GetProjectionMatrix(), glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 2000.0f), 1e-7f);
  EXPECT_FLOAT_EQ(def.GetProjectionMatrix()[2][2], -2 / (2000 - 0.1f));

  struct Case { float l, r, t, b, n, f, zoom; } cases[] = {
      {-1, 1, 1, -1, 0.1f, 2000, 2}, {0, 4, 1, -1, 0.1f, 2000, 2}, {-320, 320, 240, -240, 1, 10, 0.5f},
      {10, 30, 50, 20, -1, 1, 3}};
  for (const Case& c : cases) {
    OrthographicCamera cam(c.l, c.r, c.t, c.b, c.n, c.f, "o", {0, 1, 0});
    cam.SetZoom(c.zoom);
    // Zoom shrinks the box around its own centre, not around the origin. Bounds 0 to 4 at zoom 2
    // have centre 2 and half-width 1, so the visible range is 1 to 3.
    const float cx = (c.l + c.r) / 2, cy = (c.t + c.b) / 2;
    const float dx = (c.r - c.l) / (2 * c.zoom), dy = (c.t - c.b) / (2 * c.zoom);
    ExpectNear(cam.GetProjectionMatrix(), glm::ortho(cx - dx, cx + dx, cy - dy, cy + dy, c.n, c.f), 1e-5f);
  }
  OrthographicCamera shifted(0, 4, 1, -1, "o", {0, 1, 0});
  shifted.SetZoom(2);
  // The box centre x = 2 must land on clip x = 0, and a visible width of 2 makes the x scale 2 / 2
  // = 1.
  const glm::vec4 centre = shifted.GetProjectionMatrix() * glm::vec4(2, 0, -1, 1);
  EXPECT_NEAR(centre.x, 0, 1e-6);
  EXPECT_FLOAT_EQ(shifted.GetProjectionMatrix()[0][0], 1);
}

TEST(Camera, PerspectiveAgainstGlm) {
  // Half of a 90 degree field of view has tangent 1, so at aspect 1 both scale factors are 1.
  PerspectiveCamera cam(kPi / 2, 1, "p", {0, 1, 0});
  EXPECT_NEAR(cam.GetProjectionMatrix()[0][0], 1, 1e-6);
  EXPECT_NEAR(cam.GetProjectionMatrix()[1][1], 1, 1e-6);
  EXPECT_EQ(cam.GetProjectionMatrix()[2][0], 0);
  // Reading the matrix above rebuilt it and cleared the dirty flag.
  EXPECT_FALSE(cam.IsProjectionDirty());

  struct Case { float fov, aspect, n, f, zoom, zx, zy; } cases[] = {
      {kPi / 2, 1, 0.01f, 2000, 1, 1, 1}, {1.0f, 16.0f / 9, 0.1f, 100, 1.5f, 1, 1},
      {0.7f, 2, 0.5f, 50, 1, 2, 1}, {1.2f, 0.75f, 1, 10, 2, 1.5f, 3}};
  for (const Case& c : cases) {
    PerspectiveCamera p(c.fov, c.aspect, c.n, c.f, "p", {0, 1, 0});
    p.SetZoom(c.zoom);
    p.SetZoomX(c.zx);
    p.SetZoomY(c.zy);
    // The common zoom narrows both directions, while the x and y zooms each divide only their own
    // extent.
    const float top = c.n * std::tan(c.fov / 2) / c.zoom;
    const float w = c.aspect * 2 * top;
    const glm::mat4 want = glm::frustum(-w / 2 / c.zx, w / 2 / c.zx, -top / c.zy, top / c.zy, c.n, c.f);
    ExpectNear(p.GetProjectionMatrix(), want, 1e-4f);
    // The effective field of view is vertical, so the x zoom has no part in it. For the last case
    // it is 2 * atan(tan(0.6) / 3 / 2), about 0.227.
    EXPECT_NEAR(p.GetEffectiveFov(), 2 * std::atan(std::tan(c.fov / 2) / c.zy / c.zoom), 1e-6);
  }

  PerspectiveCamera z(kPi / 2, 1, "z", {0, 1, 0});
  const glm::mat4 before = z.GetProjectionMatrix();
  // The setter only marks the projection dirty; the next read rebuilds it.
  z.SetZoomX(2);
  EXPECT_TRUE(z.IsProjectionDirty());
  EXPECT_NEAR(z.GetProjectionMatrix()[0][0], 2 * before[0][0], 1e-6);
  EXPECT_NEAR(z.GetProjectionMatrix()[1][1], before[1][1], 1e-6);
  EXPECT_NEAR(z.GetEffectiveFov(), kPi / 2, 1e-6);

  PerspectiveCamera copy(0.1f, 3, "c", {0, 1, 0});
  copy.SetPosition({1, 1, 1});
  // The copy replaces the target's own field of view and aspect but leaves its position alone.
  z.CopyProjectionTo(copy);
  ExpectNear(copy.GetProjectionMatrix(), z.GetProjectionMatrix(), 0);
  EXPECT_EQ(copy.GetPosition(), glm::vec3(1, 1, 1));
}

TEST(Frustum, IdentityCube) {
  Frustum f(glm::mat4(1.0f));
  EXPECT_TRUE(f.IsPointInside({0, 0, 0}));
  // A corner lies on three planes at once, and points on a plane count as inside.
  EXPECT_TRUE(f.IsPointInside({1, 1, 1}));
  EXPECT_FALSE(f.IsPointInside({1.01f, 0, 0}));
  // Near, far, left, right, top, bottom, each facing inwards at distance 1.
  const glm::vec3 normals[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(f.GetPlane(i).normal, normals[i]) << i;
    // The constant is dot(normal, p) for points p on the plane. The near plane passes through z =
    // -1 with normal (0, 0, 1), which gives -1.
    EXPECT_FLOAT_EQ(f.GetPlane(i).constant, -1) << i;
  }
  // The sphere's nearest point is x = 1, exactly on the right plane, and touching counts. Radius
  // 0.99 stops 0.01 short.
  EXPECT_TRUE(f.IntersectsSphere({2, 0, 0}, 1));
  EXPECT_FALSE(f.IntersectsSphere({2, 0, 0}, 0.99f));

  Plane p;
  // Normal and constant are both divided by the normal's length: 2 / 2 = 1 and 4 / 2 = 2.
  p.Set(0, 0, 2, 4);
  EXPECT_EQ(p.normal, glm::vec3(0, 0, 1));
  EXPECT_FLOAT_EQ(p.constant, 2);
}

// The planes of projection * view against the clip-space test of the same
// matrix, away from the boundary where rounding decides.
TEST(Frustum, PlanesMatchClipSpace) {
  PerspectiveCamera cam(1.1f, 1.5f, 0.5f, 40, "c", {0, 1, 0});
  cam.SetPosition({1, 2, 3});
  cam.LookAt({0, 0, -5});
  OrthographicCamera ortho(-4, 4, 3, -3, 0.1f, 20, "o", {0, 1, 0});
  ortho.SetPosition({0, 0, 5});
  // The fixed seed repeats the same points on each run.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-30, 30);
  for (Camera* c : {static_cast<Camera*>(&cam), static_cast<Camera*>(&ortho)}) {
    const glm::mat4 m = c->GetProjectionMatrix() * c->GetInverseWorldMatrix();
    Frustum f(m);
    int inside = 0;
    for (int i = 0; i < 20000; ++i) {
      const glm::vec3 p(u(rng), u(rng), u(rng));
      const glm::vec4 clip = m * glm::vec4(p, 1);
      const float margin = 1e-3f * std::fabs(clip.w) + 1e-4f;
      // The smallest distance to any clip boundary: positive when |x|, |y| and |z| are all below
      // w.
      const float slack = std::min({clip.w - std::fabs(clip.x), clip.w - std::fabs(clip.y), clip.w - std::fabs(clip.z)});
      if (std::fabs(slack) < margin) continue;
      EXPECT_EQ(f.IsPointInside(p), slack > 0) << p.x << "," << p.y << "," << p.z;
      inside += slack > 0;
    }
    // Guards against passing with nearly all samples outside.
    EXPECT_GT(inside, 50);
  }
}

TEST(FrustumDeath, DegeneratePlane) {
  Plane p;
  // A zero normal has no direction to normalise, so Set aborts.
  EXPECT_KESTREL_DEATH(p.Set(0, 0, 0, 1), "length != 0");
}
