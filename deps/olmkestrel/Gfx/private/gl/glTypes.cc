/*
 * Translates engine codes into the enumerants GL calls expect, by table for pixel formats and by
 * comparison or switch for the rest. The functions keep no state and can be called in any order,
 * without a current context. Most of them end in o_error for a code they don't know and have no
 * return after it, so they depend on o_error not coming back. The pixel format table is indexed
 * directly by the enum value, so its row order and the enum's order must change together.
 */
#include "Gfx/private/gl/glTypes.h"

#include "Core/Assertion.h"

namespace Kestrel {
namespace _priv {

namespace {
// One row supplies the three format arguments of a glTexImage call: how GL stores the texels,
// which channels the client data holds and in what order, and how each channel or packed pixel is
// laid out in memory.
struct FormatRow {
  GLenum internal, format, type;
};
// Indexed by PixelFormat code; compressed formats have no client type (0).
const FormatRow kFormats[PixelFormat::NumPixelFormats] = {
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE},
    {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT},
    {GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT},
    {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
    {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT},
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},
    {GL_RG32F, GL_RG, GL_FLOAT},
    {GL_R32F, GL_RED, GL_FLOAT},
    {GL_R16F, GL_RED, GL_HALF_FLOAT},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE},
    {GL_RG16, GL_RG, GL_UNSIGNED_SHORT},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE},
    {GL_R16, GL_RED, GL_UNSIGNED_SHORT},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT},
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
    {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 0},
    {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 0},
    {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0},
    {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0},
    {GL_COMPRESSED_RGB8_ETC2, GL_COMPRESSED_RGB8_ETC2, 0},
    {GL_COMPRESSED_SRGB8_ETC2, GL_COMPRESSED_SRGB8_ETC2, 0},
    {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
    {GL_RGBA16, GL_BGRA, GL_UNSIGNED_SHORT},
    {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4},
    {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_5_5_5_1},
    {GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV},
    {GL_RGBA16F, GL_BGRA, GL_HALF_FLOAT},
    {GL_RGBA32F, GL_BGRA, GL_FLOAT},
};

// NumPixelFormats is the row count and not a format, so it is refused as well; the lower bound
// matters if the enum's underlying type is signed.
bool inFormatTable(PixelFormat::Code c) { return c >= 0 && c < PixelFormat::NumPixelFormats; }
}  // namespace

// The BGRA rows share their internal format with the RGBA ones, for example GL_RGBA8 for both
// 8-bit layouts, because the channel order concerns only the client data and not the storage.
GLenum glTypes::asGLTexImageInternalFormat(PixelFormat::Code c) {
  if (!inFormatTable(c)) o_error("glTypes::asGLTexImageFormat(): invalid param!\n");
  return kFormats[c].internal;
}

// For compressed formats this equals the internal format, since the blocks are handed to GL as
// they are. For BGRA codes it is the value that tells GL to swap red and blue during the upload.
GLenum glTypes::asGLTexImageFormat(PixelFormat::Code c) {
  if (!inFormatTable(c)) o_error("glTypes::asGLTexImageFormat(): invalid param!\n");
  return kFormats[c].format;
}

// The range test must come first, as it keeps the second test from reading outside the table. A
// compressed format is in range but has type 0 and is refused here, so callers have to pick the
// compressed upload path before asking for a type.
GLenum glTypes::asGLTexImageType(PixelFormat::Code c) {
  if (!inFormatTable(c) || kFormats[c].type == 0) o_error("glTypes::asGLTexImageType(): invalid param!\n");
  return kFormats[c].type;
}

// Accepts the two depth formats and no colour format. The sizes agree with the sized depth entries
// in the table, 16 bits for depth alone and 24 plus 8 with stencil.
GLenum glTypes::asGLRenderbufferFormat(PixelFormat::Code c) {
  if (c == PixelFormat::DEPTH) return GL_DEPTH_COMPONENT16;
  if (c == PixelFormat::DEPTHSTENCIL) return GL_DEPTH24_STENCIL8;
  o_error("glTypes::asGLRenderbufferFormat(): invalid param!\n");
}

// An index type that stands for no indices is refused as well, so callers must ask only for meshes
// that have an index buffer.
GLenum glTypes::asGLIndexType(IndexType::Code c) {
  if (c == IndexType::Index16) return GL_UNSIGNED_SHORT;
  if (c == IndexType::Index32) return GL_UNSIGNED_INT;
  o_error("glTypes::asGLIndexType(): invalid param!\n");
}

// Gives the mode for a draw call, where strips must stay distinct: 6 vertices make 2 separate
// triangles but 4 triangles as a strip.
GLenum glTypes::asGLPrimitiveType(PrimitiveType::Code c) {
  switch (c) {
    case PrimitiveType::Points: return GL_POINTS;
    case PrimitiveType::Lines: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::Triangles: return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    default: o_error("glTypes::asGLPrimitiveType(): invalid param!\n");
  }
}

// Reduces strips to their base primitive. Points, lines and triangles are the three modes GL
// accepts when transform feedback begins, while a strip enumerant there is an error.
GLenum glTypes::asGLPrimitiveMode(PrimitiveType::Code c) {
  switch (c) {
    case PrimitiveType::Points: return GL_POINTS;
    case PrimitiveType::Lines: case PrimitiveType::LineStrip: return GL_LINES;
    case PrimitiveType::Triangles: case PrimitiveType::TriangleStrip: return GL_TRIANGLES;
    default: o_error("glTypes::asGLPrimitiveMode(): invalid param!\n");
  }
}

