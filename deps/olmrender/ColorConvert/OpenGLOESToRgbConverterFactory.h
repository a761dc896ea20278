// Makes OpenGLOESToRgbConverters for frames held as one external image texture.
#pragma once

#include <glm/mat4x4.hpp>

#include "ColorConvert/ColorConverterFactory.h"

namespace olmrender {

class OpenGLOESToRgbConverterFactory : public ColorConverterFactory {
 public:
  OpenGLOESToRgbConverterFactory(const glm::mat4& colorMatrix, float chromaOffset);
  std::shared_ptr<ColorConverter> Create() override;

 private:
  const glm::mat4 colorMatrix_;
  const float chromaOffset_;
};

}  // namespace olmrender
