// The rectangle of the picture a sphere seen from outside covers, against
// the hit test of its own camera controller on a grid of screen points.
#include "Renderer/sphere_content_rect.h"

#include <gtest/gtest.h>

#include "RenderModel/plane_render_model.h"
#include "RenderModel/sphere_render_model.h"

namespace olmrender {
namespace {

std::shared_ptr<SphereRenderModel> Sphere(float distance, float widthToHeight) {
  auto model = std::make_shared<SphereRenderModel>(RenderModelType(RenderModelType::SPHERE_EQUIRECTANGULAR));
  model->GetCameraController()->SetDistance(distance);
  model->GetCameraController()->SetAspect(widthToHeight);
  return model;
}

TEST(SphereContentRect, LiesOnTheSphereAndCoversMostOfItsDisc) {
  struct Case {
    float distance, w, h;
  };
  for (const Case& c : {Case{3.0f, 1280, 720}, Case{6.0f, 800, 800}, Case{2.0f, 720, 1280}, Case{10.0f, 1920, 1080}}) {
    auto model = Sphere(c.distance, c.w / c.h);
    const auto rect = SphereContentRect(*model, c.w, c.h);
    ASSERT_TRUE(rect.has_value()) << c.distance;
    const float tolX = 2.0f / c.w, tolY = 2.0f / c.h;
    int hits = 0, inside = 0;
    constexpr int n = 128;
    for (int j = 0; j <= n; ++j) {
      for (int i = 0; i <= n; ++i) {
        const float u = float(i) / n, v = float(j) / n;
        glm::vec3 p;
        const bool hit = model->GetCameraController()->ScreenPointToSphere({u, v}, p);
        hits += hit;
        const bool inRect = u > (*rect)[0] + tolX && u < (*rect)[0] + (*rect)[2] - tolX && v > (*rect)[1] + tolY &&
                            v < (*rect)[1] + (*rect)[3] - tolY;
        inside += inRect;
        if (inRect) EXPECT_TRUE(hit) << c.distance << " at " << u << "," << v;
      }
    }
    // An inscribed square holds 2 / pi of its disc.
    EXPECT_GT(inside, hits * 0.55) << c.distance;
  }
}

TEST(SphereContentRect, NothingInsideTheSphereWhenItFillsTheViewOrForOtherModels) {
  EXPECT_FALSE(SphereContentRect(*Sphere(1.0f, 16.0f / 9), 1280, 720).has_value());
  EXPECT_FALSE(SphereContentRect(*Sphere(1.05f, 1.0f), 800, 800).has_value());  // corners all on the sphere
  PlaneRenderModel plane{RenderModelType(RenderModelType::PLANE)};
  EXPECT_FALSE(SphereContentRect(plane, 1280, 720).has_value());
}

}  // namespace
}  // namespace olmrender
