/*
 * Creates 2D textures without pixels and later fills them from CPU memory, in two separate steps.
 * A caller keeps the id that creation returns and passes it to an update when its pixels are
 * ready. The overloads taking an AppContext only fetch its Gfx and forward, so both routes behave
 * alike.
 */
#include "Util/image_resource.h"

#include "Engine/Render/AppContext.h"
#include "llog/llog.h"

namespace olmrender {

Kestrel::Id ImageResource::CreateImageResource(Kestrel::Gfx* gfx, int width, int height,
                                               Kestrel::PixelFormat::Code format,
                                               Kestrel::TextureFilterMode::Code minFilter,
                                               Kestrel::TextureFilterMode::Code magFilter) {
  Kestrel::TextureSetup setup =
      Kestrel::TextureSetup::FromPixelData2D(width, height, 1, format, Kestrel::TextureSetup());
  setup.Sampler.MinFilter = uint16_t(minFilter);
  setup.Sampler.MagFilter = uint16_t(magFilter);
  setup.Sampler.WrapU = Kestrel::TextureWrapMode::Repeat;
  setup.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
  // Stream usage goes with pixels that arrive after creation and may be replaced again, since the
  // setup itself carries none.
  setup.TextureUsage = Kestrel::Usage::Stream;
  const Kestrel::Id texID = gfx->CreateTextureResource(setup);
  CHECK(texID.IsValid());
  return texID;
}

Kestrel::Id ImageResource::CreateImageResource(Kestrel::AppContext* context, int width, int height,
                                               Kestrel::PixelFormat::Code format,
                                               Kestrel::TextureFilterMode::Code minFilter,
                                               Kestrel::TextureFilterMode::Code magFilter) {
  return CreateImageResource(context->gfx(), width, height, format, minFilter, magFilter);
}

void UpdateTextureData(Kestrel::AppContext* context, const Kestrel::Id& texture, const void* data, int size) {
  UpdateTextureDataWithGfx(context->gfx(), texture, data, size);
}

void UpdateTextureDataWithGfx(Kestrel::Gfx* gfx, const Kestrel::Id& texture, const void* data, int size) {
  Kestrel::ImageDataAttrs attrs;
  attrs.NumFaces = 1;
  attrs.NumMipMaps = 1;
  attrs.Offsets[0][0] = 0;
  // A byte count, not a pixel count, covering the whole level: a 256 x 2 texture of four-byte
  // pixels takes 256 * 2 * 4 = 2048.
  attrs.Sizes[0][0] = size;
  gfx->UpdateTexture(texture, data, attrs);
}

}  // namespace olmrender
