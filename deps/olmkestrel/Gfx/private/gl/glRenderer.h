// Turns the Gfx calls into GL calls on the current context, through a cache
// of the GL state it last set.
#pragma once

#include <string>

#include "Gfx/Setup/GfxSetup.h"
#include "Gfx/private/gfxResources.h"
#include "Gfx/private/gl/glBlitter.h"

namespace Kestrel {
namespace _priv {

// Carries the pipeline, mesh, texture and uniform state for draw calls, along with buffer and
// texture uploads, read-back and blits. The apply calls and draw take no pass argument, so they
// depend on state kept here, such as the current pass, pipeline and primary mesh. The cached
// values describe a single GL context and hold only while GL changes go through this class; after
// outside changes resetStateCache has to run, as the display manager does when its bridge resizes.
class glRenderer {
 public:
  void setup(const GfxSetup& setup, const gfxPointers& ptrs);
  void discard();
  bool isValid() const { return valid; }
  void resetStateCache();
  int queryIntCapability(int capabilityNumber);
  std::string queryRendererName();
  void commitFrame();
  // Hands out a reference to the member, so a caller that keeps it will see the values of later
  // passes.
  const DisplayAttrs& renderPassAttrs() const { return rpAttrs; }
  bool hasPipeline() const { return curPipeline != nullptr; }

  void beginPass(renderPass* pass, const PassAction& action);
  void endPass();
  // GL measures y from the bottom edge, so a top-left rectangle has to be turned round against the
  // target's height: y 10 with height 100 in a 600-high target is y 490 for GL.
  void applyViewPort(int x, int y, int width, int height, bool originTopLeft);
  void applyScissorRect(int x, int y, int width, int height, bool originTopLeft);
  void applyDrawState(pipeline* pip, mesh** meshes, int numMeshes);
  void applyTextures(ShaderStage::Code stage, texture** textures, int numTextures);
  void applyUniformBlock(ShaderStage::Code stage, int bindSlot, const void* data, int byteSize);
  void draw(int primGroupIndex, int numInstances);
  void draw(const PrimitiveGroup& group, int numInstances);
  // The uploads refuse (with a warning, answering false) data that does not
  // fit the buffer or the texture's levels.
  bool updateVertices(mesh* msh, const void* data, int numBytes);
  bool updateIndices(mesh* msh, const void* data, int numBytes);
  bool updateTexture(texture* tex, const void* data, const ImageDataAttrs& offsetsAndSizes);
  void readPixels(int x, int y, int width, int height, PixelFormat::Code format, void* dst, renderPass* pass,
                  int attachmentIndex);
  // Bytes per pixel that readPixels writes for a format: one per component.
  static int readBackBytesPerPixel(PixelFormat::Code format);
  OpenGLBlitter& Blitter() { return blitter; }
  void blit(int srcX0, int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1,
            renderPass* srcPass, renderPass* dstPass);

  // Used by the factories while they create resources.
  void invalidateMeshState();
  void invalidateShaderState();
  void useProgram(GLuint prog);
  void invalidateTextureState();

 private:
  void resetDepthStencilState();
  void resetBlendState();
  void resetRasterizerState();
  void bindArrayBuffer(GLuint buf);
  void bindElementBuffer(GLuint buf);
  void bindTexture(int unit, GLenum target, GLuint tex);
  void applyStencilFace(GLenum face, const StencilState& state, const StencilState& cached,
                        const DepthStencilState& ds, const DepthStencilState& cachedDs);
  bool updateBuffer(meshBuffer& buf, GLenum target, const void* data, int numBytes);

  bool valid = false;
  gfxPointers pointers;
  GLuint vertexArray = 0;
  int frameIndex = 0;
  bool rpValid = false;
  DisplayAttrs rpAttrs;
  GfxSetup gfxSetup;
  OpenGLBlitter blitter;
  renderPass* curRenderPass = nullptr;
  pipeline* curPipeline = nullptr;
  mesh* curPrimaryMesh = nullptr;

  BlendState blendState;
  DepthStencilState depthStencilState;
  RasterizerState rasterizerState;
  GLint scissorX = 0, scissorY = 0, scissorWidth = 0, scissorHeight = 0;
  GLint viewPortX = 0, viewPortY = 0, viewPortWidth = 0, viewPortHeight = 0;
  // GL's own initial blend colour is 0, 0, 0, 0, so these values match a context only once they
  // have been set in it.
  float blendColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  GLuint vertexBuffer = 0;
  // The element buffer binding belongs to the bound vertex array object, unlike the array buffer
  // binding, so binding another vertex array makes this value stale.
  GLuint indexBuffer = 0;
  GLuint boundProgram = 0;
  GLuint boundTextures[GfxConfig::MaxNumFragmentTextures] = {};
  glVertexAttr boundAttrs[VertexAttr::NumVertexAttrs];
  // GL records the array buffer bound at the time an attribute pointer is set, so an attribute
  // with an unchanged layout must still be set again when its buffer differs.
  GLuint boundAttrBuffers[VertexAttr::NumVertexAttrs] = {};
};

}  // namespace _priv
}  // namespace Kestrel
