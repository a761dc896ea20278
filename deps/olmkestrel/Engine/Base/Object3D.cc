/*
 * Implements the scene-graph node: a position, rotation and scale, a list of shared children, and
 * cached local and world matrices. Parents own their children through shared pointers, while the
 * link back is a raw pointer that must be cleared whenever the two part. Setters only raise
 * localDirty; recomposing the local matrix turns that into worldDirty, and a recomputed world
 * matrix raises parentDirty on the direct children. UpdateWorldMatrix settles these flags on
 * demand, from the root down to the node asked for.
 */
#include "Engine/Base/Object3D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/matrix_decompose.hpp>

#include "Core/Assertion.h"

namespace Kestrel {

namespace {

// Handles n of 3 or 4 only. The pattern needs n + 1 string slots, as the first one is filled with
// an empty string.
std::string fmt(const char* pattern, const float* v, int n) {
  // The longest float in "%f" form has a sign, 39 digits, a point and 6 decimals: 47 characters,
  // which with the NUL fill the 48 exactly.
  char parts[4][48];
  for (int i = 0; i < n; ++i) std::snprintf(parts[i], sizeof(parts[i]), "%f", static_cast<double>(v[i]));
  char out[256];
  if (n == 3)
    std::snprintf(out, sizeof(out), pattern, "", parts[0], parts[1], parts[2]);
  else
    std::snprintf(out, sizeof(out), pattern, "", parts[0], parts[1], parts[2], parts[3]);
  return out;
}

}  // namespace

std::string VecToString(const glm::vec3& v) {
  const float c[3] = {v.x, v.y, v.z};
  return fmt("%svec3(%s, %s, %s)", c, 3);
}

std::string VecToString(const glm::vec4& v) {
  const float c[4] = {v.x, v.y, v.z, v.w};
  return fmt("%svec4(%s, %s, %s, %s)", c, 4);
}

std::string QuatToString(const glm::quat& q) {
  const float c[4] = {q.w, q.x, q.y, q.z};
  return fmt("%squat(%s, {%s, %s, %s})", c, 4);
}

Object3D::Object3D(const std::string& name, const glm::vec3& upAxis) : name(name), upAxis(upAxis) {}

Object3D::~Object3D() {
  // Children that live on elsewhere must not keep a link to this node.
  for (const auto& child : children) {
    child->parent_ = nullptr;
    // For a node without a parent, UpdateWorldMatrix reads this flag as a detachment; without it
    // the world matrix would keep the old parent's transform.
    child->parentDirty = true;
  }
}

std::string Object3D::ToString() {
  return "[" + name + " position: " + VecToString(position) + " quaternion: " + QuatToString(quaternion) +
         " scale: " + VecToString(scale) + " upAxis: " + VecToString(upAxis) + "]";
}

// Applies rotation first, then scale, then translation. With scale (2, 1, 1) and a quarter turn
// about Z, the point (1, 0, 0) becomes (0, 1, 0) and is not stretched.
void Object3D::ComposeLocalMatrix(glm::mat4& out) {
  glm::mat4 m = glm::translate(glm::mat4(1.0f), position);
  m = glm::scale(m, scale);
  out = m * glm::mat4_cast(quaternion);
}

void Object3D::ComputeWorldMatrix(glm::mat4& out) {
  out = parent_ ? parentWorldMatrix * localMatrix : localMatrix;
}

// A node can have one parent at a time, so it must be removed from the old one first.
// OnObjectAdded runs last, when the link and the list are both in place.
void Object3D::AddChild(const std::shared_ptr<Object3D>& child) {
  o_assert(child->parent_ == nullptr);
  child->parent_ = this;
  child->parentDirty = true;
  children.push_back(child);
  child->OnObjectAdded();
}

void Object3D::RemoveChild(const std::shared_ptr<Object3D>& child) {
  auto it = std::find(children.begin(), children.end(), child);
  if (it == children.end()) return;
  o_assert(child->parent_ == this);
  child->parent_ = nullptr;
  child->parentDirty = true;
  children.erase(it);
}

// Checks all direct children before descending, so a direct child wins over a deeper node of the
// same name. The node itself is not tested.
std::shared_ptr<Object3D> Object3D::GetChildByName(const std::string& wanted) const {
  for (const auto& child : children)
    if (child->name == wanted) return child;
  for (const auto& child : children)
    if (auto hit = child->GetChildByName(wanted)) return hit;
  return {};
}

std::vector<std::shared_ptr<Object3D>> Object3D::TakeChildren() {
  std::vector<std::shared_ptr<Object3D>> taken;
  taken.swap(children);
  for (const auto& child : taken) {
    child->parent_ = nullptr;
    child->parentDirty = true;
  }
  return taken;
}

void Object3D::SetPosition(const glm::vec3& p) {
  position = p;
  localDirty = true;
}

void Object3D::SetScale(const glm::vec3& s) {
  scale = s;
  localDirty = true;
}

void Object3D::SetQuaternion(const glm::quat& q) {
  quaternion = q;
  localDirty = true;
}

void Object3D::ResetRotation() {
  quaternion = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  localDirty = true;
}

void Object3D::ResetTransform() {
  scale = glm::vec3(1.0f);
  quaternion = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  position = glm::vec3(0.0f);
  localDirty = true;
}

// Multiplying on the right turns the node about its own axes. An axis more than 0.001 off unit
// length is normalised first.
void Object3D::RotateOnAxis(glm::vec3 axis, float angle) {
  const float len = glm::length(axis);
  if (std::fabs(len - 1.0f) > 0.001f) axis /= len;
  const float s = std::sin(angle / 2);
  const glm::quat q(std::cos(angle / 2), axis.x * s, axis.y * s, axis.z * s);
  quaternion = quaternion * q;
  localDirty = true;
}

// Multiplying on the left turns about the parent's axes instead. The axis is used as given, so it
// must have unit length.
void Object3D::RotateOnWorldAxis(const glm::vec3& axis, float angle) {
  const float s = std::sin(angle / 2);
  const glm::quat q(std::cos(angle / 2), axis.x * s, axis.y * s, axis.z * s);
  quaternion = q * quaternion;
  localDirty = true;
}

void Object3D::TranslateOnAxis(const glm::vec3& v) {
  // Rotates, then scales, in the same order as ComposeLocalMatrix.
  position += (quaternion * v) * scale;
  localDirty = true;
}

void Object3D::LookAt(const glm::vec3& target) {
  // d becomes the node's +Z axis. A camera looks along -Z, so its +Z points away from the target.
  // The target is in the same space as position, the parent's.
  glm::vec3 d = IsCamera() ? position - target : target - position;
  if (glm::length(d) <= 1e-6f) d.z = 1.0f;
  d = glm::normalize(d);
  glm::vec3 right = glm::cross(upAxis, d);
  // With d parallel to the up axis the cross product vanishes, so d is nudged. For up (0, 1, 0)
  // and d (0, 1, 0), z becomes 0.0001 and right comes out as (1, 0, 0). If up is +Z, a change in z
  // would leave them parallel, so x is used.
  if (glm::length(right) <= 1e-6f) {
    if (std::fabs(upAxis.z - 1.0f) > 1e-6f)
      d.z += 0.0001f;
    else
      d.x += 0.0001f;
    d = glm::normalize(d);
    right = glm::cross(upAxis, d);
  }
  right = glm::normalize(right);
  const glm::vec3 up = glm::cross(d, right);
  quaternion = glm::quat_cast(glm::mat3(right, up, d));
  localDirty = true;
}

void Object3D::ApplyMatrix(const glm::mat4& m) {
  // Brings in changes still pending from the setters, so that localMatrix is current for the
  // product.
  recomposeLocal();
  const glm::mat4 composed = m * localMatrix;
  glm::vec3 s, t, skew;
  glm::quat q;
  glm::vec4 perspective;
  if (glm::decompose(composed, s, q, t, skew, perspective)) {
    scale = s;
    quaternion = q;
    position += t;
  }
  localDirty = true;
}

void Object3D::SetFromMatrix(const glm::mat4& m) {
  // Starting from the identity makes the composed matrix equal to m. If m can't be decomposed, the
  // node stays at the identity.
  ResetTransform();
  ApplyMatrix(m);
}

void Object3D::recomposeLocal() {
  ComposeLocalMatrix(localMatrix);
  localDirty = false;
  // Remembers that the world matrix is behind, since GetLocalMatrix may clear localDirty long
  // before the next world update.
  worldDirty = true;
}

glm::mat4 Object3D::GetLocalMatrix() {
  if (localDirty) recomposeLocal();
  return localMatrix;
}

void Object3D::UpdateLocalMatrix() { recomposeLocal(); }

void Object3D::markChildrenParentDirty() {
  for (const auto& child : children) child->parentDirty = true;
}

// Returns true if the world matrix was recomputed.
bool Object3D::UpdateWorldMatrix() {
  if (!parent_) {
    // A node just detached still holds its old parent's product.
    const bool detached = parentDirty;
    parentDirty = false;
    if (!localDirty && !worldDirty && !detached) return false;
    recomposeLocal();
  } else {
    const bool parentChanged = parent_->UpdateWorldMatrix();
    // The return value alone isn't enough: if a sibling's update already refreshed the parent, the
    // parent now reports no change, and only parentDirty tells this node.
    if (parentChanged || parentDirty) {
      parentWorldMatrix = parent_->worldMatrix;
      parentDirty = false;
    } else if (!localDirty && !worldDirty) {
      return false;
    }
    if (localDirty) recomposeLocal();
  }
  ComputeWorldMatrix(worldMatrix);
  worldDirty = false;
  markChildrenParentDirty();
  return true;
}

// Multiplies the cached matrices as they stand, without updating the parent, touching flags or
// notifying children.
void Object3D::RefreshWorldMatrix() { ComputeWorldMatrix(worldMatrix); }

glm::mat4 Object3D::GetWorldMatrix() {
  UpdateWorldMatrix();
  return worldMatrix;
}

glm::mat4 Object3D::GetInverseWorldMatrix() { return glm::inverse(GetWorldMatrix()); }

}  // namespace Kestrel
