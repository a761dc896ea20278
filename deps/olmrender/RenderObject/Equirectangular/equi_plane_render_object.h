// Redraws an equirectangular frame on the -1..1 plane turned by the sphere
// rotation: each plane point is read as a direction, rotated and looked up
// in the frame again.
#pragma once

#include <string>

#include <glm/mat4x4.hpp>

#include "RenderObject/Equirectangular/equi_render_object.h"

namespace olmrender {

class EquiPlaneRenderObject : public EquiRenderObject {
 public:
  EquiPlaneRenderObject(const EquiObjectParams& params, const std::string& name);
  ~EquiPlaneRenderObject() override;

  int32_t InitRenderResource() override;

 protected:
  void ApplyRenderState(Kestrel::Camera* camera, bool textureUpdated) override;
  std::map<std::string, Kestrel::ShaderSetup> ShaderSetups() override;
  std::map<std::string, Kestrel::ShaderSetup> SingleTexelShaderSetups() override;

  std::array<glm::mat4, 2> vsParam_{glm::mat4(1.0f), glm::mat4(1.0f)};
  glm::mat4 fsParam_{1.0f};
};

}  // namespace olmrender
