/*
 * Keeps the colour matrix and chroma offset from construction and gives them to each converter it
 * makes, along with fixed format arguments.
 */
#include "ColorConvert/OpenGLTextureRectNV12ToRgbConverterFactory.h"

#include "Base/ColorFormat.h"
#include "ColorConvert/OpenGLTextureRectNV12ToRgbConverter.h"
#include "Gfx/GfxTypes.h"

namespace olmrender {

OpenGLTextureRectNV12ToRgbConverterFactory::OpenGLTextureRectNV12ToRgbConverterFactory(const glm::mat4& colorMatrix, float chromaOffset)
    : colorMatrix_(colorMatrix), chromaOffset_(chromaOffset) {}

std::shared_ptr<ColorConverter> OpenGLTextureRectNV12ToRgbConverterFactory::Create() {
  // twoPlane is true to go with the two input textures SetInputTextures demands.
  return std::make_shared<OpenGLTextureRectNV12ToRgbConverter>(ColorFormat::RGBA32, Kestrel::TextureType::TextureRectangle, true, colorMatrix_,
                                            chromaOffset_);
}

}  // namespace olmrender
