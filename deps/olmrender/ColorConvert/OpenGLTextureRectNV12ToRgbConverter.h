// NV12 in two rectangle textures to RGBA. Rectangle textures are addressed
// in pixels, so the quad's texture coordinates follow the picture size.
#pragma once

#include <array>

#include "ColorConvert/ColorConverter.h"
#include "Gfx/Setup/PipelineSetup.h"

namespace olmrender {

class OpenGLTextureRectNV12ToRgbConverter : public ColorConverter {
 public:
  OpenGLTextureRectNV12ToRgbConverter(int outputFormat, int inputTextureType, bool twoPlane,
                                      const glm::mat4& colorMatrix, float chromaOffset);

  // Ids 0 and 1; a size other than the last one rewrites the quad's texture
  // coordinates to (0, 0)..(width, height).
  void SetInputTextures(const std::vector<Kestrel::Id>& textures, int width, int height) override;
  void Convert() override;

 protected:
  void CreateResources() override;

 private:
  int lastWidth_ = 1;
  int lastHeight_ = 1;
  // The vertex block (identity), then the fragment block (colour matrix).
  std::array<float, 32> uniforms_{};
  Kestrel::DrawState drawState_;
};

}  // namespace olmrender
