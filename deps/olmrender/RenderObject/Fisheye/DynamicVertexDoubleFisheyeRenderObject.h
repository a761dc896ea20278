// Two fisheye lenses on the inside of a sphere seen by a perspective camera,
// stabilised per vertex: each sphere vertex samples fixed points of both
// lens images and is turned by the stabiliser rotation of its row's capture
// time in the lens it lies in; in a narrow band around the seam the rotation
// is blended from both lenses' times. Triangles outside the view are culled.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "Media/GraphicsPrograms.h"
#include "RenderObject/Fisheye/ProgramVariantPair.h"
#include "RenderObject/Fisheye/SphereCulling.h"
#include "RenderObject/Fisheye/VertexRotationBuffer.h"
#include "RenderObject/Fisheye/fisheye_render_object.h"

namespace olmrender {

class DynamicVertexDoubleFisheyeRenderObject : public FisheyeRenderObject {
 public:
  DynamicVertexDoubleFisheyeRenderObject(const Setup& setup, const std::string& name);
  ~DynamicVertexDoubleFisheyeRenderObject() override;

  // 0; -1 (logged, nothing built) for a model with fewer than two lenses.
  int32_t InitRenderResource() override;
  int32_t RequiredTextureCount() const override { return setup_.imageLayout.value() == 2 ? 2 : 1; }
  void SetFrustumCulling(bool on) { frustumCulling_ = on; }

  // Culls, samples and uploads the rotations and visible indices; false
  // (logged, nothing changed) for a camera that is not a perspective camera.
  bool UpdateDynamicDoubleFisheyeSphere(SequenceStabilizer* stabilizer, const cvn::MediaSampleTime& frameTime,
                                        const glm::mat4& modelView, Kestrel::Camera* camera, bool newFrame);

  size_t VertexCount() const { return positions_.size(); }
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
  bool SetupDynamicDoubleFisheyeSphere();

  VertexRotationBuffer rotations_;
  std::vector<glm::vec3> positions_;
  std::vector<glm::vec2> lens1Coords_;
  std::vector<glm::vec2> lens2Coords_;
  std::vector<SphereTriangle> triangles_;
  int32_t drawCount_ = 0;
  bool frustumCulling_ = true;
  CulledView culledView_;
  ProgramVariantPair<8> vsParam_;
  ProgramVariantPair<1> fsParam_;
  ProgramVariantPair<10> texFormatParam_;
  bool cameraRefused_ = false;
};

}  // namespace olmrender
