// Engine textures made from image assets or from 8-bit RGB / RGBA pixels,
// and later updates of their pixels. Runs on the thread that owns the GL
// context of the Gfx.
//
// Pixels come top row first; a GL texture takes its first data row as its
// bottom row, so rows are reversed before uploading unless the caller says
// they already are (`rowsFlipped`). Only RGB8 and RGBA8 textures are made:
// any other hint format is a fatal check.
#pragma once

#include <cstdint>
#include <memory>

#include "Gfx/Gfx.h"
#include "awl/buffer_ref.h"

namespace olmrender {

class ImageAsset;
class ImageCPUData;

// `createdSetup` receives the setup the texture was made with, to compare
// later updates with. An asset whose bytes are not loaded yet is loaded.
// Invalid Id when there is no asset, it cannot be loaded or not decoded, or
// the picture is larger than the GPU's largest texture.
Kestrel::Id CreateTextureWithAsset(Kestrel::Gfx& gfx, ImageAsset* asset, const Kestrel::TextureSetup& hint,
                                   Kestrel::TextureSetup* createdSetup, bool rowsFlipped);
// As above; `feedbackImage` also receives a copy of the decoded pixels (top
// row first) when the file holds the hint's channel count, else is reset.
Kestrel::Id CreateTextureWithAssetFeedbackImage(Kestrel::Gfx& gfx, ImageAsset* asset,
                                                const Kestrel::TextureSetup& hint,
                                                Kestrel::TextureSetup* createdSetup,
                                                std::shared_ptr<ImageCPUData>* feedbackImage, bool rowsFlipped);
// Writable pixels are reversed in place; read-only pixels through a copy.
// Invalid Id (logged) for a picture larger than the GPU's largest texture.
Kestrel::Id CreateTextureWithRgbData(Kestrel::Gfx& gfx, uint8_t* pixels, int width, int height,
                                     const Kestrel::TextureSetup& hint, Kestrel::TextureSetup* createdSetup,
                                     bool rowsFlipped);
Kestrel::Id CreateTextureWithRgbData(Kestrel::Gfx& gfx, const uint8_t* pixels, int width, int height,
                                     const Kestrel::TextureSetup& hint, Kestrel::TextureSetup* createdSetup,
                                     bool rowsFlipped);

// False, the texture unchanged, when the picture's size differs from the
// setup's, the texture is immutable, or the asset cannot be loaded or decoded.
bool UpdateTextureContentWithAsset(Kestrel::Gfx& gfx, const Kestrel::Id& texture,
                                   const Kestrel::TextureSetup& textureSetup, ImageAsset* asset, bool rowsFlipped);
bool UpdateTextureContentWithRgbData(Kestrel::Gfx& gfx, const Kestrel::Id& texture,
                                     const Kestrel::TextureSetup& textureSetup, uint8_t* pixels, int width,
                                     int height, bool rowsFlipped);
bool UpdateTextureContentWithRgbData(Kestrel::Gfx& gfx, const Kestrel::Id& texture,
                                     const Kestrel::TextureSetup& textureSetup, const uint8_t* pixels, int width,
                                     int height, bool rowsFlipped);

// Row i swaps with row height - 1 - i; the middle row of an odd height stays.
void FlipRowsInPlace(uint8_t* pixels, int width, int height, Kestrel::PixelFormat::Code format);
// `out` becomes height rows, source row i written to row height - 1 - i.
void FlipRowsToBuffer(const uint8_t* pixels, int width, int height, Kestrel::PixelFormat::Code format,
                      awl::WritableBufferRef* out);

}  // namespace olmrender
