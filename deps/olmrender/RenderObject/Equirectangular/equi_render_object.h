// The common base of the objects that draw one equirectangular frame: the
// parameter record taken from the render-model type, the texture-format
// block and the factory that picks the object for a type.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "RenderObject/spherical_render_object.h"
#include "Source/image_layout.h"

namespace olmrender {

class RenderModelType;

struct EquiObjectParams {
  float radius = 1.0f;
  int32_t slice = 100;
  uint8_t stack = 50;
  ImageLayout imageLayout;
  // 1: a half panorama (180 degrees of longitude).
  int32_t inputEquiType = 0;
  float maxVerticalAngle = 1.0471976f;
};

class EquiRenderObject : public SphericalRenderObject {
 public:
  EquiRenderObject(const EquiObjectParams& params, const std::string& name);
  ~EquiRenderObject() override;

  // The object of types 3 (sphere), 12 (plane) and 15 (Mercator plane);
  // streamIndex 1 takes the second stream's image layout. Any other type is
  // a fatal check.
  static std::unique_ptr<EquiRenderObject> CreateObject(const RenderModelType& type, int streamIndex);

  const EquiObjectParams& GetParams() const { return params_; }
  bool IsFisheyeObject() const override { return false; }

 protected:
  // Uploads "TexFormatParam": texture matrix, colour matrix, chroma offset,
  // box size and texture size.
  void UpdateTextureUniforms(MediaTexture* mediaTexture) override;
  // The pipeline of the three objects; `cullFront` for the planes.
  Kestrel::PipelineSetup PipelineFor(const Kestrel::MeshSetup& mesh, bool cullFront);
  // The slice x stack grid plane and its pipelines, for both planes.
  int32_t InitPlaneResource();

  EquiObjectParams params_;
  std::array<float, 40> texFormatParam_{};
};

}  // namespace olmrender
