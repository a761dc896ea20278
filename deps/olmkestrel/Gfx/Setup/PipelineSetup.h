// A shader bound to its input layouts and the fixed-function render states,
// packed as the pipeline cache compares them; and what one draw uses.
#pragma once

#include <cstring>

#include "Gfx/Setup/VertexLayout.h"
#include "Resource/Id.h"
#include "Resource/Locator.h"

namespace Kestrel {

// The field widths add up to exactly 64 bits, which leaves no padding with undefined content for
// Packed() to pick up. A widened field must take its bits from another one.
struct BlendState {
  // One and Zero with Add pass the source through unchanged, so the factors are neutral even if
  // blending is switched on without setting them.
  BlendState()
      : BlendEnabled(0), SrcFactorRGB(BlendFactor::One), DstFactorRGB(BlendFactor::Zero), OpRGB(BlendOperation::Add),
        SrcFactorAlpha(BlendFactor::One), DstFactorAlpha(BlendFactor::Zero), OpAlpha(BlendOperation::Add),
        ColorWriteMask(PixelChannel::RGBA), ColorFormat(PixelFormat::RGBA8), DepthFormat(PixelFormat::DEPTHSTENCIL),
        MRTCount(1) {}
  // Copies the raw bits instead of casting the pointer, which would break the aliasing rules.
  // Where each field lands is up to the compiler, so the value serves for comparing within one
  // build, not for storage.
  uint64_t Packed() const {
    uint64_t v;
    std::memcpy(&v, this, sizeof(v));
    return v;
  }
  uint64_t BlendEnabled : 1;
  uint64_t SrcFactorRGB : 5;
  uint64_t DstFactorRGB : 5;
  uint64_t OpRGB : 3;
  uint64_t SrcFactorAlpha : 5;
  uint64_t DstFactorAlpha : 5;
  uint64_t OpAlpha : 3;
  uint64_t ColorWriteMask : 4;
  uint64_t ColorFormat : 8;
  uint64_t DepthFormat : 8;
  // Takes all the bits left by the other fields (64 - 47 = 17), far more than the count needs.
  uint64_t MRTCount : 17;
};
static_assert(sizeof(BlendState) == 8, "BlendState packs into 64 bits");

struct StencilState {
  StencilState()
      : FailOp(StencilOp::Keep), DepthFailOp(StencilOp::Keep), PassOp(StencilOp::Keep), CmpFunc(CompareFunc::Always) {}
  uint16_t Packed() const {
    uint16_t v;
    std::memcpy(&v, this, sizeof(v));
    return v;
  }
  uint16_t FailOp : 4;
  uint16_t DepthFailOp : 4;
  uint16_t PassOp : 4;
  uint16_t CmpFunc : 4;
};
static_assert(sizeof(StencilState) == 2, "StencilState packs into 16 bits");

struct DepthStencilState {
  DepthStencilState()
      : DepthCmpFunc(CompareFunc::Always), DepthWriteEnabled(0), StencilEnabled(0), StencilReadMask(0xFF), unused(0) {}
  // Byte 4 follows the two 2-byte stencil states, so this yields the depth function, the write and
  // stencil switches and the read mask. The stencil write mask and reference lie behind it and are
  // not included.
  uint16_t PackedDepth() const {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(this) + 4, sizeof(v));
    return v;
  }
  // Comparing bytes works because the members fill all 8 bytes (2 + 2 + 2 + 1 + 1) and the unused
  // bit is set to zero by the constructor.
  bool operator==(const DepthStencilState& rhs) const { return std::memcmp(this, &rhs, sizeof(*this)) == 0; }
  bool operator!=(const DepthStencilState& rhs) const { return !(*this == rhs); }
  StencilState StencilFront;
  StencilState StencilBack;
  uint16_t DepthCmpFunc : 5;
  uint16_t DepthWriteEnabled : 1;
  uint16_t StencilEnabled : 1;
  uint16_t StencilReadMask : 8;
  uint16_t unused : 1;
  uint8_t StencilWriteMask = 0xFF;
  uint8_t StencilRef = 0;
};
static_assert(sizeof(DepthStencilState) == 8, "DepthStencilState is 8 bytes");

struct RasterizerState {
  RasterizerState()
      : CullFaceEnabled(0), ScissorTestEnabled(0), DitherEnabled(1), AlphaToCoverageEnabled(0), CullFace(Face::Back),
        SampleCount(1), unused(0) {}
  uint16_t Packed() const {
    uint16_t v;
    std::memcpy(&v, this, sizeof(v));
    return v;
  }
  uint16_t CullFaceEnabled : 1;
  uint16_t ScissorTestEnabled : 1;
  uint16_t DitherEnabled : 1;
  uint16_t AlphaToCoverageEnabled : 1;  // carried, not applied
  uint16_t CullFace : 3;
  // Four bits hold counts up to 15; 16 would be stored as 0.
  uint16_t SampleCount : 4;
  // Zeroed in the constructor because Packed() copies these bits too, and leftovers would make
  // equal states differ.
  uint16_t unused : 5;
};
static_assert(sizeof(RasterizerState) == 2, "RasterizerState packs into 16 bits");

class PipelineSetup {
 public:
  static PipelineSetup FromShader(const Id& shader);
  static PipelineSetup FromLayoutAndShader(const VertexLayout& layout, const Id& shader);
  bool Equals(const PipelineSetup& rhs) const;

  Kestrel::Locator Locator = Locator::NonShared();
  Kestrel::BlendState BlendState;
  float BlendColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  Kestrel::DepthStencilState DepthStencilState;
  Kestrel::RasterizerState RasterizerState;
  VertexLayout Layouts[GfxConfig::MaxNumInputMeshes];
  PrimitiveType::Code PrimType = PrimitiveType::Triangles;
  Id Shader;
};

// Mesh has as many slots as PipelineSetup has Layouts, both being sized by MaxNumInputMeshes.
struct DrawState {
  Id Pipeline;
  Id Mesh[GfxConfig::MaxNumInputMeshes];
  Id VSTexture[GfxConfig::MaxNumVertexTextures];
  Id FSTexture[GfxConfig::MaxNumFragmentTextures];
};

}  // namespace Kestrel
