// The slot records behind resource Ids: the slot header, a copy of the
// setup, and the GL objects the factory made.
#pragma once

#include <algorithm>
#include <iterator>

#include "Gfx/Setup/MeshSetup.h"
#include "Gfx/Setup/PassSetup.h"
#include "Gfx/Setup/PipelineSetup.h"
#include "Gfx/Setup/ShaderSetup.h"
#include "Gfx/Setup/TextureSetup.h"
#include "Gfx/private/gl/gl.h"
#include "Resource/ResourcePool.h"
#include "Resource/ResourceSlot.h"
#include "Gfx/private/gfxPointers.h"

namespace Kestrel {
namespace _priv {

struct TextureAttrs {
  Kestrel::Locator Locator{StringAtom(), Locator::DefaultSignature};
  TextureType::Code Type = -1;
  PixelFormat::Code ColorFormat = PixelFormat::InvalidPixelFormat;
  PixelFormat::Code DepthFormat = PixelFormat::InvalidPixelFormat;
  int32_t SampleCount = 1;
  Usage::Code TextureUsage = -1;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Depth = 0;
  int32_t NumMipMaps = 1;
  bool IsRenderTarget = false;
  bool HasDepthBuffer = false;
};

struct texture : ResourceSlot {
  TextureSetup Setup;
  TextureAttrs textureAttrs;
  bool externalTextures = false;
  GLenum glTarget = 0;
  GLuint glDepthRenderbuffer = 0;
  GLuint glMSAARenderbuffer = 0;
  int32_t updateFrameIndex = -1;
  uint8_t numSlots = 1;
  uint8_t activeSlot = 0;
  GLuint glTextures[2] = {0, 0};
};

struct renderPass : ResourceSlot {
  PassSetup Setup;
  texture* colorTextures[GfxConfig::MaxNumColorAttachments] = {nullptr, nullptr, nullptr, nullptr};
  texture* depthStencilTexture = nullptr;
  GLuint glFramebuffer = 0;
  GLuint glMSAAResolveFramebuffers[GfxConfig::MaxNumColorAttachments] = {0, 0, 0, 0};
};

struct meshBuffer {
  int32_t updateFrameIndex = -1;
  uint8_t numSlots = 1;
  uint8_t activeSlot = 0;
  GLuint glBuffers[2] = {0, 0};
  int32_t byteSize = 0;  // bytes of each GL buffer
};

struct mesh : ResourceSlot {
  MeshSetup Setup;
  VertexBufferAttrs vertexBufferAttrs;
  IndexBufferAttrs indexBufferAttrs;
  int32_t NumPrimitiveGroups = 0;
  PrimitiveGroup PrimitiveGroups[GfxConfig::MaxNumPrimGroups];
  enum { vb = 0, ib = 1 };
  meshBuffer buffers[2];
};

struct shader : ResourceSlot {
  ShaderSetup Setup;
  GLuint glProgram = 0;
  // -1 until the uniform is found in the program.
  GLint uniformBlockLocations[ShaderStage::NumShaderStages][GfxConfig::MaxNumUniformBindSlots] = {{-1, -1, -1, -1},
                                                                                                  {-1, -1, -1, -1}};
  // The texture unit of each sampler bind slot, the vertex stage's slots
  // first and the fragment stage's after them; -1 where no sampler is bound.
  int32_t textureUnits[GfxConfig::MaxNumVertexTextures + GfxConfig::MaxNumFragmentTextures];

  shader() { std::fill(std::begin(textureUnits), std::end(textureUnits), -1); }
  int32_t& textureUnit(ShaderStage::Code stage, int slot) {
    return textureUnits[stage == ShaderStage::VS ? slot : GfxConfig::MaxNumVertexTextures + slot];
  }
  int32_t textureUnit(ShaderStage::Code stage, int slot) const {
    return textureUnits[stage == ShaderStage::VS ? slot : GfxConfig::MaxNumVertexTextures + slot];
  }
};

struct glVertexAttr {
  uint8_t vertexAttr = 0;
  uint8_t enabled = 0;
  uint8_t vbIndex = 0;
  uint8_t divisor = 0;
  uint8_t stride = 0;
  uint8_t size = 0;
  uint8_t normalized = 0;
  int32_t offset = 0;
  GLenum type = 0;
  bool operator==(const glVertexAttr& r) const {
    return vertexAttr == r.vertexAttr && enabled == r.enabled && vbIndex == r.vbIndex && divisor == r.divisor &&
           stride == r.stride && size == r.size && normalized == r.normalized && offset == r.offset && type == r.type;
  }
};

struct pipeline : ResourceSlot {
  PipelineSetup Setup;
  _priv::shader* shader = nullptr;  // null unless the pipeline's shader is Valid
  glVertexAttr glAttrs[VertexAttr::NumVertexAttrs];
  GLenum glPrimType = 0;
};

}  // namespace _priv
}  // namespace Kestrel
