/*
 * Answers questions about the enumeration codes: sizes in bytes, bits per channel, which formats
 * suit which use, and the texts of some codes. Pixel formats are handled by switches, vertex
 * attributes, vertex formats and primitive types by tables indexed directly with the code. Image
 * sizes build on each other: ImagePitch multiplies a row count by RowPitch, which falls back on
 * ByteSize for uncompressed formats. There is no mutable state, so calls may come in any order.
 */
#include "Gfx/GfxTypes.h"

#include <cstring>

#include "Core/Assertion.h"

namespace Kestrel {

namespace {
// Entries must stay in the order of the VertexAttr codes. A code added without a name would leave
// a null pointer at the end, which FromString would hand to strcmp.
const char* const kAttrNames[VertexAttr::NumVertexAttrs] = {
    "position", "normal",  "texcoord0", "texcoord1", "texcoord2", "texcoord3", "tangent",   "binormal",
    "weights",  "indices", "color0",    "color1",    "instance0", "instance1", "instance2", "instance3"};
const char* const kFormatNames[VertexFormat::NumVertexFormats] = {
    "Float",  "Float2",  "Float3", "Float4",  "Byte4",  "Byte4N",  "UByte4",
    "Ubyte4N", "Short2", "Short2N", "Short4", "Short4N", "Int10_2N"};
// Bytes per attribute, in the order of the VertexFormat codes: Short2 is 2 * 2 = 4, Short4 is 4 *
// 2 = 8, and Int10_2N packs four components into 32 bits.
const int32_t kFormatBytes[VertexFormat::NumVertexFormats] = {4, 8, 12, 16, 4, 4, 4, 4, 4, 4, 8, 8, 4};
const char* const kPrimNames[PrimitiveType::NumPrimitiveTypes] = {"Points", "Lines", "LineStrip", "Triangles",
                                                                   "TriangleStrip"};
}  // namespace

// Bytes per pixel, defined for uncompressed formats only. Block-compressed formats have no
// whole-pixel size and end in the error branch, so callers that may hold one should use RowPitch.
int32_t PixelFormat::ByteSize(Code c) {
  switch (c) {
    case RGBA32F: case BGRA32F: return 16;
    case RGBA16: case RGBA16F: case RG32F: case BGRA16: case BGRA16F: return 8;
    case RGB16: return 6;
    case RGBA8: case R10G10B10A2: case R32F: case RG16: case DEPTHSTENCIL: case BGRA8: case B10G10R10A2: return 4;
    case RGB8: return 3;
    case RGBA4: case R5G6B5: case R5G5B5A1: case R16F: case RG8: case R16: case DEPTH: case BGRA4: case B5G5R5A1:
      return 2;
    case R8: return 1;
    default:
      o_error("PixelFormat::ByteSize(): cannot get byte size for compressed format!\n");
  }
}

int32_t PixelFormat::RowPitch(Code c, int32_t width) {
  int32_t pitch;
  switch (c) {
    case DXT1: case ETC2_RGB8: case ETC2_SRGB8:
      // For these formats a row is a row of 4 by 4 blocks, and a partly covered block counts in
      // full: DXT1 at width 10 gives (13 / 4) * 8 = 24 bytes. The minimum of one block matters
      // only when the width is 0.
      pitch = ((width + 3) / 4) * 8;
      return pitch < 8 ? 8 : pitch;
    case DXT3: case DXT5:
      pitch = ((width + 3) / 4) * 16;
      return pitch < 16 ? 16 : pitch;
    case PVRTC2_RGB: case PVRTC4_RGB: case PVRTC2_RGBA: case PVRTC4_RGBA:
      return (width / 4 > 2 ? width / 4 : 2) * 8;
    default:
      // Rows are packed without padding: RGB8 at width 5 gives 15 bytes, while OpenGL's default
      // unpack alignment of 4 would expect 16.
      return width * ByteSize(c);
  }
}

int32_t PixelFormat::ImagePitch(Code c, int32_t width, int32_t height) {
  // Compressed images count rows of blocks: DXT1 at 10 by 10 has 3 rows of 24 bytes, 72 in total,
  // and RGBA8 at that size has 10 rows of 40, so 400.
  int32_t rows = IsCompressedFormat(c) ? (height + 3) / 4 : height;
  // A height of 0 still counts as one row, so the size does not drop to zero.
  if (rows < 1) rows = 1;
  return RowPitch(c, width) * rows;
}

// The channel must be a single PixelChannel bit. A combined mask such as RGBA equals none of the
// tested values and yields 0.
int8_t PixelFormat::NumBits(Code c, int32_t channel) {
  const bool colour = channel == PixelChannel::Red || channel == PixelChannel::Green || channel == PixelChannel::Blue;
  const bool alpha = channel == PixelChannel::Alpha;
  switch (c) {
    case RGBA8: case BGRA8: return (colour || alpha) ? 8 : 0;
    case RGB8: return colour ? 8 : 0;
    case RGBA16: case RGBA16F: case BGRA16: case BGRA16F: return (colour || alpha) ? 16 : 0;
    case RGB16: return colour ? 16 : 0;
    case RGBA32F: case BGRA32F: return (colour || alpha) ? 32 : 0;
    case RG32F: return (channel == PixelChannel::Red || channel == PixelChannel::Green) ? 32 : 0;
    case R32F: return channel == PixelChannel::Red ? 32 : 0;
    case RGBA4: case BGRA4: return (colour || alpha) ? 4 : 0;
    case R5G6B5:
      // Green has to be tested first, since it also counts as colour and would otherwise report 5
      // bits.
      if (channel == PixelChannel::Green) return 6;
      return colour ? 5 : 0;
    case R5G5B5A1: case B5G5R5A1: return colour ? 5 : (alpha ? 1 : 0);
    case R10G10B10A2: case B10G10R10A2: return colour ? 10 : (alpha ? 2 : 0);
    case R16F: case R16: return channel == PixelChannel::Red ? 16 : 0;
    case R8: return channel == PixelChannel::Red ? 8 : 0;
    case DEPTH: return channel == PixelChannel::Depth ? 16 : 0;
    case DEPTHSTENCIL:
      if (channel == PixelChannel::Depth) return 24;
      return channel == PixelChannel::Stencil ? 8 : 0;
    default: return 0;
  }
}

// Narrower than the texture check: the accepted formats all have an alpha channel, and RGBA16 is
// refused although its half-float variant passes.
bool PixelFormat::IsValidRenderTargetColorFormat(Code c) {
  switch (c) {
    case RGBA8: case R10G10B10A2: case RGBA32F: case RGBA16F: case BGRA8: case B10G10R10A2: case BGRA16F: case BGRA32F:
      return true;
    default: return false;
  }
}

bool PixelFormat::IsValidRenderTargetDepthFormat(Code c) { return c == DEPTH || c == DEPTHSTENCIL; }

bool PixelFormat::IsValidTextureColorFormat(Code c) {
  // The range test comes first in effect: it turns away negative codes, the count 35 and
  // InvalidPixelFormat, 36.
  return c >= 0 && c < NumPixelFormats && c != DEPTH && c != DEPTHSTENCIL;
}

bool PixelFormat::IsValidTextureDepthFormat(Code c) { return c == DEPTH || c == DEPTHSTENCIL; }

bool PixelFormat::IsCompressedFormat(Code c) { return IsDXT(c) || IsPVRTC(c) || IsETC2(c); }

const char* VertexAttr::ToString(Code c) {
  if (c < 0 || c >= NumVertexAttrs) o_error("VertexAttr::ToString(): invalid value!\n");
  return kAttrNames[c];
}

// The match is exact and case-sensitive, so "texcoord0" gives 2 and "TexCoord0" is unknown. Null
// and unknown names give InvalidVertexAttr, which must not be passed on to ToString.
VertexAttr::Code VertexAttr::FromString(const char* str) {
  if (!str) return InvalidVertexAttr;
  for (Code c = 0; c < NumVertexAttrs; ++c)
    if (std::strcmp(str, kAttrNames[c]) == 0) return c;
  return InvalidVertexAttr;
}

int32_t VertexFormat::ByteSize(Code c) {
  if (c < 0 || c >= NumVertexFormats) o_error("VertexFormat::ByteSize() called with invalid format!\n");
  return kFormatBytes[c];
}

const char* VertexFormat::ToString(Code c) {
  if (c < 0 || c >= NumVertexFormats) o_error("VertexFormat::ToString(): invalid value!\n");
  return kFormatNames[c];
}

const char* PrimitiveType::ToString(Code c) {
  if (c < 0 || c >= NumPrimitiveTypes) o_error("PrimitiveType::ToString(): invalid value!\n");
  return kPrimNames[c];
}

int32_t IndexType::ByteSize(Code c) {
  switch (c) {
    // A mesh without indices thus gets an index buffer size of 0 from IndexBufferAttrs::ByteSize,
    // not an error.
    case None: return 0;
    case Index16: return 2;
    case Index32: return 4;
    default: o_error("IndexType::ByteSize() called with invalid type!\n");
  }
}

}  // namespace Kestrel
