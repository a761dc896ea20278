/*
 * Keeps the settings of the logo, the stickers and the stabiliser, and mirrors them into the
 * render objects of a parent group. The settings are the lasting state: setters store first and
 * touch render objects only where a parent or an object exists, so they can be called before a
 * group is attached. Parents are held as raw pointers and are not owned here. Sticker objects are
 * found again through a name made from their id, while the logo is held directly. Picking and view
 * rectangles use the stored directions and the scene's projection, not the render objects.
 */
#include "RenderModel/feature_impls.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "Filters/RenderStaticTables.h"
#include "RenderObject/spherical_render_object.h"
#include "RenderObject/sticker_render_object.h"

namespace olmrender {
namespace {

constexpr float kPi = 3.14159265358979f;

// Links a stored sticker to its scene object: id 7 gives "sticker7". Creation, update and removal
// must all use this name, or the lookup in the group misses the object.
std::string StickerName(int32_t id) { return "sticker" + std::to_string(id); }

// NaN counts as a change.
bool Differs(float a, float b) { return !(a == b); }

}  // namespace

LogoFeatureImpl::~LogoFeatureImpl() {
  // Reads the raw parent pointer, so the group must still exist if a logo is attached to it at
  // this point.
  if (logo_ && parent_) parent_->RemoveChild(logo_);
}

void LogoFeatureImpl::SetLogoMode(int32_t mode) {
  settings_.mode = mode;
  // Mode and size take effect by building a new object; direction and image are changed on the
  // existing one.
  if (parent_) Rebuild();
}

void LogoFeatureImpl::SetLogoSize(float size) {
  settings_.size = size;
  if (parent_) Rebuild();
}

void LogoFeatureImpl::SetLogoDirection(const glm::vec3& direction) {
  settings_.direction = direction;
  if (logo_) logo_->SetDirection(direction);
}

void LogoFeatureImpl::SetLogoImage(const std::shared_ptr<ImageAsset>& image) {
  settings_.image = image;
  if (logo_) logo_->SetImage(image);
}

void LogoFeatureImpl::AttachTo(Kestrel::Object3D* parent) {
  parent_ = parent;
  Rebuild();
}

void LogoFeatureImpl::SetTransform(const glm::mat4& transform) {
  transform_ = transform;
  if (logo_) logo_->SetTransform(transform);
}

void LogoFeatureImpl::Rebuild() {
  if (logo_) {
    if (parent_) parent_->RemoveChild(logo_);
    logo_.reset();
  }
  // Mode 0 means no logo. The old object has already been removed above, so switching to 0 also
  // takes a visible logo away.
  if (settings_.mode == 0 || !parent_) return;
  StickerParams params;
  params.size = settings_.size;
  params.direction = settings_.direction;
  params.image = settings_.image;
  params.angle = lensFlag_ == 1 ? kPi : 0.0f;
  params.mirror = 0;
  params.alignByRotation = 1;
  params.id = -1;
  logo_ = std::make_shared<StickerRenderObject>(1.0f, params, kind_, kLogoObjectName);
  parent_->AddChild(logo_);
  // The new object knows nothing of a transform set earlier, so the stored one is applied again
  // after each rebuild.
  logo_->SetTransform(transform_);
}

std::shared_ptr<StickerRenderObject> StickerFeatureImpl::Create(const StickerParams& params) const {
  return std::make_shared<StickerRenderObject>(1.0f, params, kind_, StickerName(params.id));
}

int32_t StickerFeatureImpl::AddSticker(const StickerParams& params) {
  StickerParams copy = params;
  // The id in params is ignored. Ids come from a counter that removal does not turn back, so a
  // removed sticker's id is not handed out again by this method.
  copy.id = state_.nextId++;
  state_.stickers.push_back(copy);
  if (parent_) parent_->AddChild(Create(copy));
  return copy.id;
}

void StickerFeatureImpl::UpdateSticker(const StickerParams& params) {
  auto it = std::find_if(state_.stickers.begin(), state_.stickers.end(),
                         [&](const StickerParams& s) { return s.id == params.id; });
  if (it == state_.stickers.end()) return;
  // The old values are copied before being overwritten, because the comparisons below decide from
  // them which changes reach the object.
  const StickerParams old = *it;
  *it = params;
  if (!parent_) return;
  std::shared_ptr<Kestrel::Object3D> node = parent_->GetChildByName(StickerName(params.id));
  auto object = std::dynamic_pointer_cast<StickerRenderObject>(node);
  // A new size replaces the object, and creates one if the group had none. The id is unchanged, so
  // the replacement carries the same name and later lookups find it.
  if (Differs(params.size, old.size)) {
    if (node) parent_->RemoveChild(node);
    object = Create(params);
    parent_->AddChild(object);
  }
  if (!object) return;
  if (params.image != old.image) object->SetImage(params.image);
  if (params.direction != old.direction) object->SetDirection(params.direction);
  if (Differs(params.angle, old.angle)) object->SetAngle(params.angle);
  if (params.mirror != old.mirror) object->SetMirror(params.mirror != 0);
}

void StickerFeatureImpl::RemoveSticker(int32_t id) {
  auto it = std::find_if(state_.stickers.begin(), state_.stickers.end(),
                         [&](const StickerParams& s) { return s.id == id; });
  if (it == state_.stickers.end()) return;
  state_.stickers.erase(it);
  if (!parent_) return;
  if (std::shared_ptr<Kestrel::Object3D> node = parent_->GetChildByName(StickerName(id))) parent_->RemoveChild(node);
}

bool StickerFeatureImpl::PickSticker(const glm::vec2& viewPoint, StickerParams& out) {
  glm::vec3 p;
  if (!scene_ || !scene_->ViewPointToSpherePos(viewPoint, p)) return false;
  // Starts above the largest value acos can return (pi), so the first sticker hit is accepted.
  float best = 2.0f * kPi;
  bool found = false;
  for (const StickerParams& s : state_.stickers) {
    // The angle between the picked point and the sticker centre, which assumes unit vectors. The
    // clamp matters because rounding can push the dot product just past 1, where acos gives NaN.
    const float d = std::fabs(std::acos(glm::clamp(glm::dot(p, s.direction), -1.0f, 1.0f)));
    // The size is an angle in radians across the sticker: size 0.4 is hit up to 0.2 from its
    // centre. The nearest centre wins, and on a tie the sticker earlier in the list stays.
    if (d <= s.size * 0.5f && d < best) {
      out = s;
      best = d;
      found = true;
    }
  }
  return found;
}

bool StickerFeatureImpl::GetStickerViewRect(const StickerParams& params, std::array<float, 4>& rect) {
  const glm::vec3 d = params.direction;
  const float p = std::atan2(std::sqrt(d.x * d.x + d.z * d.z), -d.y);
  const float a = std::atan2(d.x, -d.z);
  // Turns the forward axis (0, 0, -1) onto the sticker direction. For d = (1, 0, 0), p is pi/2 and
  // a is pi/2, so there is no tilt and the turn about y by -pi/2 carries -z to +x.
  const glm::quat q = glm::angleAxis(-a, glm::vec3(0, 1, 0)) * glm::angleAxis(p - kPi / 2, glm::vec3(1, 0, 0));
  glm::vec2 c;
  if (!scene_ || !scene_->SpherePosToViewPoint(d, c)) return false;
  float w = 0.0f, h = 0.0f;
  const float half = params.size / 2.0f;
  for (const float s : {-half, half}) {
    for (const float t : {-half, half}) {
      const float ss = std::sin(s);
      const glm::vec3 v = q * glm::vec3(ss, std::sin(t), -std::sqrt(1.0f - ss * ss));
      glm::vec2 corner;
      // A corner that cannot be projected is left out. If all four fail, the result is still true,
      // with a rectangle of zero width and height at the centre.
      if (!scene_->SpherePosToViewPoint(v, corner)) continue;
      // The rectangle stays centred on the projected centre, so the farthest corner sets the size:
      // an x offset of 0.1 gives a width of 0.2.
      w = std::max(w, 2.0f * std::fabs(corner.x - c.x));
      h = std::max(h, 2.0f * std::fabs(corner.y - c.y));
    }
  }
  rect = {c.x - w / 2.0f, c.y - h / 2.0f, w, h};
  return true;
}

void StabilizerFeatureImpl::SetStablizer(const std::shared_ptr<Stabilizer>& stabilizer) {
  std::shared_ptr<Stabilizer> old = std::move(stabilizer_);
  stabilizer_ = stabilizer;
  old.reset();
  if (parent_) {
    for (const auto& child : parent_->Children())
      if (auto* spherical = dynamic_cast<SphericalRenderObject*>(child.get())) spherical->SetStabilizer(stabilizer_);
  }
  if (stabilizer_) stabilizer_->PrintInfo();
}

void StabilizerFeatureImpl::AttachTo(Kestrel::Object3D* parent) {
  parent_ = parent;
  if (!parent_) return;
  for (const auto& child : parent_->Children()) {
    if (auto* spherical = dynamic_cast<SphericalRenderObject*>(child.get())) {
      spherical->SetStabilizer(stabilizer_);
      // Within this class the enabled flag reaches the objects only here; SetStablizer passes on
      // the stabiliser alone.
      spherical->SetStabilizerEnabled(enabled_);
    }
  }
}

glm::mat4 StabilizerFeatureImpl::GetStabilizerMatrix(const cvn::MediaSampleTime& frame) const {
  if (!enabled_ || !stabilizer_) return glm::mat4(1.0f);
  // The stabiliser is queried in gyro time, so the frame time is converted first.
  return glm::mat4_cast(stabilizer_->GetStabilizerQuaternion(stabilizer_->ToGyroTimeMs(frame, 0)));
}

glm::mat4 StabilizerFeatureImpl::GetOrientationMatrix(const cvn::MediaSampleTime& frame) const {
  if (!enabled_ || !stabilizer_) return glm::mat4(1.0f);
  return glm::mat4_cast(stabilizer_->GetFilterQuaternion(stabilizer_->ToGyroTimeMs(frame, 0)));
}

}  // namespace olmrender
