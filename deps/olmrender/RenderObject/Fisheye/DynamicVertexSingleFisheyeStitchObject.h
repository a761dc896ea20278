// One fisheye lens drawn as an equirectangular plane over a longitude span
// (pi or 2 pi), stabilised per vertex: each plane vertex gets the stabiliser
// rotation of the capture time of the image row it samples; vertices the
// lens does not see take the frame-centre rotation.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "Media/GraphicsPrograms.h"
#include "RenderObject/Fisheye/VertexRotationBuffer.h"
#include "RenderObject/Fisheye/fisheye_render_object.h"

namespace olmrender {

class DynamicVertexSingleFisheyeStitchObject : public FisheyeRenderObject {
 public:
  DynamicVertexSingleFisheyeStitchObject(const Setup& setup, const std::string& name, float span,
                                         int32_t fisheyeIndex);
  ~DynamicVertexSingleFisheyeStitchObject() override;

  // 1, or -1 (logged, nothing built) for a fisheye index the model does not have.
  int32_t InitRenderResource() override;
  int32_t RequiredTextureCount() const override { return 1; }

  // Rewrites the per-vertex rotations for a new frame with a sequence
  // stabiliser, or after a change of the stabiliser; otherwise keeps them.
  void UpdateDynamicSingleFisheyePlane(SequenceStabilizer* stabilizer, const cvn::MediaSampleTime& frameTime,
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
  bool SetupDynamicSingleFisheyePlane();

  std::array<float, 40> texFormatParam_{};
  float span_;
  int32_t fisheyeIndex_;
  VertexRotationBuffer rotations_;
  glm::mat3 lensRotation_{1.0f};
  std::vector<glm::vec3> directions_;
  std::array<float, 84> vsParam_{};
  std::array<float, 4> fsParam_{};
  FisheyeImageModel lens_;
};

}  // namespace olmrender
