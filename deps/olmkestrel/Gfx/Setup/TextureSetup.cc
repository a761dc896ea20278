/*
 * Produces the description of a texture for each way of creating it: from a file, from pixel data,
 * empty, as a render target or around native handles. Most forms copy a blueprint first and then
 * overwrite what their arguments name, so sampler, locator and other settings carry over from it.
 * Render targets and native textures start from the defaults instead. Except for render targets,
 * which are told by IsRenderTarget, each form raises the private flag that the ShouldSetup queries
 * report.
 */
#include "Gfx/Setup/TextureSetup.h"

#include "Core/Assertion.h"

namespace Kestrel {

namespace {
// The depth is left alone: a 2D or cube form keeps its blueprint's, the 3D
// and array forms set it themselves.
void setSize(TextureSetup& s, TextureType::Code type, int32_t w, int32_t h, int32_t mips, PixelFormat::Code fmt) {
  s.Type = type;
  s.Width = w;
  s.Height = h;
  s.NumMipMaps = static_cast<uint32_t>(mips);
  s.ColorFormat = fmt;
}

// Shared start of the FromPixelData forms. It cannot raise setupFromPixelData itself, since a free
// function has no access to private members, so each caller does that on the returned copy.
TextureSetup pixelData(const TextureSetup& blueprint, TextureType::Code type, int32_t w, int32_t h, int32_t mips,
                       PixelFormat::Code fmt, int32_t faces) {
  TextureSetup s = blueprint;
  setSize(s, type, w, h, mips, fmt);
  // Only the counts are set here; the Offsets and Sizes tables stay as they were in the blueprint
  // and have to describe the data for these counts.
  s.ImageData.NumFaces = faces;
  s.ImageData.NumMipMaps = mips;
  return s;
}

// Has one mip level and takes no blueprint, so other settings such as the sample count have to be
// changed on the result.
TextureSetup renderTarget(TextureType::Code type, int32_t w, int32_t h, int32_t d, PixelFormat::Code colorFormat,
                          PixelFormat::Code depthFormat) {
  TextureSetup s;
  setSize(s, type, w, h, 1, colorFormat);
  s.Depth = static_cast<uint32_t>(d);
  s.IsRenderTarget = true;
  s.DepthFormat = depthFormat;
  // Replaces the default Repeat, so that sampling at an edge does not blend in texels from the
  // opposite side.
  s.Sampler.WrapU = TextureWrapMode::ClampToEdge;
  s.Sampler.WrapV = TextureWrapMode::ClampToEdge;
  return s;
}
}  // namespace


TextureSetup TextureSetup::FromFile(const Kestrel::Locator& loc, Id placeholder) {
  // A default blueprint means a 2D type, size 1 x 1, RGBA8 and Immutable usage until something
  // else is known about the file.
  return FromFile(loc, TextureSetup(), placeholder);
}

// Type, size and formats stay as in the blueprint, because this form has no arguments for them.
TextureSetup TextureSetup::FromFile(const Kestrel::Locator& loc, const TextureSetup& blueprint, Id placeholder) {
  TextureSetup s = blueprint;
  s.Locator = loc;
  // Overwrites the blueprint's placeholder even when the argument was left out and is a default
  // Id.
  s.Placeholder = placeholder;
  s.setupFromFile = true;
  return s;
}

TextureSetup TextureSetup::FromPixelData2D(int32_t w, int32_t h, int32_t mips, PixelFormat::Code fmt,
                                           const TextureSetup& blueprint) {
  TextureSetup s = pixelData(blueprint, TextureType::Texture2D, w, h, mips, fmt, 1);
  s.setupFromPixelData = true;
  return s;
}

// The 6 faces make the image tables run over [0..5][0..mips-1]; the other pixel data forms use row
// 0 alone.
TextureSetup TextureSetup::FromPixelDataCube(int32_t w, int32_t h, int32_t mips, PixelFormat::Code fmt,
                                             const TextureSetup& blueprint) {
  TextureSetup s = pixelData(blueprint, TextureType::TextureCube, w, h, mips, fmt, 6);
  s.setupFromPixelData = true;
  return s;
}

// Depth is written after pixelData() because that helper leaves the blueprint's value, which would
// otherwise remain.
TextureSetup TextureSetup::FromPixelData3D(int32_t w, int32_t h, int32_t d, int32_t mips, PixelFormat::Code fmt,
                                           const TextureSetup& blueprint) {
  TextureSetup s = pixelData(blueprint, TextureType::Texture3D, w, h, mips, fmt, 1);
  s.Depth = static_cast<uint32_t>(d);
  s.setupFromPixelData = true;
  return s;
}

// Layers are counted in Depth and not as faces: 8 layers with 3 mip levels give Depth 8, NumFaces
// 1 and NumMipMaps 3.
TextureSetup TextureSetup::FromPixelDataArray(int32_t w, int32_t h, int32_t layers, int32_t mips,
                                              PixelFormat::Code fmt, const TextureSetup& blueprint) {
  TextureSetup s = pixelData(blueprint, TextureType::TextureArray, w, h, mips, fmt, 1);
  s.Depth = static_cast<uint32_t>(layers);
  s.setupFromPixelData = true;
  return s;
}

// Unlike the pixel data forms this takes the usage as an argument, overriding the blueprint's, and
// it leaves ImageData untouched.
TextureSetup TextureSetup::Empty2D(int32_t w, int32_t h, int32_t mips, PixelFormat::Code fmt, Usage::Code usage,
                                   const TextureSetup& blueprint) {
  TextureSetup s = blueprint;
  setSize(s, TextureType::Texture2D, w, h, mips, fmt);
  s.TextureUsage = usage;
  s.setupEmpty = true;
  return s;
}

TextureSetup TextureSetup::EmptyCube(int32_t w, int32_t h, int32_t mips, PixelFormat::Code fmt, Usage::Code usage,
                                     const TextureSetup& blueprint) {
  // Empty2D does all the work, including the setupEmpty flag; just the type has to be corrected
  // afterwards. The 3D and array forms build on it in the same way and add their depth.
  TextureSetup s = Empty2D(w, h, mips, fmt, usage, blueprint);
  s.Type = TextureType::TextureCube;
  return s;
}

TextureSetup TextureSetup::Empty3D(int32_t w, int32_t h, int32_t d, int32_t mips, PixelFormat::Code fmt,
                                   Usage::Code usage, const TextureSetup& blueprint) {
  TextureSetup s = Empty2D(w, h, mips, fmt, usage, blueprint);
  s.Type = TextureType::Texture3D;
  s.Depth = static_cast<uint32_t>(d);
  return s;
}

TextureSetup TextureSetup::EmptyArray(int32_t w, int32_t h, int32_t layers, int32_t mips, PixelFormat::Code fmt,
                                      Usage::Code usage, const TextureSetup& blueprint) {
  TextureSetup s = Empty2D(w, h, mips, fmt, usage, blueprint);
  s.Type = TextureType::TextureArray;
  s.Depth = static_cast<uint32_t>(layers);
  return s;
}

TextureSetup TextureSetup::RenderTarget2D(int32_t w, int32_t h, PixelFormat::Code colorFormat,
                                          PixelFormat::Code depthFormat) {
  return renderTarget(TextureType::Texture2D, w, h, 1, colorFormat, depthFormat);
}

// The 1 is the depth; the six faces of a cube follow from the type and are not counted there.
TextureSetup TextureSetup::RenderTargetCube(int32_t w, int32_t h, PixelFormat::Code colorFormat,
                                            PixelFormat::Code depthFormat) {
  return renderTarget(TextureType::TextureCube, w, h, 1, colorFormat, depthFormat);
}

TextureSetup TextureSetup::RenderTarget3D(int32_t w, int32_t h, int32_t d, PixelFormat::Code colorFormat,
                                          PixelFormat::Code depthFormat) {
  return renderTarget(TextureType::Texture3D, w, h, d, colorFormat, depthFormat);
}

// The layer count travels through the depth parameter and ends up in Depth, as with the other
// array forms.
TextureSetup TextureSetup::RenderTargetArray(int32_t w, int32_t h, int32_t layers, PixelFormat::Code colorFormat,
                                             PixelFormat::Code depthFormat) {
  return renderTarget(TextureType::TextureArray, w, h, layers, colorFormat, depthFormat);
}

// The two handles are only stored, and nothing here takes ownership of them. Depth stays 1 and the
// sampler keeps its defaults, as there are no arguments for them.
TextureSetup TextureSetup::FromNativeTexture(int32_t w, int32_t h, int32_t numMipMaps, TextureType::Code type,
                                             PixelFormat::Code fmt, Usage::Code usage, int64_t h1, int64_t h2) {
  o_assert((numMipMaps > 0) && (numMipMaps < GfxConfig::MaxNumTextureMipMaps));
  TextureSetup s;
  setSize(s, type, w, h, numMipMaps, fmt);
  s.TextureUsage = usage;
  s.NativeHandle[0] = h1;
  s.NativeHandle[1] = h2;
  s.setupFromNativeTexture = true;
  return s;
}


}  // namespace Kestrel
