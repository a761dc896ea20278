// The sky-mirror composite: SkyMirrorFilter joins a main picture (slot 1)
// and a mirrored picture (slot 0) along a horizontal line with a blend
// band, under a vertex transform; SkyMirrorCropFilter shows a
// sub-rectangle of its input stretched over the output.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Filters/FilterObject.h"

namespace wek {
namespace frender {

class SkyMirrorFilter : public olmrender::FilterObject {
 public:
  SkyMirrorFilter();
  ~SkyMirrorFilter() override;

  const char* GetClassName() const override { return "FSkyMirrorFilter"; }
  const char* GetNickName() const override { return "FSkyMirrorFilterNick"; }

  // Column order.
  void SetTransformMatrix(const std::array<float, 16>& matrix) { params_->matrix = matrix; }
  void SetMirrorPosition(float y) { params_->fs[0] = y; }
  void SetBlendHeight(float height) { params_->fs[1] = height; }
  void SetMainMoveRatio(float ratio) { params_->fs[2] = ratio; }
  void SetMirrorMoveRatio(float ratio) { params_->fs[3] = ratio; }
  void SetMirrorTexture(const Kestrel::Id& texture) { drawState_.FSTexture[0] = texture; }
  // The main picture.
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[1] = texture; }
  // Main picture, then mirrored picture.
  void UpdateTextures(const std::vector<Kestrel::Id>& textures) override;
  using olmrender::FilterObject::UpdateTextures;

 protected:
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  struct Params {
    std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 4> fs{0.0f, 0.0f, 0.05f, 0.05f};
  };
  std::unique_ptr<Params> params_;
};

class SkyMirrorCropFilter : public olmrender::FilterObject {
 public:
  SkyMirrorCropFilter();
  ~SkyMirrorCropFilter() override;

  const char* GetClassName() const override { return "FSkyMirrorCropFilter"; }
  const char* GetNickName() const override { return "FSkyMirrorCropFilterNick"; }

  // Texcoord units of the input.
  void SetCropRect(float x, float y, float width, float height) { *params_ = {x, y, width, height}; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }

 protected:
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  std::unique_ptr<std::array<float, 4>> params_;
};

}  // namespace frender
}  // namespace wek
