// Maps an equirectangular frame (or a half panorama) onto the inside of the
// unit sphere, turned by the sphere rotation and, per frame, by the
// stabiliser or the rotation the frame carries.
#pragma once

#include <memory>
#include <string>

#include <glm/mat4x4.hpp>

#include "RenderObject/Equirectangular/equi_render_object.h"

namespace olmrender {

class EquiSphereRenderObject : public EquiRenderObject {
 public:
  EquiSphereRenderObject(const EquiObjectParams& params, const std::string& name);
  ~EquiSphereRenderObject() override;

  int32_t InitRenderResource() override;
  // Also takes the frame's rotation side data (four floats w, x, y, z); a
  // rotation of another size is refused with a warning.
  bool UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame,
                           const cvn::MediaSampleTime& frameInfo) override;

 protected:
  void ApplyRenderState(Kestrel::Camera* camera, bool textureUpdated) override;
  std::map<std::string, Kestrel::ShaderSetup> ShaderSetups() override;
  std::map<std::string, Kestrel::ShaderSetup> SingleTexelShaderSetups() override;

  glm::mat4 vsParam_{1.0f};
  std::array<float, 4> fsParam_{-1.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace olmrender
