#include "Renderer/texture_reader_factory.h"

#include "Media/TextureReader/KestrelTextureReader.h"
#include "Media/TextureReader/PixelBufferTextureReader.h"

namespace olmrender {

std::unique_ptr<TextureReader> CreateTextureReader(const TextureReaderSettings& settings) {
  if (!settings.preferKestrelTextureReader) {
    auto pixelBuffer = std::make_unique<PixelBufferTextureReader>();
    if (pixelBuffer->Init(settings.appContext, settings.width, settings.height) == 0) return pixelBuffer;
  }
  auto reader = std::make_unique<KestrelTextureReader>();
  reader->Init(settings.appContext, settings.width, settings.height);
  return reader;
}

}  // namespace olmrender
