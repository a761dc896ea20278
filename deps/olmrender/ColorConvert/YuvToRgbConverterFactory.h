// Makes YuvToRgbConverters for frames with planes in 2-D textures.
#pragma once

#include <glm/mat4x4.hpp>

#include "ColorConvert/ColorConverterFactory.h"

namespace olmrender {

class YuvToRgbConverterFactory : public ColorConverterFactory {
 public:
  YuvToRgbConverterFactory(int inputTextureType, bool twoPlane, const glm::mat4& colorMatrix, float chromaOffset);
  std::shared_ptr<ColorConverter> Create() override;

 private:
  const int inputTextureType_;
  const bool twoPlane_;
  const glm::mat4 colorMatrix_;
  const float chromaOffset_;
};

}  // namespace olmrender
