// Empty 2D engine textures that the CPU fills (remap maps, alpha maps,
// lookup tables), and the replacement of their pixels. Runs on the thread
// that owns the Gfx's GL context; the texture belongs to the resource label
// the caller has pushed.
#pragma once

#include "Gfx/Gfx.h"

namespace Kestrel {
class AppContext;
}

namespace olmrender {

class ImageResource {
 public:
  // One mip level, streamed, no pixels yet; wraps in u, clamps in v. A
  // texture the engine refuses is a fatal check.
  static Kestrel::Id CreateImageResource(Kestrel::Gfx* gfx, int width, int height,
                                         Kestrel::PixelFormat::Code format,
                                         Kestrel::TextureFilterMode::Code minFilter,
                                         Kestrel::TextureFilterMode::Code magFilter);
  static Kestrel::Id CreateImageResource(Kestrel::AppContext* context, int width, int height,
                                         Kestrel::PixelFormat::Code format,
                                         Kestrel::TextureFilterMode::Code minFilter,
                                         Kestrel::TextureFilterMode::Code magFilter);
};

// Replaces face 0, mip 0 of `texture` with `size` bytes at `data`; the
// engine takes one update per texture per frame.
void UpdateTextureData(Kestrel::AppContext* context, const Kestrel::Id& texture, const void* data, int size);
void UpdateTextureDataWithGfx(Kestrel::Gfx* gfx, const Kestrel::Id& texture, const void* data, int size);

}  // namespace olmrender
