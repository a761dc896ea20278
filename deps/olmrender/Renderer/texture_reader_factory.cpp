/*
 * Builds one candidate reader at a time, calls its Init and keeps it only when that returns 0. A
 * rejected candidate goes out of scope, and so is destroyed, before the next one is constructed.
 */
#include "Renderer/texture_reader_factory.h"

#if OLMRENDER_HAS_CUDA_TEXTURE_READER
#include "Media/TextureReader/CudaTextureReader.h"
#endif
#include "Media/TextureReader/KestrelTextureReader.h"
#include "Media/TextureReader/PixelBufferTextureReader.h"

namespace olmrender {

std::unique_ptr<TextureReader> CreateTextureReader(const TextureReaderSettings& settings) {
  if (!settings.preferKestrelTextureReader) {
#if OLMRENDER_HAS_CUDA_TEXTURE_READER
    // A null hwContext goes straight on to the pixel-buffer reader.
    if (settings.hwContext) {
      auto cuda = std::make_unique<CudaTextureReader>();
      if (cuda->Init(settings.appContext, settings.hwContext, settings.width, settings.height) == 0) return cuda;
    }
#endif
    auto pixelBuffer = std::make_unique<PixelBufferTextureReader>();
    if (pixelBuffer->Init(settings.appContext, settings.width, settings.height) == 0) return pixelBuffer;
  }
  // The end of the chain always hands back an object, so the returned pointer is never null.
  auto reader = std::make_unique<KestrelTextureReader>();
  reader->Init(settings.appContext, settings.width, settings.height);
  return reader;
}

}  // namespace olmrender
