// Makes OpenGLTextureRectNV12ToRgbConverters for frames held as NV12 in rectangle textures.
#pragma once

#include <glm/mat4x4.hpp>

#include "ColorConvert/ColorConverterFactory.h"

namespace olmrender {

class OpenGLTextureRectNV12ToRgbConverterFactory : public ColorConverterFactory {
 public:
  OpenGLTextureRectNV12ToRgbConverterFactory(const glm::mat4& colorMatrix, float chromaOffset);
  std::shared_ptr<ColorConverter> Create() override;

 private:
  const glm::mat4 colorMatrix_;
  const float chromaOffset_;
};

}  // namespace olmrender
