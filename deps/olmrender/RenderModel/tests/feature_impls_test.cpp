// The logo, sticker and stabiliser features over a group that is not drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "Engine/Render/RenderObjectGroup.h"
#include "RenderModel/feature_impls.h"
#include "RenderObject/sticker_mesh.h"
#include "RenderObject/sticker_render_object.h"

namespace olmrender {
namespace {

// The logo's angle is compared with this value exactly, so it must be the same float as the one
// the feature uses.
constexpr float kPi = 3.14159265f;

// View point (u, v) is the direction (u, v, -1) normalised; back the same way.
class FlatScene : public SphereSceneFeature {
 public:
  bool ViewPointToSpherePos(const glm::vec2& p, glm::vec3& s) override {
    if (refuse) return false;
    s = glm::normalize(glm::vec3(p.x, p.y, -1.0f));
    return true;
  }
  bool SpherePosToViewPoint(const glm::vec3& s, glm::vec2& p) override {
    // Only directions with negative z lie in front of the view. Turning the others away also keeps
    // the divisor below positive.
    if (refuse || s.z >= 0.0f) return false;
    p = glm::vec2(s.x / -s.z, s.y / -s.z);
    return true;
  }
  // Makes both conversions fail, to show how a feature behaves when the scene has no answer.
  bool refuse = false;
};

// Counts its quaternion queries; gyro time is the frame time.
class CountingStabilizer : public Stabilizer {
 public:
  int LoadData() override { return 0; }
  int PrepareData() override { return 0; }
  // Keeps the time it was asked for, so a test can tell whether frame time or gyro time arrived.
  // The matrix form goes through here too and records it as well.
  glm::quat GetStabilizerQuaternion(double t) override {
    lastTime = t;
    return glm::angleAxis(0.5f, glm::vec3(0, 1, 0));
  }
  // Another axis and angle than the stabiliser's rotation, so mixing up the two queries would
  // show.
  glm::quat GetFilterQuaternion(double) override { return glm::angleAxis(0.25f, glm::vec3(1, 0, 0)); }
  glm::mat4 GetStabilizerMatrix(double t) override { return glm::mat4_cast(GetStabilizerQuaternion(t)); }
  glm::mat4 GetFilterMatrix(double t) override { return glm::mat4_cast(GetFilterQuaternion(t)); }
  // The shift of 7 ms separates the two clocks: a frame at 100 ms must be queried at 107.
  double ToGyroTimeMs(const cvn::MediaSampleTime& t, int) override { return t.timeMs + 7.0; }
  void SetStabType(StabType) override {}
  StabType GetStabType() override { return StabType::kStill; }
  bool IsChanged(int32_t, int32_t& current) override {
    current = 0;
    return false;
  }
  void PrintInfo() override { ++printed; }
  double lastTime = 0.0;
  int printed = 0;
};

// Normalises the direction, so tests can write plain view coordinates such as (0.1, 0, -1).
StickerParams At(const glm::vec3& direction, float size) {
  StickerParams p;
  p.direction = glm::normalize(direction);
  p.size = size;
  return p;
}

std::shared_ptr<Kestrel::RenderObjectGroup> Group() {
  return std::make_shared<Kestrel::RenderObjectGroup>("group", glm::vec3(0, 1, 0));
}

TEST(StickerFeature, IdentifiersCountUpAndNameTheirObjects) {
  FlatScene scene;
  StickerFeatureImpl f(&scene, 1);
  auto group = Group();
  f.SetParent(group.get());
  EXPECT_EQ(f.AddSticker(At({0, 0, -1}, 0.2f)), 1);
  EXPECT_EQ(f.AddSticker(At({0.1f, 0, -1}, 0.2f)), 2);
  ASSERT_NE(group->GetChildByName("sticker1"), nullptr);
  ASSERT_NE(group->GetChildByName("sticker2"), nullptr);
  f.RemoveSticker(1);
  // No sticker has this id, and removing it changes nothing.
  f.RemoveSticker(9);
  EXPECT_EQ(group->GetChildByName("sticker1"), nullptr);
  EXPECT_EQ(f.GetStickers().stickers.size(), 1u);
  // Ids are not used again: sticker 1 is gone, but the next one is still 3.
  EXPECT_EQ(f.AddSticker(At({0, 0.1f, -1}, 0.2f)), 3);
  EXPECT_EQ(f.GetStickers().nextId, 4);
  EXPECT_EQ(f.GetStickers().stickers.front().id, 2);
}

TEST(StickerFeature, AnAngleChangeKeepsTheObjectAndASizeChangeReplacesIt) {
  FlatScene scene;
  StickerFeatureImpl f(&scene, 0);
  auto group = Group();
  f.SetParent(group.get());
  StickerParams p = At({0, 0, -1}, 0.2f);
  // The id is chosen by the feature, and UpdateSticker finds its sticker by it, so the caller has
  // to store it.
  p.id = f.AddSticker(p);
  const auto first = group->GetChildByName("sticker1");
  p.angle = 1.0f;
  p.mirror = 1;
  f.UpdateSticker(p);
  const auto kept = std::dynamic_pointer_cast<StickerRenderObject>(group->GetChildByName("sticker1"));
  // The same pointer means that angle and mirror were changed on the existing object.
  EXPECT_EQ(kept, first);
  EXPECT_EQ(kept->GetParams().angle, 1.0f);
  EXPECT_EQ(kept->GetParams().mirror, 1);
  // NaN is unequal to everything, so this counts as a change of size whatever was stored before.
  p.size = std::numeric_limits<float>::quiet_NaN();
  f.UpdateSticker(p);
  // The test still holds the old object, so its address cannot be reused and a different pointer
  // really means a new object.
  EXPECT_NE(group->GetChildByName("sticker1"), first);
  // The replaced object has left the group; only its successor is there.
  EXPECT_EQ(group->Children().size(), 1u);
  // An unknown id is ignored; without a group only the list changes.
  StickerParams unknown = p;
  unknown.id = 42;
  f.UpdateSticker(unknown);
  EXPECT_EQ(f.GetStickers().stickers.size(), 1u);
  StickerFeatureImpl alone(&scene, 0);
  StickerParams q = At({0, 0, -1}, 0.2f);
  q.id = alone.AddSticker(q);
  q.angle = 2.0f;
  alone.UpdateSticker(q);
  EXPECT_EQ(alone.GetStickers().stickers[0].angle, 2.0f);
}

TEST(StickerFeature, PickingTakesTheNearestCoveringCentre) {
  FlatScene scene;
  StickerFeatureImpl f(&scene, 1);
  // Its edge reaches the view point (0.1, 0) exactly.
  const float angle = std::fabs(std::acos(glm::dot(glm::normalize(glm::vec3(0.1f, 0, -1)), glm::vec3(0, 0, -1))));
  // Size is the full angle across, so half of it is exactly the angle to the picked point. A
  // sticker therefore covers its own edge.
  f.AddSticker(At({0, 0, -1}, 2.0f * angle));
  // This centre is 0.02 from the picked point in view coordinates, against 0.1 for the first
  // sticker.
  f.AddSticker(At({0.12f, 0, -1}, 0.3f));          // nearer
  f.AddSticker(At({0.12f, 0, -1}, 0.3f));          // as near, later
  StickerParams out;
  ASSERT_TRUE(f.PickSticker({0.1f, 0.0f}, out));
  // Stickers 2 and 3 are equally near, and the one added first wins.
  EXPECT_EQ(out.id, 2);
  f.RemoveSticker(2);
  f.RemoveSticker(3);
  ASSERT_TRUE(f.PickSticker({0.1f, 0.0f}, out));
  EXPECT_EQ(out.id, 1);
  // The point (0.5, 0) is about 0.46 rad from the centre, far beyond the remaining sticker's half
  // size of about 0.1 rad.
  EXPECT_FALSE(f.PickSticker({0.5f, 0.0f}, out));
  scene.refuse = true;
  EXPECT_FALSE(f.PickSticker({0.0f, 0.0f}, out));
}

TEST(StickerFeature, TheViewRectangleSpansTheStickersCorners) {
  FlatScene scene;
  StickerFeatureImpl f(&scene, 1);
  std::array<float, 4> rect{};
  const float size = 0.4f;
  ASSERT_TRUE(f.GetStickerViewRect(At({0, 0, -1}, size), rect));
  // This is sin / cos, the tangent of the half angle: about 0.203 for a size of 0.4. The rectangle
  // is the lower corner followed by width and height, hence twice this value in its last two
  // entries.
  const float half = std::sin(size / 2) / std::sqrt(1.0f - std::sin(size / 2) * std::sin(size / 2));
  EXPECT_NEAR(rect[0], -half, 1e-5f);
  EXPECT_NEAR(rect[1], -half, 1e-5f);
  EXPECT_NEAR(rect[2], 2 * half, 1e-5f);
  EXPECT_NEAR(rect[3], 2 * half, 1e-5f);
  scene.refuse = true;
  EXPECT_FALSE(f.GetStickerViewRect(At({0, 0, -1}, size), rect));
}

TEST(LogoFeature, TheLogoExistsOnlyWithAModeAndAGroup) {
  LogoFeatureImpl logo(1, 1);
  EXPECT_EQ(logo.GetLogoSettings().direction, glm::vec3(0, -1, 0));
  logo.SetLogoMode(1);
  logo.SetLogoSize(0.5f);
  // The mode is on, but without a group there is nowhere to put an object. The settings made so
  // far are kept and applied on attaching.
  EXPECT_EQ(logo.GetLogoObject(), nullptr);
  auto group = Group();
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(1, 0, 0));
  logo.SetTransform(turn);
  logo.AttachTo(group.get());
  ASSERT_NE(logo.GetLogoObject(), nullptr);
  EXPECT_EQ(group->GetChildByName("LogoObject"), logo.GetLogoObject());
  EXPECT_EQ(logo.GetLogoObject()->GetParams().angle, kPi);
  EXPECT_EQ(logo.GetLogoObject()->GetParams().alignByRotation, 1);
  // A dot product of 1 or -1 between unit quaternions means the same rotation, hence the absolute
  // value.
  EXPECT_NEAR(std::fabs(glm::dot(logo.GetLogoObject()->GetQuaternion(), glm::quat_cast(turn))), 1.0f, 1e-6f);
  // Each frame's matrix replaces the last one: the same turn twice is that turn.
  logo.SetTransform(turn);
  logo.SetTransform(turn);
  EXPECT_NEAR(std::fabs(glm::dot(logo.GetLogoObject()->GetQuaternion(), glm::quat_cast(turn))), 1.0f, 1e-6f);
  logo.SetTransform(glm::mat4(1.0f));
  EXPECT_NEAR(std::fabs(logo.GetLogoObject()->GetQuaternion().w), 1.0f, 1e-6f);
  // The direction goes to the object as it is.
  const auto object = logo.GetLogoObject();
  logo.SetLogoDirection({0, 0, -1});
  // Like a sticker's angle, a new direction is written to the existing object.
  EXPECT_EQ(logo.GetLogoObject(), object);
  EXPECT_EQ(object->GetParams().direction, glm::vec3(0, 0, -1));
  logo.SetLogoMode(0);
  // Mode 0 drops the object from both the feature and the group.
  EXPECT_EQ(logo.GetLogoObject(), nullptr);
  EXPECT_EQ(group->GetChildByName("LogoObject"), nullptr);
}

TEST(StabilizerFeature, MatricesNeedTheFeatureEnabledAndAStabiliser) {
  StabilizerFeatureImpl f;
  const cvn::MediaSampleTime frame(0, 100.0);
  // Before a stabiliser is set the answer is identity, not an error.
  EXPECT_EQ(f.GetStabilizerMatrix(frame), glm::mat4(1.0f));
  auto stabilizer = std::make_shared<CountingStabilizer>();
  f.SetStablizer(stabilizer);
  // Setting a stabiliser prints its information once.
  EXPECT_EQ(stabilizer->printed, 1);
  EXPECT_EQ(f.GetStabilizerMatrix(frame), glm::mat4_cast(glm::angleAxis(0.5f, glm::vec3(0, 1, 0))));
  EXPECT_EQ(stabilizer->lastTime, 107.0);
  EXPECT_EQ(f.GetOrientationMatrix(frame), glm::mat4_cast(glm::angleAxis(0.25f, glm::vec3(1, 0, 0))));
  // StabilizerEnabled returns a reference, so the switch is set by assignment. The stabiliser
  // stays in place, yet both matrices fall back to identity.
  f.StabilizerEnabled() = false;
  EXPECT_EQ(f.GetStabilizerMatrix(frame), glm::mat4(1.0f));
  EXPECT_EQ(f.GetOrientationMatrix(frame), glm::mat4(1.0f));
}

TEST(StickerRenderObject, OrientationTakesMinusYOntoTheDirection) {
  StickerParams p = At({0, -1, 0}, 0.3f);
  p.alignByRotation = 1;
  // The direction is already minus y, so nothing has to turn and the result is compared exactly.
  EXPECT_EQ(StickerRenderObject::Orientation(p), glm::mat4(1.0f));
  // Both ways of aligning must put the centre in the same place, and the turn of 0.7 about the
  // centre line must not move it.
  for (const uint8_t align : {uint8_t{0}, uint8_t{1}}) {
    for (const glm::vec3 d : {glm::vec3(0, 0, -1), glm::vec3(1, 0, 0), glm::vec3(0.3f, 0.5f, -0.8f)}) {
      StickerParams s = At(d, 0.3f);
      s.alignByRotation = align;
      s.angle = 0.7f;
      // A w of 0 leaves any translation out, so only the rotation is tested.
      const glm::vec3 centre = glm::vec3(StickerRenderObject::Orientation(s) * glm::vec4(0, -1, 0, 0));
      EXPECT_LT(glm::length(centre - s.direction), 1e-5f) << int(align);
    }
  }
  // A half turn about the centre line reverses the sticker's x.
  p.angle = kPi;
  const glm::vec3 x = glm::vec3(StickerRenderObject::Orientation(p) * glm::vec4(1, 0, 0, 0));
  EXPECT_LT(glm::length(x - glm::vec3(-1, 0, 0)), 1e-5f);
}

TEST(StickerMesh, MirroringFlipsTheTextureOrTheSticker) {
  SphereStickerMesh sphere;
  sphere.SetMirror(true);
  const glm::vec4 uv = sphere.GetTextureMatrix() * glm::vec4(0.25f, 0.75f, 0, 1);
  // Mirroring maps u to 1 - u, so 0.25 becomes 0.75, and leaves v alone.
  EXPECT_FLOAT_EQ(uv.x, 0.75f);
  EXPECT_FLOAT_EQ(uv.y, 0.75f);
  sphere.SetMirror(false);
  EXPECT_EQ(sphere.GetTextureMatrix(), glm::mat4(1.0f));
  const glm::mat4 q = glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0, 1, 0));
  const glm::mat4 t = glm::rotate(glm::mat4(1.0f), 0.2f, glm::vec3(1, 0, 0));
  const glm::mat4 g = PlaneStickerMesh::SphereTransform(q, t, true);
  // The flat sticker is mirrored in its transform instead of its texture. Going back through it, x
  // must land on minus x turned by q first and then by t; swapping the two rotations would give
  // another vector.
  const glm::vec4 back = glm::inverse(g) * glm::vec4(1, 0, 0, 0);
  EXPECT_LT(glm::length(glm::vec3(back) - glm::vec3(t * q * glm::vec4(-1, 0, 0, 0))), 1e-5f);
}

}  // namespace
}  // namespace olmrender
