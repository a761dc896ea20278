// What a set-up Gfx holds: its display manager, renderer, resources, caches
// and frame state.
#pragma once

#include "Gfx/Gfx.h"
#include "Gfx/private/gfxResourceContainer.h"
#include "Gfx/private/gl/glRenderer.h"
#include "Gfx/private/qt/qtDisplayMgr.h"

namespace Kestrel {
namespace _priv {

struct gfxState {
  static constexpr int kCacheSize = 256;
  struct shaderCacheEntry {
    Kestrel::Locator locator;
    Id id;
  };
  struct pipelineCacheEntry {
    PipelineSetup setup;
    Id id;
  };

  Kestrel::GfxSetup gfxSetup;
  GfxFrameInfo frameInfo;
  qtDisplayMgr displayManager;
  glRenderer renderer;
  gfxResourceContainer resourceContainer;
  gfxPointers pointers;
  bool inPass = false;
  bool readFrameFlip = false;
  int runLoopId = -1;
  shaderCacheEntry shaderCache[kCacheSize];
  int shaderCacheCount = 0;
  ResourceLabel shaderCacheLabel;
  pipelineCacheEntry pipelineCache[kCacheSize];
  int pipelineCacheCount = 0;
  ResourceLabel pipelineCacheLabel;
};

}  // namespace _priv
}  // namespace Kestrel
