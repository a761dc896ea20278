// A node of the scene graph: name, parent link, owned children and a
// transform whose local and world matrices are derived lazily.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>
#include <vector>

namespace Kestrel {

// Nodes can't be copied. A node shares ownership of its children but holds its parent by a plain
// pointer. Position, scale and quaternion are the source values, the matrices are values derived
// from them, and the three dirty flags record what is out of date.
class Object3D {
 public:
  Object3D(const std::string& name, const glm::vec3& upAxis);
  // Virtual, so that destroying a derived node through an Object3D pointer also runs the derived
  // destructor.
  virtual ~Object3D();
  Object3D(const Object3D&) = delete;
  Object3D& operator=(const Object3D&) = delete;

  virtual void OnObjectAdded() {}
  // Both kind queries answer false here; a subclass overrides the one that applies, which lets
  // callers test the kind without a cast.
  virtual bool IsCamera() { return false; }
  virtual bool IsRenderObject() { return false; }
  virtual std::string ToString();
  virtual void ComposeLocalMatrix(glm::mat4& out);
  virtual void ComputeWorldMatrix(glm::mat4& out);

  void AddChild(const std::shared_ptr<Object3D>& child);
  void RemoveChild(const std::shared_ptr<Object3D>& child);
  Object3D* Parent() const { return parent_; }
  // This is the live list, not a copy, so a loop that adds or removes children on the way must
  // iterate over its own copy.
  const std::vector<std::shared_ptr<Object3D>>& Children() const { return children; }
  std::shared_ptr<Object3D> GetChildByName(const std::string& name) const;
  // Detaches every child and hands the references over.
  std::vector<std::shared_ptr<Object3D>> TakeChildren();

  const std::string& Name() const { return name; }
  const glm::vec3& GetPosition() const { return position; }
  const glm::vec3& GetScale() const { return scale; }
  const glm::quat& GetQuaternion() const { return quaternion; }
  const glm::vec3& GetUpAxis() const { return upAxis; }

  void SetPosition(const glm::vec3& p);
  // The two float overloads only build a vector, so the vec3 overload is the single place where a
  // scale is stored.
  void SetScale(float x, float y, float z) { SetScale(glm::vec3(x, y, z)); }
  void SetScale(float s) { SetScale(glm::vec3(s)); }
  void SetScale(const glm::vec3& s);
  void SetQuaternion(const glm::quat& q);
  void ResetRotation();
  void ResetTransform();
  void RotateOnAxis(glm::vec3 axis, float angle);
  void RotateX(float angle) { RotateOnAxis(glm::vec3(1, 0, 0), angle); }
  void RotateY(float angle) { RotateOnAxis(glm::vec3(0, 1, 0), angle); }
  void RotateZ(float angle) { RotateOnAxis(glm::vec3(0, 0, 1), angle); }
  void RotateOnWorldAxis(const glm::vec3& axis, float angle);
  void TranslateOnAxis(const glm::vec3& v);
  void TranslateX(float d) { TranslateOnAxis(glm::vec3(d, 0, 0)); }
  void TranslateY(float d) { TranslateOnAxis(glm::vec3(0, d, 0)); }
  void TranslateZ(float d) { TranslateOnAxis(glm::vec3(0, 0, d)); }
  void LookAt(const glm::vec3& target);
  void ApplyMatrix(const glm::mat4& m);
  void SetFromMatrix(const glm::mat4& m);

  // Returned by value: changing the result does not change the node.
  glm::mat4 GetLocalMatrix();
  void UpdateLocalMatrix();
  bool UpdateWorldMatrix();
  void RefreshWorldMatrix();
  glm::mat4 GetWorldMatrix();
  glm::mat4 GetInverseWorldMatrix();

 protected:
  std::vector<std::shared_ptr<Object3D>> children;
  std::string name;
  glm::vec3 upAxis;
  // Not owning: parents already hold their children by shared_ptr, and an owning link back would
  // form a cycle that is never freed. Null means there is no parent.
  Object3D* parent_ = nullptr;
  glm::vec3 scale{1.0f, 1.0f, 1.0f};
  // GLM takes w first here, so this is the identity rotation.
  glm::quat quaternion{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 position{0.0f, 0.0f, 0.0f};
  glm::mat4 localMatrix{1.0f};
  glm::mat4 worldMatrix{1.0f};
  glm::mat4 parentWorldMatrix{1.0f};
  // All three flags start set, so a new node counts as out of date although its matrices already
  // hold the identity.
  bool parentDirty = true;
  bool localDirty = true;
  bool worldDirty = true;

 private:
  void recomposeLocal();
  void markChildrenParentDirty();
};

// The GLM-style texts of the debug output: "vec3(x, y, z)", "vec4(...)" and
// "quat(w, {x, y, z})", each component written with "%f".
std::string VecToString(const glm::vec3& v);
std::string VecToString(const glm::vec4& v);
std::string QuatToString(const glm::quat& q);

}  // namespace Kestrel
