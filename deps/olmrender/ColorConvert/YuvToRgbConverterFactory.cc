/*
 * Keeps one set of conversion settings and builds a new converter from them on each Create, with
 * RGBA32 as the output format. The caller shares ownership of the result and still has to call
 * Init on it.
 */
#include "ColorConvert/YuvToRgbConverterFactory.h"

#include "Base/ColorFormat.h"
#include "ColorConvert/YuvToRgbConverter.h"

namespace olmrender {

YuvToRgbConverterFactory::YuvToRgbConverterFactory(int inputTextureType, bool twoPlane, const glm::mat4& colorMatrix,
                                                   float chromaOffset)
    : inputTextureType_(inputTextureType), twoPlane_(twoPlane), colorMatrix_(colorMatrix), chromaOffset_(chromaOffset) {}

std::shared_ptr<ColorConverter> YuvToRgbConverterFactory::Create() {
  return std::make_shared<YuvToRgbConverter>(ColorFormat::RGBA32, inputTextureType_, twoPlane_, colorMatrix_,
                                             chromaOffset_);
}

}  // namespace olmrender
