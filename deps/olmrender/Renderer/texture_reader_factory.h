// The choice of the texture reader an offscreen renderer reads its output
// pass back with.
#pragma once

#include <memory>

#include "Media/TextureReader/TextureReader.h"

namespace olmrender {

struct TextureReaderSettings {
  Kestrel::AppContext* appContext = nullptr;
  int width = 0;
  int height = 0;
  void* hwContext = nullptr;  // the CUDA context, when one exists
  bool preferKestrelTextureReader = false;
  bool enableAndroidTextureReader = false;
  bool renderToExternalAndroidSurface = false;
};

// Unless the engine reader is preferred: the CUDA reader (with a CUDA
// context and where it is built) when it initialises, then the pixel-buffer
// reader when it initialises; otherwise the engine reader.
std::unique_ptr<TextureReader> CreateTextureReader(const TextureReaderSettings& settings);

}  // namespace olmrender
