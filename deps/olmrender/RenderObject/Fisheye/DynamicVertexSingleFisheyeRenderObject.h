// One fisheye lens on the inside of a sphere seen by a perspective camera,
// stabilised per vertex: each sphere vertex samples a fixed point of the
// lens image and is turned by the stabiliser rotation of its row's capture
// time. Triangles outside the view are culled each update and only the
// visible vertices are asked for rotations.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Media/GraphicsPrograms.h"
#include "RenderObject/Fisheye/SphereCulling.h"
#include "RenderObject/Fisheye/VertexRotationBuffer.h"
#include "RenderObject/Fisheye/fisheye_render_object.h"

namespace olmrender {

class DynamicVertexSingleFisheyeRenderObject : public FisheyeRenderObject {
 public:
  DynamicVertexSingleFisheyeRenderObject(const Setup& setup, int32_t fisheyeIndex, const std::string& name);
  ~DynamicVertexSingleFisheyeRenderObject() override;

  // 0; -1 (logged) for a fisheye index the model does not have or when no
  // pipeline could be made.
  int32_t InitRenderResource() override;
  int32_t RequiredTextureCount() const override { return 1; }

  // Culls, samples and uploads the rotations and visible indices; false
  // (logged, nothing changed) for a camera that is not a perspective camera.
  bool UpdateDynamicSingleFisheyeSphere(SequenceStabilizer* stabilizer, const cvn::MediaSampleTime& frameTime,
                                        const glm::mat4& modelView, Kestrel::Camera* camera, bool newFrame);

  size_t VertexCount() const { return positions_.size(); }
  size_t TriangleCount() const { return triangles_.size(); }
  int32_t DrawCount() const { return drawCount_; }
  const VertexRotationBuffer& Rotations() const { return rotations_; }

 protected:
  void ApplyRenderState(Kestrel::Camera* camera, bool newFrame) override;
  void DrawMesh() override;
  std::map<std::string, Kestrel::ShaderSetup> ShaderSetups() override;
  std::map<std::string, Kestrel::ShaderSetup> SingleTexelShaderSetups() override;
  void UpdateTextureUniforms(MediaTexture* mediaTexture) override;

 private:
  // The programs of the object's layout, with the given sampling.
  std::map<std::string, Kestrel::ShaderSetup> Setups(graphics_program::Sampling sampling);
  bool SetupDynamicSingleFisheyeSphere();

  std::array<float, 40> texFormatParam_{};
  std::array<float, 16> vsParam_{};
  std::array<float, 4> fsParam_{};
  VertexRotationBuffer rotations_;
  glm::mat3 lensFrame_{1.0f};
  std::vector<glm::vec2> lensCoords_;
  std::vector<glm::vec3> positions_;
  std::vector<SphereTriangle> triangles_;
  int32_t fisheyeIndex_;
  int32_t drawCount_ = 0;
  CulledView culledView_;
  bool cameraRefused_ = false;
};

}  // namespace olmrender
