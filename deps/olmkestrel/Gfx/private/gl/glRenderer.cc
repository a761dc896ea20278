/*
 * Turns passes, pipelines, meshes and textures into GL calls while keeping a cached copy of the GL
 * state, which lets it skip many calls that would change nothing. A pass runs from beginPass()
 * through applyDrawState(), applyTextures(), applyUniformBlock() and draw() to endPass(), and
 * commitFrame() closes the frame. When a resource is absent, the apply methods clear curPipeline,
 * and the calls that follow do nothing until the next successful applyDrawState(). The cache is
 * right only while state changes go through this class; after foreign GL code has run,
 * resetStateCache() brings both back in step.
 */
#include "Gfx/private/gl/glRenderer.h"

#include "Core/Assertion.h"
#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/glTypes.h"
#include "Gfx/private/qt/qtDisplayMgr.h"

namespace Kestrel {
namespace _priv {

namespace {
// These tables are indexed directly by the codes in the pipeline state, so the order of entries
// has to follow the matching enums. This one serves both the depth and the stencil comparison.
const GLenum kCompareFunc[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
const GLenum kStencilOp[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
const GLenum kBlendFactor[] = {GL_ZERO,
                               GL_ONE,
                               GL_SRC_COLOR,
                               GL_ONE_MINUS_SRC_COLOR,
                               GL_SRC_ALPHA,
                               GL_ONE_MINUS_SRC_ALPHA,
                               GL_DST_COLOR,
                               GL_ONE_MINUS_DST_COLOR,
                               GL_DST_ALPHA,
                               GL_ONE_MINUS_DST_ALPHA,
                               GL_SRC_ALPHA_SATURATE,
                               GL_CONSTANT_COLOR,
                               GL_ONE_MINUS_CONSTANT_COLOR,
                               GL_CONSTANT_ALPHA,
                               GL_ONE_MINUS_CONSTANT_ALPHA};
const GLenum kBlendOp[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT};
const GLenum kFace[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};

// Components per pixel of a client format, one byte each as read back.
int componentsOf(GLenum format) {
  switch (format) {
    case GL_RGBA: case GL_BGRA: return 4;
    case GL_RGB: return 3;
    case GL_RG: return 2;
    default: return 1;
  }
}

// Describes an offscreen target in the same terms as the display, so that beginPass() can fill
// rpAttrs from either and the viewport and scissor code need not tell them apart.
DisplayAttrs attrsOfTexture(const texture& tex) {
  DisplayAttrs a;
  a.WindowWidth = a.FramebufferWidth = tex.textureAttrs.Width;
  a.WindowHeight = a.FramebufferHeight = tex.textureAttrs.Height;
  a.ColorPixelFormat = tex.textureAttrs.ColorFormat;
  a.DepthPixelFormat = tex.textureAttrs.DepthFormat;
  a.SampleCount = tex.textureAttrs.SampleCount;
  a.Windowed = false;
  a.SwapInterval = 1;
  return a;
}
}  // namespace

void glRenderer::setup(const GfxSetup& setup, const gfxPointers& ptrs) {
  valid = true;
  gfxSetup = setup;
  pointers = ptrs;
  frameIndex = 0;
  // A core profile context cannot draw without a bound vertex array object. One object serves all
  // meshes, and applyDrawState() rewrites its attributes as needed. It has to be bound before
  // invalidateMeshState(), because the element buffer binding and the attribute enables are stored
  // in it.
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  // Lets the vertex shader choose the point size through gl_PointSize; otherwise GL uses the fixed
  // size from glPointSize.
  glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
  resetDepthStencilState();
  resetBlendState();
  resetRasterizerState();
  invalidateMeshState();
  blitter.setup(ptrs);
}

// Needs the GL context to be current still, since it unbinds and deletes GL objects.
void glRenderer::discard() {
  blitter.discard();
  invalidateMeshState();
  invalidateShaderState();
  invalidateTextureState();
  curRenderPass = nullptr;
  curPipeline = nullptr;
  curPrimaryMesh = nullptr;
  if (vertexArray) glDeleteVertexArrays(1, &vertexArray);
  vertexArray = 0;
  valid = false;
  pointers = gfxPointers();
}

void glRenderer::resetStateCache() {
  // Comes first because foreign code may have left its own vertex array bound, and the mesh reset
  // below would then alter that object instead of ours.
  glBindVertexArray(vertexArray);
  resetDepthStencilState();
  resetBlendState();
  resetRasterizerState();
  invalidateMeshState();
  invalidateShaderState();
  invalidateTextureState();
  // The viewport and scissor of foreign code are not known either.
  viewPortX = viewPortY = viewPortWidth = viewPortHeight = 0;
  scissorX = scissorY = scissorWidth = scissorHeight = 0;
}

// Any capability other than MaxTextureSize ends the process after the log line, so callers cannot
// use this to probe for support.
int glRenderer::queryIntCapability(int capabilityNumber) {
  if (capabilityNumber == GfxCapability::MaxTextureSize) return glCaps::maxTextureSize();
  Log::Error("capabilityNumber :%d has no implementation\n", capabilityNumber);
  std::abort();
}

std::string glRenderer::queryRendererName() { return glCaps::rendererName(); }

void glRenderer::commitFrame() {
  // updateBuffer() and updateTexture() compare their stored index with this one to notice a second
  // update within a frame. The pointers are dropped so that a draw() before the next
  // applyDrawState() is ignored and does not use the last frame's resources.
  ++frameIndex;
  curRenderPass = nullptr;
  curPipeline = nullptr;
  curPrimaryMesh = nullptr;
  rpValid = false;
}

void glRenderer::resetDepthStencilState() {
  // The calls below have to set just what a default DepthStencilState describes, since later
  // comparisons rely on the cached value. The same holds for the blend and rasterizer resets.
  depthStencilState = DepthStencilState();
  // The depth test stays enabled even for pipelines that want none, which use GL_ALWAYS instead.
  // GL writes no depth while the test is disabled, so turning it off would also defeat
  // DepthWriteEnabled.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_FALSE);
  glDisable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glStencilMask(0xFFFFFFFF);
}

void glRenderer::resetBlendState() {
  blendState = BlendState();
  glDisable(GL_BLEND);
  glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The blend colour is cached apart from BlendState, so it needs its own reset.
  for (float& c : blendColor) c = 1.0f;
  glBlendColor(1.0f, 1.0f, 1.0f, 1.0f);
}

void glRenderer::resetRasterizerState() {
  rasterizerState = RasterizerState();
  glDisable(GL_CULL_FACE);
  // Clockwise triangles are front faces here, unlike GL's own default. applyDrawState() changes
  // which face is culled but not the winding, so this holds for the pipelines it applies.
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_DITHER);
  glEnable(GL_MULTISAMPLE);
}

void glRenderer::invalidateMeshState() {
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  vertexBuffer = 0;
  indexBuffer = 0;
  for (int i = 0; i < VertexAttr::NumVertexAttrs; ++i) {
    // The attribute's GL index is taken from the cache entry, so the array must be disabled before
    // the next line overwrites that entry.
    if (boundAttrs[i].enabled) glDisableVertexAttribArray(boundAttrs[i].vertexAttr);
    boundAttrs[i] = glVertexAttr();
    boundAttrBuffers[i] = 0;
  }
}

void glRenderer::invalidateShaderState() {
  glUseProgram(0);
  boundProgram = 0;
}

void glRenderer::useProgram(GLuint prog) {
  if (prog != boundProgram) {
    boundProgram = prog;
    glUseProgram(prog);
  }
}

void glRenderer::invalidateTextureState() {
  // GL keeps its bindings; only the cache is cleared. Generated texture names are never 0, so the
  // next bindTexture() with a real texture reaches GL.
  for (GLuint& t : boundTextures) t = 0;
}

void glRenderer::bindArrayBuffer(GLuint buf) {
  if (buf != vertexBuffer) {
    vertexBuffer = buf;
    glBindBuffer(GL_ARRAY_BUFFER, buf);
  }
}

void glRenderer::bindElementBuffer(GLuint buf) {
  // The element buffer binding belongs to the vertex array object, so this cached name is right
  // only while vertexArray is bound.
  if (buf != indexBuffer) {
    indexBuffer = buf;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buf);
  }
}

void glRenderer::bindTexture(int unit, GLenum target, GLuint tex) {
  // The cache holds the name without its target, which is enough because a texture keeps the
  // target it was first bound to. When the name matches, the active unit is left alone too, so
  // callers must not assume that the unit is active afterwards.
  if (boundTextures[unit] != tex) {
    boundTextures[unit] = tex;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(target, tex);
  }
}

void glRenderer::beginPass(renderPass* pass, const PassAction& action) {
  if (pass) {
    // A pass must have its first colour texture: it is read without a test, and its size stands
    // for the whole render target. The depth format may come from a separate texture.
    rpAttrs = attrsOfTexture(*pass->colorTextures[0]);
    if (pass->depthStencilTexture) rpAttrs.DepthPixelFormat = pass->depthStencilTexture->textureAttrs.DepthFormat;
    glBindFramebuffer(GL_FRAMEBUFFER, pass->glFramebuffer);
    GLenum drawBuffers[GfxConfig::MaxNumColorAttachments];
    int n = 0;
    // Counting stops at the first empty slot, so colour textures have to fill the slots from 0
    // without gaps. With slots 0 and 1 filled, n ends at 2 and attachments 0 and 1 become draw
    // buffers.
    while (n < GfxConfig::MaxNumColorAttachments && pass->colorTextures[n]) {
      drawBuffers[n] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(n);
      ++n;
    }
    // The draw buffer list is stored in the framebuffer object, so the pass's framebuffer must be
    // bound before this call.
    glDrawBuffers(n, drawBuffers);
  } else {
    rpAttrs = pointers.displayMgr->GetDisplayAttrs();
    pointers.displayMgr->glBindDefaultFramebuffer(GL_FRAMEBUFFER);
  }
  curRenderPass = pass;
  rpValid = true;

  // After resetStateCache() the cached size is 0 by 0, so an 800 by 600 target differs and the
  // viewport is sent again.
  if (viewPortX != 0 || viewPortY != 0 || viewPortWidth != rpAttrs.FramebufferWidth ||
      viewPortHeight != rpAttrs.FramebufferHeight) {
    viewPortX = viewPortY = 0;
    viewPortWidth = rpAttrs.FramebufferWidth;
    viewPortHeight = rpAttrs.FramebufferHeight;
    glViewport(0, 0, viewPortWidth, viewPortHeight);
  }
  // GL clears obey the scissor test and the write masks, so all of them are opened before anything
  // is cleared. Each change is noted in the cache as well, otherwise the next applyDrawState()
  // would compare against values GL no longer holds.
  if (rasterizerState.ScissorTestEnabled) {
    rasterizerState.ScissorTestEnabled = 0;
    glDisable(GL_SCISSOR_TEST);
  }
  if (blendState.ColorWriteMask != PixelChannel::RGBA) {
    blendState.ColorWriteMask = PixelChannel::RGBA;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  if (!depthStencilState.DepthWriteEnabled) {
    depthStencilState.DepthWriteEnabled = 1;
    glDepthMask(GL_TRUE);
  }
  // A leftover mask of 0x0F, for example, would let the clear below change just the lower four
  // bits of each stencil value.
  if (depthStencilState.StencilWriteMask != 0xFF) {
    depthStencilState.StencilWriteMask = 0xFF;
    glStencilMask(0xFF);
  }
  if (pass) {
    for (int i = 0; i < GfxConfig::MaxNumColorAttachments; ++i) {
      // The flag of attachment i is ClearC0 shifted left by i, so the colour clear flags have to
      // be consecutive bits.
      if (pass->colorTextures[i] && (action.Flags & (PassAction::ClearC0 << i))) {
        const Color& c = action.Color[i];
        const GLfloat rgba[4] = {c.r, c.g, c.b, c.a};
        // glClearBufferfv gives each attachment its own colour, whereas glClear would write one
        // colour to all draw buffers.
        glClearBufferfv(GL_COLOR, i, rgba);
      }
    }
    if (pass->depthStencilTexture && (action.Flags & PassAction::ClearDS))
      glClearBufferfi(GL_DEPTH_STENCIL, 0, action.Depth, action.Stencil);
  } else {
    // The default framebuffer has a single colour to clear, so the requested parts are gathered
    // into one glClear call.
    GLbitfield bits = 0;
    if (action.Flags & PassAction::ClearC0) {
      const Color& c = action.Color[0];
      glClearColor(c.r, c.g, c.b, c.a);
      bits |= GL_COLOR_BUFFER_BIT;
    }
    if (action.Flags & PassAction::ClearDS) {
      glClearDepth(action.Depth);
      glClearStencil(action.Stencil);
      bits |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    }
    if (bits) glClear(bits);
  }
}

void glRenderer::endPass() {
  // Shaders and read-back use the plain textures, so multisampled colour has to be resolved into
  // them when the pass ends. The first texture decides this for the whole pass. Only colour is
  // copied, not depth or stencil.
  if (curRenderPass && curRenderPass->colorTextures[0]->glMSAARenderbuffer) {
    const texture* first = curRenderPass->colorTextures[0];
    glBindFramebuffer(GL_READ_FRAMEBUFFER, curRenderPass->glFramebuffer);
    for (int i = 0; i < GfxConfig::MaxNumColorAttachments && curRenderPass->colorTextures[i]; ++i) {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, curRenderPass->glMSAAResolveFramebuffers[i]);
      // The read buffer belongs to the pass's framebuffer, the draw buffer to the resolve
      // framebuffer. Attachment i is read, but the target is attachment 0, since each resolve
      // framebuffer takes one image.
      glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
      const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
      glDrawBuffers(1, &drawBuffer);
      // GL requires equal source and destination rectangles when it resolves samples. The size of
      // the first texture is used for each attachment, so they all need to share it.
      glBlitFramebuffer(0, 0, first->textureAttrs.Width, first->textureAttrs.Height, 0, 0, first->textureAttrs.Width,
                        first->textureAttrs.Height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
  }
  pointers.displayMgr->glBindDefaultFramebuffer(GL_FRAMEBUFFER);
  curRenderPass = nullptr;
  rpValid = false;
}

void glRenderer::applyViewPort(int x, int y, int width, int height, bool originTopLeft) {
  // GL counts y from the bottom edge. In a framebuffer 600 high, a viewport at y 10 with height
  // 100 from the top becomes 600 - 10 - 100 = 490. The height comes from the last beginPass(), so
  // this has to follow it.
  if (originTopLeft) y = rpAttrs.FramebufferHeight - y - height;
  if (x != viewPortX || y != viewPortY || width != viewPortWidth || height != viewPortHeight) {
    viewPortX = x;
    viewPortY = y;
    viewPortWidth = width;
    viewPortHeight = height;
    glViewport(x, y, width, height);
  }
}

void glRenderer::applyScissorRect(int x, int y, int width, int height, bool originTopLeft) {
  // Flipped before the comparison, so that the cache holds GL coordinates. The rectangle outlives
  // the pass, but it limits drawing only while the pipeline enables the scissor test, which
  // beginPass() turns off.
  if (originTopLeft) y = rpAttrs.FramebufferHeight - y - height;
  if (x != scissorX || y != scissorY || width != scissorWidth || height != scissorHeight) {
    scissorX = x;
    scissorY = y;
    scissorWidth = width;
    scissorHeight = height;
    glScissor(x, y, width, height);
  }
}

void glRenderer::applyStencilFace(GLenum face, const StencilState& state, const StencilState& cached,
                                  const DepthStencilState& ds, const DepthStencilState& cachedDs) {
  // Compare function, reference and read mask travel in one GL call, so a change in one sends all
  // three. Reference and masks are stored once and shared by both faces, while the function and
  // the operations are given per face.
  if (state.CmpFunc != cached.CmpFunc || ds.StencilReadMask != cachedDs.StencilReadMask ||
      ds.StencilRef != cachedDs.StencilRef)
    glStencilFuncSeparate(face, kCompareFunc[state.CmpFunc], ds.StencilRef, ds.StencilReadMask);
  if (state.FailOp != cached.FailOp || state.DepthFailOp != cached.DepthFailOp || state.PassOp != cached.PassOp)
    glStencilOpSeparate(face, kStencilOp[state.FailOp], kStencilOp[state.DepthFailOp], kStencilOp[state.PassOp]);
  if (ds.StencilWriteMask != cachedDs.StencilWriteMask) glStencilMaskSeparate(face, ds.StencilWriteMask);
}

void glRenderer::applyDrawState(pipeline* pip, mesh** meshes, int numMeshes) {
  bool meshesPresent = true;
  for (int i = 0; i < numMeshes; ++i) meshesPresent = meshesPresent && meshes[i] != nullptr;
  // A draw needs a pipeline with a shader and at least one mesh, with no null in the list.
  // Otherwise curPipeline is cleared, which turns the following applyTextures(),
  // applyUniformBlock() and draw() into no-ops.
  if (!pip || !pip->shader || !meshesPresent || numMeshes == 0) {
    curPipeline = nullptr;
    return;
  }
  curPipeline = pip;
  const PipelineSetup& setup = pip->Setup;

  const DepthStencilState& ds = setup.DepthStencilState;
  if (ds != depthStencilState) {
    bool ran = false;
    if (ds.PackedDepth() != depthStencilState.PackedDepth()) {
      if (ds.DepthCmpFunc != depthStencilState.DepthCmpFunc) glDepthFunc(kCompareFunc[ds.DepthCmpFunc]);
      if (ds.DepthWriteEnabled != depthStencilState.DepthWriteEnabled) glDepthMask(ds.DepthWriteEnabled ? GL_TRUE : GL_FALSE);
      if (ds.StencilEnabled != depthStencilState.StencilEnabled) {
        if (ds.StencilEnabled)
          glEnable(GL_STENCIL_TEST);
        else
          glDisable(GL_STENCIL_TEST);
      }
      ran = true;
    }
    if (ds.StencilFront.Packed() != depthStencilState.StencilFront.Packed()) {
      applyStencilFace(GL_FRONT, ds.StencilFront, depthStencilState.StencilFront, ds, depthStencilState);
      ran = true;
    }
    if (ds.StencilBack.Packed() != depthStencilState.StencilBack.Packed()) {
      applyStencilFace(GL_BACK, ds.StencilBack, depthStencilState.StencilBack, ds, depthStencilState);
      ran = true;
    }
    if (ran) depthStencilState = ds;
  }

  const BlendState& bs = setup.BlendState;
  // Equal packed values skip the whole group. Otherwise the fields are compared one by one, and
  // just the GL calls whose inputs changed are made.
  if (bs.Packed() != blendState.Packed()) {
    if (bs.BlendEnabled != blendState.BlendEnabled) {
      if (bs.BlendEnabled)
        glEnable(GL_BLEND);
      else
        glDisable(GL_BLEND);
    }
    if (bs.SrcFactorRGB != blendState.SrcFactorRGB || bs.DstFactorRGB != blendState.DstFactorRGB ||
        bs.SrcFactorAlpha != blendState.SrcFactorAlpha || bs.DstFactorAlpha != blendState.DstFactorAlpha)
      glBlendFuncSeparate(kBlendFactor[bs.SrcFactorRGB], kBlendFactor[bs.DstFactorRGB], kBlendFactor[bs.SrcFactorAlpha],
                          kBlendFactor[bs.DstFactorAlpha]);
    if (bs.OpRGB != blendState.OpRGB || bs.OpAlpha != blendState.OpAlpha)
      glBlendEquationSeparate(kBlendOp[bs.OpRGB], kBlendOp[bs.OpAlpha]);
    if (bs.ColorWriteMask != blendState.ColorWriteMask) {
      // The mask is split into one flag per channel: Red and Alpha alone give true, false, false,
      // true.
      const unsigned m = bs.ColorWriteMask;
      glColorMask((m & PixelChannel::Red) != 0, (m & PixelChannel::Green) != 0, (m & PixelChannel::Blue) != 0,
                  (m & PixelChannel::Alpha) != 0);
    }
    blendState = bs;
  }

  bool colorDiffers = false;
  for (int i = 0; i < 4; ++i) colorDiffers = colorDiffers || !(setup.BlendColor[i] == blendColor[i]);
  if (colorDiffers) {
    for (int i = 0; i < 4; ++i) blendColor[i] = setup.BlendColor[i];
    glBlendColor(blendColor[0], blendColor[1], blendColor[2], blendColor[3]);
  }

  const RasterizerState& rs = setup.RasterizerState;
  if (rs.Packed() != rasterizerState.Packed()) {
    if (rs.CullFaceEnabled != rasterizerState.CullFaceEnabled) {
      if (rs.CullFaceEnabled)
        glEnable(GL_CULL_FACE);
      else
        glDisable(GL_CULL_FACE);
    }
    if (rs.CullFace != rasterizerState.CullFace) glCullFace(kFace[rs.CullFace]);
    if (rs.ScissorTestEnabled != rasterizerState.ScissorTestEnabled) {
      if (rs.ScissorTestEnabled)
        glEnable(GL_SCISSOR_TEST);
      else
        glDisable(GL_SCISSOR_TEST);
    }
    if (rs.DitherEnabled != rasterizerState.DitherEnabled) {
      if (rs.DitherEnabled)
        glEnable(GL_DITHER);
      else
        glDisable(GL_DITHER);
    }
    // The count only switches multisampling on or off; the number of samples is fixed by the
    // render target. Going from 4 to 1 disables it, going from 4 to 8 enables it again without
    // effect.
    if (rs.SampleCount != rasterizerState.SampleCount) {
      if (rs.SampleCount > 1)
        glEnable(GL_MULTISAMPLE);
      else
        glDisable(GL_MULTISAMPLE);
    }
    rasterizerState = rs;
  }

  // Must happen before applyUniformBlock(), because glUniform4fv writes to the program in use.
  useProgram(pip->shader->glProgram);
  // The first mesh supplies the index buffer and the primitive groups for draw(); further meshes
  // contribute vertex data only.
  curPrimaryMesh = meshes[0];
  const meshBuffer& ib = curPrimaryMesh->buffers[mesh::ib];
  bindElementBuffer(ib.glBuffers[ib.activeSlot]);

  for (int a = 0; a < VertexAttr::NumVertexAttrs; ++a) {
    const glVertexAttr& attr = pip->glAttrs[a];
    glVertexAttr& cached = boundAttrs[a];
    GLuint vb = 0;
    // vbIndex is a position in the mesh list, so 1 takes the attribute from the second mesh. The
    // active slot is read here, so a buffer update must come before this call to be seen by the
    // draw.
    if (attr.vbIndex < numMeshes) {
      const meshBuffer& buf = meshes[attr.vbIndex]->buffers[mesh::vb];
      vb = buf.glBuffers[buf.activeSlot];
    }
    // The buffer name is compared as well as the layout: an update can move a mesh to another slot
    // while its layout stays the same.
    if (attr == cached && vb == boundAttrBuffers[a]) continue;
    if (attr.enabled) {
      boundAttrBuffers[a] = vb;
      // glVertexAttribPointer records whichever buffer is bound to GL_ARRAY_BUFFER at that moment,
      // so the bind has to come first. The last argument is then a byte offset into that buffer,
      // not a memory address.
      bindArrayBuffer(vb);
      glVertexAttribPointer(attr.vertexAttr, attr.size, attr.type, attr.normalized, attr.stride,
                            reinterpret_cast<const void*>(static_cast<intptr_t>(attr.offset)));
      if (!cached.enabled) glEnableVertexAttribArray(attr.vertexAttr);
    } else if (cached.enabled) {
      glDisableVertexAttribArray(attr.vertexAttr);
    }
    // The divisor is not part of glVertexAttribPointer and needs its own call: 0 advances the
    // attribute per vertex, 1 once per instance.
    if (attr.divisor != cached.divisor) glCaps::vertexAttribDivisor(attr.vertexAttr, attr.divisor);
    cached = attr;
  }
}

void glRenderer::applyTextures(ShaderStage::Code stage, texture** textures, int numTextures) {
  if (!curPipeline) return;
  for (int j = 0; j < numTextures; ++j) {
    // All textures are checked before the first one is bound, so a null entry cancels the draw
    // without changing any unit.
    if (!textures[j]) {
      curPipeline = nullptr;
      return;
    }
  }
  const shader* shd = curPipeline->shader;
  for (int j = 0; j < numTextures; ++j) {
    const int unit = shd->textureUnit(stage, j);
    // The shader reports -1 for a slot it has no unit for; the texture is skipped and the draw
    // goes on.
    if (unit == -1) continue;
    const texture* tex = textures[j];
    bindTexture(unit, tex->glTarget, tex->glTextures[tex->activeSlot]);
  }
}

void glRenderer::applyUniformBlock(ShaderStage::Code stage, int bindSlot, const void* data, int byteSize) {
  if (!curPipeline) return;
  if (stage < 0 || stage >= ShaderStage::NumShaderStages || bindSlot < 0 ||
      bindSlot >= GfxConfig::MaxNumUniformBindSlots)
    return;
  const GLint loc = curPipeline->shader->uniformBlockLocations[stage][bindSlot];
  // The block is uploaded as an array of four-float vectors of 16 bytes each, so 64 bytes become 4
  // vectors. Callers have to pad their data to a multiple of 16, as only whole vectors are sent.
  if (loc == -1 || byteSize < 16) return;
  glUniform4fv(loc, byteSize / 16, static_cast<const GLfloat*>(data));
}

void glRenderer::draw(int primGroupIndex, int numInstances) {
  // A group index outside the mesh's range draws nothing and leaves no log entry.
  if (!curPipeline || !curPrimaryMesh || primGroupIndex >= curPrimaryMesh->NumPrimitiveGroups || primGroupIndex < 0)
    return;
  draw(curPrimaryMesh->PrimitiveGroups[primGroupIndex], numInstances);
}

void glRenderer::draw(const PrimitiveGroup& group, int numInstances) {
  if (!curPipeline || !curPrimaryMesh) return;
  const IndexType::Code indexType = curPrimaryMesh->indexBufferAttrs.Type;
  // Both None and -1 mean that the mesh has no indices; BaseElement then counts vertices and goes
  // to GL unchanged.
  if (indexType != IndexType::None && indexType != -1) {
    const GLenum glIndexType = glTypes::asGLIndexType(indexType);
    // glDrawElements takes a byte offset into the bound index buffer: BaseElement 6 with two-byte
    // indices gives 12. Widening before the multiplication keeps large offsets from overflowing an
    // int.
    const void* offset =
        reinterpret_cast<const void*>(static_cast<intptr_t>(group.BaseElement) * IndexType::ByteSize(indexType));
    if (numInstances == 1)
      glDrawElements(curPipeline->glPrimType, group.NumElements, glIndexType, offset);
    else
      glCaps::drawElementsInstanced(curPipeline->glPrimType, group.NumElements, glIndexType, offset, numInstances);
  } else if (numInstances == 1) {
    glDrawArrays(curPipeline->glPrimType, group.BaseElement, group.NumElements);
  } else {
    glCaps::drawArraysInstanced(curPipeline->glPrimType, group.BaseElement, group.NumElements, numInstances);
  }
}

bool glRenderer::updateBuffer(meshBuffer& buf, GLenum target, const void* data, int numBytes) {
  // Refusals come before the slot moves on, so the mesh keeps drawing from its last good data.
  if (!data || numBytes < 0 || numBytes > buf.byteSize || buf.glBuffers[0] == 0) {
    Log::Warn("Update buffer data of %d bytes refused: the buffer holds %d bytes\n", numBytes, buf.byteSize);
    return false;
  }
  // A second update in the same frame is logged but still carried out.
  if (buf.updateFrameIndex == frameIndex) Log::Warn("Update buffer data more than once per buffer and frame!\n");
  buf.updateFrameIndex = frameIndex;
  // The slots form a ring: with two of them activeSlot goes 0, 1, 0. Writing to a buffer other
  // than the latest one spares GL from waiting for draws that may still read it.
  if (++buf.activeSlot >= buf.numSlots) buf.activeSlot = 0;
  // Binding goes through the cached helpers, otherwise the next applyDrawState() could skip a bind
  // it needs.
  if (target == GL_ARRAY_BUFFER)
    bindArrayBuffer(buf.glBuffers[buf.activeSlot]);
  else
    bindElementBuffer(buf.glBuffers[buf.activeSlot]);
  // Only the first numBytes are replaced. After 100 bytes go into a 256-byte buffer, bytes 100 to
  // 255 still hold what this slot had before, which need not be the data of the previous update.
  glBufferSubData(target, 0, numBytes, data);
  return true;
}

bool glRenderer::updateVertices(mesh* msh, const void* data, int numBytes) {
  return updateBuffer(msh->buffers[mesh::vb], GL_ARRAY_BUFFER, data, numBytes);
}

bool glRenderer::updateIndices(mesh* msh, const void* data, int numBytes) {
  return updateBuffer(msh->buffers[mesh::ib], GL_ELEMENT_ARRAY_BUFFER, data, numBytes);
}

bool glRenderer::updateTexture(texture* tex, const void* data, const ImageDataAttrs& img) {
  const TextureAttrs& a = tex->textureAttrs;
  // Other texture types are turned down without a log entry, so the return value is the only sign.
  if (a.Type != TextureType::Texture2D && a.Type != TextureType::Texture3D) return false;
  if (!data || img.NumMipMaps < 1 || img.NumMipMaps > a.NumMipMaps || PixelFormat::IsCompressedFormat(a.ColorFormat)) {
    Log::Warn("Update texture data refused: %d mip levels for a texture of %d\n", img.NumMipMaps, a.NumMipMaps);
    return false;
  }
  // Every level is checked before the first upload, so a refused update leaves the texture and its
  // active slot as they were.
  for (int i = 0; i < img.NumMipMaps; ++i) {
    // Each level halves the size but never goes below 1: a width of 5 gives 5, 2, 1 and, at level
    // 3, 1 instead of 0.
    const int32_t w = a.Width >> i > 0 ? a.Width >> i : 1, h = a.Height >> i > 0 ? a.Height >> i : 1;
    const int32_t d = a.Type == TextureType::Texture3D ? (a.Depth >> i > 0 ? a.Depth >> i : 1) : 1;
    // The product is formed in 64 bits, so that a deep 3D texture cannot overflow it and pass the
    // size test by mistake.
    const int64_t need = int64_t(PixelFormat::ImagePitch(a.ColorFormat, w, h)) * d;
    if (img.Offsets[0][i] < 0 || img.Sizes[0][i] < need) {
      Log::Warn("Update texture data refused: level %d holds %d bytes at offset %d, the image needs %lld\n", i,
                img.Sizes[0][i], img.Offsets[0][i], static_cast<long long>(need));
      return false;
    }
  }
  if (tex->updateFrameIndex == frameIndex) Log::Warn("Update texture data more than once per texture and frame!\n");
  tex->updateFrameIndex = frameIndex;
  if (++tex->activeSlot >= tex->numSlots) tex->activeSlot = 0;
  bindTexture(0, tex->glTarget, tex->glTextures[tex->activeSlot]);
  // bindTexture() leaves the active unit alone when unit 0 already holds this texture. Without
  // this call the upload could then go to the texture of another unit.
  glActiveTexture(GL_TEXTURE0);
  GLint oldAlign = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlign);
  // Rows are read without padding. An RGB row of 5 pixels with one byte per channel is 15 bytes,
  // but the usual alignment of 4 would step 16 and skew the image.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLenum format = glTypes::asGLTexImageFormat(a.ColorFormat);
  const GLenum type = glTypes::asGLTexImageType(a.ColorFormat);
  for (int i = 0; i < img.NumMipMaps; ++i) {
    const GLsizei w = a.Width >> i > 0 ? a.Width >> i : 1, h = a.Height >> i > 0 ? a.Height >> i : 1;
    const uint8_t* level = static_cast<const uint8_t*>(data) + img.Offsets[0][i];
    if (a.Type == TextureType::Texture2D) {
      glTexSubImage2D(tex->glTarget, i, 0, 0, w, h, format, type, level);
    } else {
      const GLsizei d = a.Depth >> i > 0 ? a.Depth >> i : 1;
      glTexSubImage3D(tex->glTarget, i, 0, 0, 0, w, h, d, format, type, level);
    }
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlign);
  return true;
}

void glRenderer::readPixels(int x, int y, int width, int height, PixelFormat::Code format, void* dst,
                            renderPass* pass, int attachmentIndex) {
  GLint oldFramebuffer = 0;
  // This is the draw binding. The restore at the end binds it for both reading and drawing, so a
  // different read framebuffer is not brought back.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFramebuffer);
  if (!pass) {
    pointers.displayMgr->glBindDefaultFramebuffer(GL_FRAMEBUFFER);
  } else if (pass->colorTextures[0]->glMSAARenderbuffer) {
    // glReadPixels cannot read a multisampled framebuffer, so the resolved copy is used. endPass()
    // fills it, so the pass has to be over before its pixels are read.
    glBindFramebuffer(GL_FRAMEBUFFER, pass->glMSAAResolveFramebuffers[attachmentIndex]);
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, pass->glFramebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(attachmentIndex));
  }
  GLint oldAlign = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &oldAlign);
  // Rows are written without gaps, so dst must hold width * height * readBackBytesPerPixel(format)
  // bytes. For 10 by 4 pixels with 3 channels that is 120.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, glTypes::asGLTexImageFormat(format), GL_UNSIGNED_BYTE, dst);
  glPixelStorei(GL_PACK_ALIGNMENT, oldAlign);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFramebuffer));
}

