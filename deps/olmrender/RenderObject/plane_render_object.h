// Draws the current frame's texture on one quad spanning -1..1 in x and y,
// seen through the model's orthographic camera: RGB, NV12 and three-plane
// YUV frames, converted to RGB in the fragment programs with the frame's
// colour matrix and box-filtered when the frame is larger than the view.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "RenderObject/texture_render_object.h"

namespace olmrender {

// The plane objects' resources on `object`'s context: the mesh of one cell
// spanning -1..1 whose texture coordinates the frame-layout code places, and
// one pipeline per texture format of the object's programs (blended
// triangles over the depth buffer at the engine's sample count). Returns the
// mesh.
Kestrel::Id InitPlaneResources(TextureRenderObject& object, uint8_t frameLayout);

// The "TexFormatParam" block of the frame (`block`, 40 floats): sampling
// matrix, colour matrix, chroma offset, box size and image size, applied to
// fragment slot 0. Nothing without a texture.
void ApplyTexFormatParam(TextureRenderObject& object, MediaTexture* mediaTexture, float* block);

class PlaneRenderObject : public TextureRenderObject {
 public:
  // frameLayout picks the part of the frame shown (3, 4 left and right
  // halves, 5, 6 the halves in v; anything else the whole frame).
  PlaneRenderObject(float width, float height, uint8_t frameLayout, const std::string& name);
  ~PlaneRenderObject() override;

  int32_t InitRenderResource() override;

 protected:
  void ApplyRenderState(Kestrel::Camera* camera, bool textureUpdated) override;
  std::map<std::string, Kestrel::ShaderSetup> ShaderSetups() override;
  std::map<std::string, Kestrel::ShaderSetup> SingleTexelShaderSetups() override;
  void UpdateTextureUniforms(MediaTexture* mediaTexture) override;

  std::array<float, 40> texFormatParam_{};
  glm::mat4 vsParam_{1.0f};
  std::array<float, 4> fsParam_{};
  float planeWidth_;
  float planeHeight_;
  uint8_t frameLayout_;
  float depthOutput_ = -1.0f;
};

}  // namespace olmrender
