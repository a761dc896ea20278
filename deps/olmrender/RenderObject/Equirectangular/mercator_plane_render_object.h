// Redraws an equirectangular frame in the Mercator projection on the -1..1
// plane, up to the parameters' latitude limit, turned by the sphere rotation.
#pragma once

#include <string>

#include <glm/mat4x4.hpp>

#include "RenderObject/Equirectangular/equi_render_object.h"

namespace olmrender {

class MercatorPlaneRenderObject : public EquiRenderObject {
 public:
  MercatorPlaneRenderObject(const EquiObjectParams& params, const std::string& name);
  ~MercatorPlaneRenderObject() override;

  int32_t InitRenderResource() override;

  // The largest latitude drawn: the limit held below 90 degrees, where the
  // Mercator height would be infinite, and above 0.
  static float ClampLatitudeLimit(float radians);

 protected:
  void ApplyRenderState(Kestrel::Camera* camera, bool textureUpdated) override;
  std::map<std::string, Kestrel::ShaderSetup> ShaderSetups() override;

  std::array<glm::mat4, 2> vsParam_{glm::mat4(1.0f), glm::mat4(1.0f)};
  std::array<float, 20> fsParam_{};
};

}  // namespace olmrender
