// The graphics vocabulary: enumeration codes (stored by the render code of
// the whole program, so the numbers are part of the interface), their texts
// and the pixel-format arithmetic.
#pragma once

#include <cstdint>

namespace Kestrel {

// Compile-time limits, some of which size fixed arrays inside structures, so changing one changes
// the layout of those structures.
struct GfxConfig {
  static constexpr int32_t MaxNumColorAttachments = 4;
  static constexpr int32_t MaxNumPrimGroups = 8;
  static constexpr int32_t MaxNumTextureMipMaps = 12;
  static constexpr int32_t MaxNumFaces = 6;
  static constexpr int32_t MaxNumInputMeshes = 4;
  static constexpr int32_t MaxNumVertexTextures = 8;
  static constexpr int32_t MaxNumFragmentTextures = 16;
  static constexpr int32_t MaxNumUniformBlocks = 8;
  // The sum of the two stage limits, 8 vertex and 16 fragment textures; keep it in step with them.
  static constexpr int32_t MaxNumShaderTextures = 24;
  static constexpr int32_t MaxNumUniformBindSlots = 4;
  static constexpr int32_t MaxNumVertexComponents = 16;
  // Repeats ShaderLang::NumShaderLangs, which is also 5, and has to change with it.
  static constexpr int32_t NumShaderLangs = 5;
};

// Code is a plain int32_t here and in the structures below, so the compiler does not object when a
// code of one enumeration is passed for another.
struct PixelFormat {
  using Code = int32_t;
  enum : Code {
    // Order matters beyond the stored numbers: IsDXT and IsPVRTC test ranges, so DXT1 to DXT5 and
    // PVRTC2_RGB to PVRTC4_RGBA must stay contiguous.
    RGBA8, RGB8, RGBA16, RGB16, RGBA4, R5G6B5, R5G5B5A1, R10G10B10A2, RGBA32F, RGBA16F, RG32F, R32F, R16F, RG8,
    RG16, R8, R16, DXT1, DXT3, DXT5, DEPTH, DEPTHSTENCIL, PVRTC2_RGB, PVRTC4_RGB, PVRTC2_RGBA, PVRTC4_RGBA,
    ETC2_RGB8, ETC2_SRGB8, BGRA8, BGRA16, BGRA4, B5G5R5A1, B10G10R10A2, BGRA16F, BGRA32F,
    NumPixelFormats,
    // One past the count of 35, so the invalid code differs from the count and fails a range test
    // against it.
    InvalidPixelFormat = 36,
  };
  static int32_t ByteSize(Code c);
  static int32_t RowPitch(Code c, int32_t width);
  static int32_t ImagePitch(Code c, int32_t width, int32_t height);
  static int8_t NumBits(Code c, int32_t channel);
  static bool IsValidRenderTargetColorFormat(Code c);
  static bool IsValidRenderTargetDepthFormat(Code c);
  static bool IsValidTextureColorFormat(Code c);
  static bool IsValidTextureDepthFormat(Code c);
  // False for DEPTHSTENCIL, which has its own test; IsValidTextureDepthFormat accepts both.
  static bool IsDepthFormat(Code c) { return c == DEPTH; }
  static bool IsDepthStencilFormat(Code c) { return c == DEPTHSTENCIL; }
  static bool IsCompressedFormat(Code c);
  static bool IsPVRTC(Code c) { return c >= PVRTC2_RGB && c <= PVRTC4_RGBA; }
  static bool IsDXT(Code c) { return c >= DXT1 && c <= DXT5; }
  static bool IsETC2(Code c) { return c == ETC2_RGB8 || c == ETC2_SRGB8; }
};

struct PixelChannel {
  // Each channel is one bit so that they can be combined: RGBA is 1 + 2 + 4 + 8 = 15. NumBits
  // expects a single bit.
  enum Bits : int32_t { Alpha = 1, Blue = 2, Green = 4, Red = 8, Depth = 16, Stencil = 32, RGBA = 15 };
};

struct VertexAttr {
  using Code = int32_t;
  enum : Code {
    // These codes index the name table behind ToString, so both lists must change together.
    Position, Normal, TexCoord0, TexCoord1, TexCoord2, TexCoord3, Tangent, Binormal, Weights, Indices, Color0,
    Color1, Instance0, Instance1, Instance2, Instance3,
    NumVertexAttrs,
    InvalidVertexAttr = 17,
  };
  static const char* ToString(Code c);
  static Code FromString(const char* str);
};

struct VertexFormat {
  using Code = int32_t;
  enum : Code {
    // Two tables, names and byte sizes, are indexed by these codes and must follow the same order.
    Float, Float2, Float3, Float4, Byte4, Byte4N, UByte4, UByte4N, Short2, Short2N, Short4, Short4N, Int10_2N,
    NumVertexFormats,
    InvalidVertexFormat = 14,
  };
  static int32_t ByteSize(Code c);
  static const char* ToString(Code c);
};

struct PrimitiveType {
  using Code = int32_t;
  enum : Code { Points, Lines, LineStrip, Triangles, TriangleStrip, NumPrimitiveTypes };
  static const char* ToString(Code c);
};

struct IndexType {
  using Code = int32_t;
  enum : Code { None, Index16, Index32, NumIndexTypes };
  static int32_t ByteSize(Code c);
};

struct TextureType {
  using Code = int32_t;
  enum : Code { Texture2D, TextureCube, Texture3D, TextureArray, TextureExternal, TextureRectangle, NumTextureTypes };
};

struct Usage {
  using Code = int32_t;
  // Immutable is 0, so a zeroed field reads as a valid usage; the mesh structures use -1 for not
  // set.
  enum : Code { Immutable, Dynamic, Stream, NumUsages };
};

struct TextureFilterMode {
  using Code = int32_t;
  enum : Code { Nearest, Linear, NearestMipmapNearest, NearestMipmapLinear, LinearMipmapNearest, LinearMipmapLinear };
};

struct TextureWrapMode {
  using Code = int32_t;
  enum : Code { ClampToEdge, Repeat, MirroredRepeat };
};

struct CompareFunc {
  using Code = int32_t;
  // Same order as GL_NEVER to GL_ALWAYS, but counted from 0 and not from 0x0200, so a code is not
  // itself an OpenGL constant.
  enum : Code { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
};

struct StencilOp {
  using Code = int32_t;
  // Clamp and wrap differ only at the ends of the range: incrementing 255 in an 8-bit stencil
  // stays at 255 with IncrClamp and becomes 0 with IncrWrap.
  enum : Code { Keep, Zero, Replace, IncrClamp, DecrClamp, Invert, IncrWrap, DecrWrap };
};

struct BlendFactor {
  using Code = int32_t;
  enum : Code {
    Zero, One, SrcColor, OneMinusSrcColor, SrcAlpha, OneMinusSrcAlpha, DstColor, OneMinusDstColor, DstAlpha,
    OneMinusDstAlpha, SrcAlphaSaturated, BlendColor, OneMinusBlendColor, BlendAlpha, OneMinusBlendAlpha
  };
};

struct BlendOperation {
  using Code = int32_t;
  // In OpenGL's terms Subtract is source minus destination and ReverseSubtract is destination
  // minus source.
  enum : Code { Add, Subtract, ReverseSubtract };
};

struct Face {
  using Code = int32_t;
  enum : Code { Front, Back, Both };
};

struct ShaderStage {
  using Code = int32_t;
  enum : Code { VS, FS, NumShaderStages };
};

struct ShaderLang {
  using Code = int32_t;
  enum : Code { GLSL100, GLSL330, GLSLES3, Metal, HLSL5, NumShaderLangs };
};

struct GfxFeature {
  using Code = int32_t;
  enum : Code {
    // The Reserved names keep their places occupied, so that the features after them hold their
    // numbers: TextureFormatBGRA8 stays 15.
    TextureCompressionDXT, TextureCompressionPVRTC, TextureCompressionATC, TextureCompressionETC2, TextureFloat,
    TextureHalfFloat, Instancing, Reserved7, Reserved8, MSAARenderTargets, Reserved10, MultipleRenderTarget,
    Texture3D, TextureArray, Reserved14, TextureFormatBGRA8, YUVTarget, ImageExternal, NumFeatures
  };
};

struct SyncWaitState {
  using Code = int32_t;
  // Success has two codes, 0 and 3: AlreadySignaled means the fence had been reached before the
  // wait began.
  enum : Code { ConditionSatisfied, TimeoutExpired, WaitFailed, AlreadySignaled };
};

struct GfxCapability {
  using Code = int32_t;
  enum : Code { MaxTextureSize };
};

}  // namespace Kestrel
