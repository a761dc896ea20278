// One external (OES) image texture to RGBA.
#pragma once

#include <array>

#include "ColorConvert/ColorConverter.h"
#include "Gfx/Setup/PipelineSetup.h"

namespace olmrender {

class OpenGLOESToRgbConverter : public ColorConverter {
 public:
  OpenGLOESToRgbConverter(int outputFormat, int inputTextureType, bool twoPlane, const glm::mat4& colorMatrix,
                          float chromaOffset);

  // Id 0 only; the size is not used.
  void SetInputTextures(const std::vector<Kestrel::Id>& textures, int width, int height) override;
  void Convert() override;

 protected:
  void CreateResources() override;

 private:
  // The vertex block (identity), then the fragment block (colour matrix).
  std::array<float, 32> uniforms_{};
  Kestrel::DrawState drawState_;
};

}  // namespace olmrender
