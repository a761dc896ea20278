/*
 * Keeps the colour matrix and chroma offset from construction and gives them to each converter it
 * makes, along with fixed format arguments.
 */
#include "ColorConvert/OpenGLOESToRgbConverterFactory.h"

#include "Base/ColorFormat.h"
#include "ColorConvert/OpenGLOESToRgbConverter.h"
#include "Gfx/GfxTypes.h"

namespace olmrender {

OpenGLOESToRgbConverterFactory::OpenGLOESToRgbConverterFactory(const glm::mat4& colorMatrix, float chromaOffset)
    : colorMatrix_(colorMatrix), chromaOffset_(chromaOffset) {}

std::shared_ptr<ColorConverter> OpenGLOESToRgbConverterFactory::Create() {
  // twoPlane is false because the frame is a single texture.
  return std::make_shared<OpenGLOESToRgbConverter>(ColorFormat::RGBA32, Kestrel::TextureType::TextureExternal, false, colorMatrix_,
                                            chromaOffset_);
}

}  // namespace olmrender
