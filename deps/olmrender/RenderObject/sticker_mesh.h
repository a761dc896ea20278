// The geometry and program of a sticker: a patch of the viewer sphere
// (kind 1) or a full-screen grid that flattens the sticker into the
// equirectangular output (any other kind).
#pragma once

#include <memory>

#include <glm/mat4x4.hpp>

#include "Gfx/Gfx.h"

namespace olmrender {

class StickerMesh {
 public:
  virtual ~StickerMesh() = default;
  virtual Kestrel::Id CreateShader(Kestrel::Gfx& gfx) = 0;
  virtual Kestrel::Id CreateMesh(Kestrel::Gfx& gfx, float radius, float width, float height) = 0;
  virtual void AdjustPipeline(Kestrel::PipelineSetup& setup) = 0;
  // mvp: the object's clip transform; q: the sticker's orientation.
  virtual void ApplyUniforms(Kestrel::Gfx& gfx, const glm::mat4& mvp, const glm::mat4& q) = 0;
  virtual void SetTransform(const glm::mat4& transform) = 0;
  virtual void SetMirror(bool mirror) = 0;

  static std::unique_ptr<StickerMesh> Create(int kind);
};

class SphereStickerMesh : public StickerMesh {
 public:
  Kestrel::Id CreateShader(Kestrel::Gfx& gfx) override;
  Kestrel::Id CreateMesh(Kestrel::Gfx& gfx, float radius, float width, float height) override;
  void AdjustPipeline(Kestrel::PipelineSetup& setup) override;
  void ApplyUniforms(Kestrel::Gfx& gfx, const glm::mat4& mvp, const glm::mat4& q) override;
  void SetTransform(const glm::mat4&) override {}
  void SetMirror(bool mirror) override;
  const glm::mat4& GetTextureMatrix() const { return params_[1]; }

 private:
  glm::mat4 params_[2] = {glm::mat4(1.0f), glm::mat4(1.0f)};  // MVP Q, texture matrix
};

class PlaneStickerMesh : public StickerMesh {
 public:
  Kestrel::Id CreateShader(Kestrel::Gfx& gfx) override;
  Kestrel::Id CreateMesh(Kestrel::Gfx& gfx, float radius, float width, float height) override;
  void AdjustPipeline(Kestrel::PipelineSetup&) override {}
  void ApplyUniforms(Kestrel::Gfx& gfx, const glm::mat4& mvp, const glm::mat4& q) override;
  void SetTransform(const glm::mat4& transform) override { transform_ = transform; }
  void SetMirror(bool mirror) override { mirror_ = mirror ? 1 : 0; }
  // The sphere transform the program gets: Q^-1 T^-1 (Q mirrored in x first).
  static glm::mat4 SphereTransform(const glm::mat4& q, const glm::mat4& t, bool mirror);

 private:
  glm::mat4 params_[2] = {glm::mat4(1.0f), glm::mat4(1.0f)};  // MVP, Q^-1 T^-1
  float size_[2] = {0.0f, 0.0f};
  glm::mat4 transform_{1.0f};
  int32_t mirror_ = 0;
};

}  // namespace olmrender
