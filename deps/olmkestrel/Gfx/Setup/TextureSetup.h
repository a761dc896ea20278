// How a texture is created: kind, size, formats, sampling and the layout of
// its initial pixel data.
#pragma once

#include "Gfx/GfxTypes.h"
#include "Resource/Id.h"
#include "Resource/Locator.h"

namespace Kestrel {

// Filtering defaults to Nearest and wrapping to Repeat in all three directions.
struct SamplerState {
  SamplerState() : WrapU(TextureWrapMode::Repeat), WrapV(TextureWrapMode::Repeat), WrapW(TextureWrapMode::Repeat),
                   MagFilter(TextureFilterMode::Nearest), MinFilter(TextureFilterMode::Nearest), unused(0) {}
  // Builds the value with shifts, so the bit positions are the same whatever order the compiler
  // gives the bit-fields. The shifts must follow the widths 2, 2, 2, 3, 3. With U = 1, V = 2, W =
  // 0, Mag = 1 and Min = 1 the result is 1 + 8 + 0 + 64 + 512 = 585.
  uint16_t Packed() const {
    return static_cast<uint16_t>(WrapU | (WrapV << 2) | (WrapW << 4) | (MagFilter << 6) | (MinFilter << 9));
  }
  // Goes through Packed(), so the unused bits have no influence.
  bool operator==(const SamplerState& rhs) const { return Packed() == rhs.Packed(); }
  uint16_t WrapU : 2;
  uint16_t WrapV : 2;
  uint16_t WrapW : 2;
  uint16_t MagFilter : 3;
  uint16_t MinFilter : 3;
  uint16_t unused : 4;
};

// Both tables are indexed [face][mip level] and start at zero. The pixel data forms set the two
// counts; the entries below those counts are for the caller to fill in, on the blueprint or on the
// result.
struct ImageDataAttrs {
  int32_t NumFaces = 0;
  int32_t NumMipMaps = 0;
  int32_t Offsets[GfxConfig::MaxNumFaces][GfxConfig::MaxNumTextureMipMaps] = {};
  int32_t Sizes[GfxConfig::MaxNumFaces][GfxConfig::MaxNumTextureMipMaps] = {};
};

class TextureSetup {
 public:
  // A call with a locator alone uses this overload, as the other one needs a blueprint.
  static TextureSetup FromFile(const Kestrel::Locator& loc, Id placeholder = Id());
  static TextureSetup FromFile(const Kestrel::Locator& loc, const TextureSetup& blueprint, Id placeholder = Id());
  static TextureSetup FromPixelData2D(int32_t w, int32_t h, int32_t numMipMaps, PixelFormat::Code fmt,
                                      const TextureSetup& blueprint);
  static TextureSetup FromPixelDataCube(int32_t w, int32_t h, int32_t numMipMaps, PixelFormat::Code fmt,
                                        const TextureSetup& blueprint);
  static TextureSetup FromPixelData3D(int32_t w, int32_t h, int32_t d, int32_t numMipMaps, PixelFormat::Code fmt,
                                      const TextureSetup& blueprint);
  static TextureSetup FromPixelDataArray(int32_t w, int32_t h, int32_t layers, int32_t numMipMaps,
                                         PixelFormat::Code fmt, const TextureSetup& blueprint);
  static TextureSetup Empty2D(int32_t w, int32_t h, int32_t numMipMaps, PixelFormat::Code fmt, Usage::Code usage,
                              const TextureSetup& blueprint);
  static TextureSetup EmptyCube(int32_t w, int32_t h, int32_t numMipMaps, PixelFormat::Code fmt, Usage::Code usage,
                                const TextureSetup& blueprint);
  static TextureSetup Empty3D(int32_t w, int32_t h, int32_t d, int32_t numMipMaps, PixelFormat::Code fmt,
                              Usage::Code usage, const TextureSetup& blueprint);
  static TextureSetup EmptyArray(int32_t w, int32_t h, int32_t layers, int32_t numMipMaps, PixelFormat::Code fmt,
                                 Usage::Code usage, const TextureSetup& blueprint);
  // Without a depth format the target has colour only, and HasDepth() is false.
  static TextureSetup RenderTarget2D(int32_t w, int32_t h, PixelFormat::Code colorFormat = PixelFormat::RGBA8,
                                     PixelFormat::Code depthFormat = PixelFormat::InvalidPixelFormat);
  static TextureSetup RenderTargetCube(int32_t w, int32_t h, PixelFormat::Code colorFormat = PixelFormat::RGBA8,
                                       PixelFormat::Code depthFormat = PixelFormat::InvalidPixelFormat);
  static TextureSetup RenderTarget3D(int32_t w, int32_t h, int32_t d, PixelFormat::Code colorFormat = PixelFormat::RGBA8,
                                     PixelFormat::Code depthFormat = PixelFormat::InvalidPixelFormat);
  static TextureSetup RenderTargetArray(int32_t w, int32_t h, int32_t layers,
                                        PixelFormat::Code colorFormat = PixelFormat::RGBA8,
                                        PixelFormat::Code depthFormat = PixelFormat::InvalidPixelFormat);
  static TextureSetup FromNativeTexture(int32_t w, int32_t h, int32_t numMipMaps, TextureType::Code type,
                                        PixelFormat::Code fmt, Usage::Code usage, int64_t h1, int64_t h2 = 0);

  // These four report which factory made the setup. All are false for a default-constructed one
  // and for a render target made by the factories.
  bool ShouldSetupFromFile() const { return setupFromFile; }
  bool ShouldSetupFromPixelData() const { return setupFromPixelData; }
  bool ShouldSetupFromNativeTexture() const { return setupFromNativeTexture; }
  bool ShouldSetupEmpty() const { return setupEmpty; }
  // Asks about a depth buffer format and has nothing to do with the Depth member, which is an
  // extent.
  bool HasDepth() const { return DepthFormat != PixelFormat::InvalidPixelFormat; }

  // The empty and native forms set this from their argument; the file and pixel data forms keep
  // the blueprint's value, and render targets stay Immutable.
  Usage::Code TextureUsage = Usage::Immutable;
  TextureType::Code Type = TextureType::Texture2D;
  bool IsRenderTarget = false;
  int32_t Width = 1;
  int32_t Height = 1;
  // Holds the depth of a 3D texture or the number of layers of an array texture, depending on
  // Type.
  uint32_t Depth = 1;
  // The pixel data forms write the same count to ImageData.NumMipMaps; whoever changes one later
  // must change the other.
  uint32_t NumMipMaps = 1;
  PixelFormat::Code ColorFormat = PixelFormat::RGBA8;
  PixelFormat::Code DepthFormat = PixelFormat::InvalidPixelFormat;
  // No factory has an argument for it, so a value other than 1 comes from a blueprint or is set on
  // the result.
  uint32_t SampleCount = 1;
  SamplerState Sampler;
  Kestrel::Locator Locator = Locator::NonShared();
  Id Placeholder;
  // Written by FromNativeTexture alone; the second element is 0 if its argument is left out.
  int64_t NativeHandle[2] = {0, 0};
  ImageDataAttrs ImageData;

 private:
  // Private, so that only the static factories can raise these flags, while copying a blueprint
  // carries them along.
  bool setupFromFile = false;
  bool setupFromPixelData = false;
  bool setupFromNativeTexture = false;
  bool setupEmpty = false;
};

}  // namespace Kestrel