// This is the size in the read-back buffer, not in the texture. readPixels() asks for unsigned
// bytes whatever the format, so four channels take 4 bytes even where the texture stores floats.
int glRenderer::readBackBytesPerPixel(PixelFormat::Code format) { return componentsOf(glTypes::asGLTexImageFormat(format)); }

void glRenderer::blit(int srcX0, int srcY0, int srcX1, int srcY1, int dstX0, int dstY0, int dstX1, int dstY1,
                      renderPass* srcPass, renderPass* dstPass) {
  // A null pass stands for the display's framebuffer, and at most one side may be null.
  o_assert(srcPass != nullptr || dstPass != nullptr);
  OpenGLBlitter::BlitArgs args;
  args.filter = GL_LINEAR;
  auto fill = [this](OpenGLBlitter::BlitArgs::Attachment& att, renderPass* pass, int x0, int y0, int x1, int y1) {
    att.x0 = x0;
    att.y0 = y0;
    att.x1 = x1;
    att.y1 = y1;
    if (pass) {
      const texture* tex = pass->colorTextures[0];
      if (!tex) {
        Log::Warn("blit error: source framebuffer has no texture\n");
        return;
      }
      att.color = tex->glTextures[tex->activeSlot];
      // For a multisampled pass the resolve framebuffer stands in for the pass's own one. As a
      // source it holds the finished image only after endPass().
      att.fbo = tex->glMSAARenderbuffer ? static_cast<GLint>(pass->glMSAAResolveFramebuffers[0])
                                        : static_cast<GLint>(pass->glFramebuffer);
      att.colorTextureType = tex->glTarget;
      att.width = tex->textureAttrs.Width;
      att.height = tex->textureAttrs.Height;
    } else {
      const DisplayAttrs& d = pointers.displayMgr->GetDisplayAttrs();
      att.color = 0;
      att.fbo = 0;
      att.colorTextureType = GL_TEXTURE_2D;
      att.width = d.FramebufferWidth;
      att.height = d.FramebufferHeight;
      // Set for the display alone: a pass hands over a single-sampled framebuffer in either case.
      att.sampleCount = d.SampleCount;
    }
  };
  fill(args.source, srcPass, srcX0, srcY0, srcX1, srcY1);
  fill(args.destination, dstPass, dstX0, dstY0, dstX1, dstY1);
  blitter.Blit(args);
}

}  // namespace _priv
}  // namespace Kestrel