GLenum glTypes::asGLShaderType(ShaderStage::Code c) {
  if (c == ShaderStage::VS) return GL_VERTEX_SHADER;
  if (c == ShaderStage::FS) return GL_FRAGMENT_SHADER;
  o_error("glTypes::asGLShaderType(): invalid param!\n");
}

// The four mipmap modes are valid only as a minification filter; GL rejects them for
// magnification. This function can't tell which one is being set, so the caller has to pass a
// plain Nearest or Linear for magnification.
GLenum glTypes::asGLTexFilterMode(TextureFilterMode::Code c) {
  switch (c) {
    case TextureFilterMode::Nearest: return GL_NEAREST;
    case TextureFilterMode::Linear: return GL_LINEAR;
    case TextureFilterMode::NearestMipmapNearest: return GL_NEAREST_MIPMAP_NEAREST;
    case TextureFilterMode::NearestMipmapLinear: return GL_NEAREST_MIPMAP_LINEAR;
    case TextureFilterMode::LinearMipmapNearest: return GL_LINEAR_MIPMAP_NEAREST;
    case TextureFilterMode::LinearMipmapLinear: return GL_LINEAR_MIPMAP_LINEAR;
    default: o_error("glTypes::asGLTexFilterMode(): invalid param!\n");
  }
}

GLenum glTypes::asGLTexWrapMode(TextureWrapMode::Code c) {
  switch (c) {
    case TextureWrapMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
    case TextureWrapMode::Repeat: return GL_REPEAT;
    case TextureWrapMode::MirroredRepeat: return GL_MIRRORED_REPEAT;
    default: o_error("glTypes::asGLTexWrapMode(): invalid param!\n");
  }
}

// The external target comes from an OES extension and not from core GL. Rectangle textures have no
// mipmaps and are sampled with texel coordinates, so neither is a drop-in replacement for a 2D
// texture.
GLenum glTypes::asGLTextureTarget(TextureType::Code c) {
  switch (c) {
    case TextureType::Texture2D: return GL_TEXTURE_2D;
    case TextureType::TextureCube: return GL_TEXTURE_CUBE_MAP;
    case TextureType::Texture3D: return GL_TEXTURE_3D;
    case TextureType::TextureArray: return GL_TEXTURE_2D_ARRAY;
    case TextureType::TextureExternal: return GL_TEXTURE_EXTERNAL_OES;
    case TextureType::TextureRectangle: return GL_TEXTURE_RECTANGLE;
    default: o_error("glTypes::asGLTextureTarget(): invalid param!\n");
  }
}

// The usage is a hint to the driver about how often the data changes. GL itself does not forbid
// later writes to a GL_STATIC_DRAW buffer.
GLenum glTypes::asGLBufferUsage(Usage::Code c) {
  switch (c) {
    case Usage::Immutable: return GL_STATIC_DRAW;
    case Usage::Dynamic: return GL_DYNAMIC_DRAW;
    case Usage::Stream: return GL_STREAM_DRAW;
    default: o_error("glTypes::asGLBufferUsage(): invalid param!\n");
  }
}

// Faces run +X, -X, +Y, -Y, +Z, -Z, the order in which GL numbers its face targets. Face 5 is
// served by the default case, so the caller must keep the index within 0 to 5.
GLenum glTypes::asGLCubeFaceTarget(int faceIndex) {
  switch (faceIndex) {
    case 0: return GL_TEXTURE_CUBE_MAP_POSITIVE_X;
    case 1: return GL_TEXTURE_CUBE_MAP_NEGATIVE_X;
    case 2: return GL_TEXTURE_CUBE_MAP_POSITIVE_Y;
    case 3: return GL_TEXTURE_CUBE_MAP_NEGATIVE_Y;
    case 4: return GL_TEXTURE_CUBE_MAP_POSITIVE_Z;
    default: return GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
  }
}

glTypes::VertexFormatInfo glTypes::asGLVertexFormat(VertexFormat::Code c) {
  switch (c) {
    case VertexFormat::Float: return {1, GL_FLOAT, GL_FALSE};
    case VertexFormat::Float2: return {2, GL_FLOAT, GL_FALSE};
    case VertexFormat::Float3: return {3, GL_FLOAT, GL_FALSE};
    case VertexFormat::Float4: return {4, GL_FLOAT, GL_FALSE};
    case VertexFormat::Byte4: return {4, GL_BYTE, GL_FALSE};
    case VertexFormat::Byte4N: return {4, GL_BYTE, GL_TRUE};
    case VertexFormat::UByte4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case VertexFormat::UByte4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case VertexFormat::Short2: return {2, GL_SHORT, GL_FALSE};
    case VertexFormat::Short2N: return {2, GL_SHORT, GL_TRUE};
    case VertexFormat::Short4: return {4, GL_SHORT, GL_FALSE};
    case VertexFormat::Short4N: return {4, GL_SHORT, GL_TRUE};
    // A packed type: all four components share one 32-bit word, yet GL still requires the size to
    // be 4.
    case VertexFormat::Int10_2N: return {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_TRUE};
    default: o_error("VertexFormat::ByteSize() called with invalid format!\n");
  }
}

}  // namespace _priv
}  // namespace Kestrel
