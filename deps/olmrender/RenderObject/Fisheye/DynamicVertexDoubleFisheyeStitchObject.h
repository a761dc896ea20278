// Two fisheye lenses drawn as one equirectangular plane, stabilised per
// vertex: each plane vertex gets the stabiliser rotation of the capture time
// of the image row it samples in each lens it shows (the later one where it
// shows both), and the lenses blend across the seam.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "Media/GraphicsPrograms.h"
#include "RenderObject/Fisheye/ProgramVariantPair.h"
#include "RenderObject/Fisheye/VertexRotationBuffer.h"
#include "RenderObject/Fisheye/fisheye_render_object.h"

namespace olmrender {

class DynamicVertexDoubleFisheyeStitchObject : public FisheyeRenderObject {
 public:
  DynamicVertexDoubleFisheyeStitchObject(const Setup& setup, const std::string& name);
  ~DynamicVertexDoubleFisheyeStitchObject() override;

  // 1, or -1 (logged, nothing built) for a model with fewer than two lenses.
  int32_t InitRenderResource() override;
  int32_t RequiredTextureCount() const override { return setup_.imageLayout.value() == 2 ? 2 : 1; }

  // Rewrites the per-vertex rotations for a new frame with a sequence
  // stabiliser, or after a change of the stabiliser; otherwise keeps them.
  void UpdateDynamicDoubleFisheyePlane(SequenceStabilizer* stabilizer, const cvn::MediaSampleTime& frameTime,
                                       bool newFrame);

  size_t VertexCount() const { return directions_.size(); }
  const VertexRotationBuffer& Rotations() const { return rotations_; }

 protected:
  void ApplyRenderState(Kestrel::Camera* camera, bool newFrame) override;
  std::map<std::string, Kestrel::ShaderSetup> ShaderSetups() override;
  std::map<std::string, Kestrel::ShaderSetup> SingleTexelShaderSetups() override;
  void UpdateTextureUniforms(MediaTexture* mediaTexture) override;

 private:
  // The programs of the object's layout, with the given sampling.
  std::map<std::string, Kestrel::ShaderSetup> Setups(graphics_program::Sampling sampling);
  bool SetupDynamicDoubleFisheyePlane();

  ProgramVariantPair<28> vsParam_;
  ProgramVariantPair<1> fsParam_;
  ProgramVariantPair<10> texFormatParam_;
  VertexRotationBuffer rotations_;
  glm::mat3 lens1Rotation_{1.0f};
  glm::mat3 lens2Rotation_{1.0f};
  std::vector<glm::vec3> directions_;
};

}  // namespace olmrender
