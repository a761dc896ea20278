/*
 * Shows the first frame of a media texture group on a flat plane through an orthographic camera.
 * OnInit picks the plane object by type and puts it in the scene, and later type updates are
 * applied to that object and to the camera. Texture updates and rendering use the object without a
 * null check, so OnInit must come before them. The remap frustum's projection matrix is computed
 * separately from this camera.
 */
#include "RenderModel/plane_render_model.h"

#include <cmath>

#include "Base/FrameTextureData.h"
#include "Base/MediaTexture.h"
#include "RenderObject/plane_render_object.h"
#include "RenderObject/remap_plane_render_object.h"
#include "llog/llog.h"

namespace olmrender {

glm::mat4 RemapFrustum::ProjectionMatrix() const {
  // Half the height of the near plane, with fovY_ in radians. For fovY_ = pi/2, near 1, zoom 2 and
  // scaleY_ 1, t is 0.5 and m[1][1] becomes 2, so doubling the zoom doubles the picture.
  const float t = static_cast<float>(std::tan(static_cast<double>(fovY_) * 0.5) * near_ / zoom_);
  const float right = 2.0f * t * aspect_ / 2.0f / scaleX_;
  const float left = -right;
  const float top = t / scaleY_;
  const float bottom = -top;
  glm::mat4 m(0.0f);
  m[0][0] = 2.0f * near_ / (right - left);
  m[1][1] = 2.0f * near_ / (top - bottom);
  // The frustum is symmetric, which makes this term and the next one zero.
  m[2][0] = (right + left) / (right - left);
  m[2][1] = (top + bottom) / (top - bottom);
  m[2][2] = -(far_ + near_) / (far_ - near_);
  // The first index is the column, so this puts -z into w for the perspective divide.
  m[2][3] = -1.0f;
  m[3][2] = -2.0f * far_ * near_ / (far_ - near_);
  return m;
}

PlaneRenderModel::PlaneRenderModel(RenderModelType type)
    : RenderModel(type), camera_(std::make_shared<Kestrel::OrthographicCamera>()) {
  LLOG(INFO) << "create PlaneRenderModel: " << static_cast<const void*>(this) << ", type info: ";
  modelType_.PrintInfo();
  camera_->SetPosition(glm::vec3(0, 0, 100));
}

PlaneRenderModel::~PlaneRenderModel() {
  LLOG(INFO) << "destroy PlaneRenderModel: " << static_cast<const void*>(this);
  if (renderObject_) scene_.RemoveChild(renderObject_);
}

bool PlaneRenderModel::SupportModel(const RenderModelType& type) const {
  return type.GetType() == RenderModelType::PLANE || type.GetType() == RenderModelType::PLANE_REMAP;
}

void PlaneRenderModel::ApplyTypeToObject() {
  // Resetting first makes the type's angle absolute: going from 90 to 180 degrees ends at 180, not
  // 270. Callers must make sure the render object exists.
  camera_->ResetRotation();
  camera_->RotateZ(static_cast<float>(modelType_.GetPlaneRotationDegree()) * 0.017453292f);
  renderObject_->fixedBoxFilteringSize_ = modelType_.GetFixedBoxFilteringSize();
  renderObject_->fractionalBoxFiltering_ = modelType_.IsFractionalBoxFiltering();
}

void PlaneRenderModel::UpdateModel(const RenderModelType& type) {
  LLOG(INFO) << "update model: " << static_cast<const void*>(this) << ", type info: ";
  type.PrintInfo();
  if (!SupportModel(type)) {
    LLOG(ERROR) << "PlaneRenderModel does not draw " << type.ToString() << ", the model is kept";
    return;
  }
  if (type.IsSameModel(modelType_)) return;
  modelType_ = type;
  // Before OnInit there is no object yet; storing the type is enough, since OnInit applies it.
  if (renderObject_) ApplyTypeToObject();
}

int32_t PlaneRenderModel::RequiredTextureCount(bool) const {
  return renderObject_ ? renderObject_->RequiredTextureCount() : 1;
}

float PlaneRenderModel::PreferredContentAspectRatio() const {
  const FrameTextures& group = GetMediaTextureGroup();
  // A ratio of 0 means that no texture with a usable size is available yet.
  if (group.empty() || group.front()->GetTextureDataCount() == 0) return 0.0f;
  const auto& texture = group.front()->GetTextureDatas().front().mediaTexture;
  if (!texture || texture->GetWidth() == 0 || texture->GetHeight() == 0) return 0.0f;
  float w = static_cast<float>(texture->GetWidth());
  float h = static_cast<float>(texture->GetHeight());
  const float rotation = texture->GetRotation();
  // A quarter turn swaps the sides, and the two rotations are handled one after the other. A 1920
  // x 1080 texture turned by 90 gives 0.5625; with a plane rotation of 90 as well, the swaps
  // cancel and it is 1.78 again.
  if (std::fabs(rotation - 90.0f) <= 1e-4f || std::fabs(rotation - 270.0f) <= 1e-4f) std::swap(w, h);
  const int32_t plane = modelType_.GetPlaneRotationDegree();
  if (plane == 90 || plane == 270) std::swap(w, h);
  if (camera_->GetLeft() != -1.0f || camera_->GetRight() != 1.0f || camera_->GetBottom() != -1.0f ||
      camera_->GetTop() != 1.0f) {
    // Scales by the camera's visible span. With x from -1 to 1 and y from -0.5 to 0.5, 1920 x 1080
    // becomes 3840 / 1080 = 3.56. At the default bounds both spans are 2 and would cancel, so the
    // step is skipped.
    w *= std::fabs(camera_->GetRight() - camera_->GetLeft());
    h *= std::fabs(camera_->GetTop() - camera_->GetBottom());
  }
  return w / h;
}

bool PlaneRenderModel::OnUpdateMediaTexture(const FrameTextures& frames, const cvn::MediaSampleTime& frameTime) {
  // Needs at least one frame; any after the first are ignored.
  return renderObject_->UpdateMediaTextures(frames.front(), frameTime);
}

void PlaneRenderModel::OnInit() {
  // A repeated call takes the previous plane out first, otherwise both would stay in the scene.
  if (renderObject_) scene_.RemoveChild(renderObject_);
  if (modelType_.GetType() == RenderModelType::PLANE_REMAP) {
    renderObject_ = std::make_shared<ReMapPlaneRenderObject>(0, "ReMapPlaneRenderObject");
  } else {
    renderObject_ = std::make_shared<PlaneRenderObject>(1.0f, 1.0f, 0, "PlaneRenderObject");
  }
  ApplyTypeToObject();
  scene_.AddChild(renderObject_);
}

void PlaneRenderModel::OnBeforeRender(const Viewport& viewport) {
  // Elements 2 and 3 of the viewport are its width and height; fractions are cut off.
  renderObject_->SetViewportSize(static_cast<int>(viewport[2]), static_cast<int>(viewport[3]));
}

}  // namespace olmrender
