// One sticker pinned to a direction of the panorama sphere, drawn inside a
// render model's object group through its sticker mesh.
#pragma once

#include <memory>
#include <string>

#include <glm/mat4x4.hpp>

#include "Engine/Render/RenderObject.h"
#include "Gfx/Setup/PipelineSetup.h"
#include "RenderObject/sticker_mesh.h"
#include "RenderObject/sticker_params.h"

namespace olmrender {

class StickerRenderObject : public Kestrel::RenderObject {
 public:
  // kind 1: a sphere patch; any other: the flattening plane.
  StickerRenderObject(float radius, const StickerParams& params, int kind, const std::string& name);
  ~StickerRenderObject() override;

  int32_t InitRenderResource() override;
  // -1 without a texture (nothing drawn).
  int32_t OnRender(void* camera) override;

  // No image keeps the texture in use.
  void SetImage(const std::shared_ptr<ImageAsset>& image);
  void SetDirection(const glm::vec3& direction) { params_.direction = direction; }
  void SetAngle(float angle) { params_.angle = angle; }
  void SetMirror(bool mirror);
  // Kind 1: becomes the node's transform; else the plane's flatten transform.
  void SetTransform(const glm::mat4& transform);
  void SetTexture(const Kestrel::Id& texture) { drawState_.FSTexture[0] = texture; }

  const StickerParams& GetParams() const { return params_; }
  int GetKind() const { return kind_; }
  bool HasTexture() const { return drawState_.FSTexture[0].IsValid(); }
  // The matrix that takes the local -Y axis onto the direction, turned by the angle.
  static glm::mat4 Orientation(const StickerParams& params);

 private:
  Kestrel::DrawState drawState_;
  float radius_;
  StickerParams params_;
  int kind_;
  std::unique_ptr<StickerMesh> mesh_;
  Kestrel::ResourceLabel textureLabel_;
};

}  // namespace olmrender
