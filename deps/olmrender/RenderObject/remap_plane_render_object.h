// A plane that draws each frame through a per-pixel lookup map: the map, a
// frame side data of two floats per texel, gives the frame pixel shown at
// each output position. Frames without a map are drawn as the plain plane.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "RenderObject/texture_render_object.h"
#include "Resource/ResourceLabel.h"

namespace olmrender {

class ReMapPlaneRenderObject : public TextureRenderObject {
 public:
  // `orientation` is the frame-layout code of the plane's texture transform.
  ReMapPlaneRenderObject(uint8_t orientation, const std::string& name);
  ~ReMapPlaneRenderObject() override;

  // The plane object's mesh and pipelines.
  int32_t InitRenderResource() override;

  // Binds the frame, then its map (uploaded to a texture of the map's size)
  // or, without one, a 2 x 2 placeholder that the programs do not sample.
  bool UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame,
                           const cvn::MediaSampleTime& frameInfo) override;
  // The vertical flip of a flipped frame, else the identity; the plane's
  // rotation is the vertex stage's texture transform.
  glm::mat4 TextureCoordMatrix() override;

 protected:
  void ApplyRenderState(Kestrel::Camera* camera, bool textureUpdated) override;
  std::map<std::string, Kestrel::ShaderSetup> ShaderSetups() override;
  // The plane object's "TexFormatParam" block.
  void UpdateTextureUniforms(MediaTexture* mediaTexture) override;

 private:
  void ReplaceMapTexture(int width, int height);

  // Sampling matrix, colour matrix, chroma offset, box size, image size.
  std::array<float, 40> texFormatParam_{};
  // Model-view-projection, then the texture transform.
  std::array<glm::mat4, 2> vsParams_{glm::mat4(1.0f), glm::mat4(1.0f)};
  // Map size, frame size; then remap on (1, 0, 0, 0) or off.
  std::array<float, 8> remapParams_{};
  uint8_t orientation_;
  Kestrel::ResourceLabel mapLabel_;
  Kestrel::Id mapTexture_;
  int mapWidth_ = 0;
  int mapHeight_ = 0;
};

}  // namespace olmrender
