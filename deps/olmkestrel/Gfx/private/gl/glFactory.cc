/*
 * Creates and destroys the GL objects behind textures, render passes, meshes, shaders and
 * pipelines, and stores their names and derived state in the resource passed in. setup has to run
 * first, since the renderer and the pools are reached through the stored pointers, and glCaps has
 * to be filled. Textures come before render passes and shaders before pipelines, because the later
 * ones look the earlier ones up in a pool and keep bare pointers to them. Code that changes GL
 * bindings directly calls the renderer's invalidate methods, so that the renderer does not rely on
 * bindings that have changed.
 */
#include "Gfx/private/gl/glFactory.h"

#include <vector>

#include "Core/Assertion.h"
#include "Gfx/private/gl/glCaps.h"
#include "Gfx/private/gl/glRenderer.h"
#include "Gfx/private/gl/glTypes.h"

namespace Kestrel {
namespace _priv {

void glFactory::setup(const gfxPointers& ptrs) {
  pointers = ptrs;
  valid = true;
}

// The destroy methods for textures, meshes, shaders and pipelines call pointers.renderer, so they
// must run before this.
void glFactory::discard() {
  pointers = gfxPointers();
  valid = false;
}

const char* glFactory::framebufferStatusName(GLenum status) {
  switch (status) {
    case GL_FRAMEBUFFER_UNDEFINED: return "GL_FRAMEBUFFER_UNDEFINED";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "GL_FRAMEBUFFER_UNSUPPORTED";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    default: return "unknown";
  }
}

void glFactory::checkFramebufferCompleteness(const char* who) {
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    Log::Warn("%s: framebuffer completeness check failed with '%s'\n", who, framebufferStatusName(status));
  }
}

namespace {
// Strips the mipmap half of a minification filter and keeps the half that picks texels within a
// level: GL_LINEAR_MIPMAP_NEAREST becomes GL_LINEAR. GL_NEAREST and GL_LINEAR pass through.
GLenum baseMinFilter(GLenum filter) {
  switch (filter) {
    case GL_NEAREST_MIPMAP_NEAREST: case GL_NEAREST_MIPMAP_LINEAR: return GL_NEAREST;
    case GL_LINEAR_MIPMAP_NEAREST: case GL_LINEAR_MIPMAP_LINEAR: return GL_LINEAR;
    default: return filter;
  }
}

// Halves size once per level, rounding down, and stops at 1 as GL does for its mip chain: a width
// of 10 gives 10, 5, 2, 1 and again 1 for level 4.
int32_t levelSize(int32_t size, uint32_t level) {
  const int32_t v = size >> level;
  return v > 0 ? v : 1;
}
}  // namespace

// Runs its checks before it generates a name or changes GL state, so a Failed return leaves
// nothing to free. data may be null, in which case no pixels are uploaded; otherwise it holds size
// bytes, laid out as setup.ImageData says.
ResourceState::Code glFactory::initTexture(texture& tex, const void* data, int32_t size) {
  const TextureSetup& setup = tex.Setup;
  // An invalid colour format asks for a depth buffer alone: no GL texture is generated, just a
  // depth renderbuffer. Renderbuffers are made for render targets only, hence the assertion below.
  const bool depthOnly = setup.ColorFormat == PixelFormat::InvalidPixelFormat;
  if (depthOnly) {
    if (setup.DepthFormat != PixelFormat::DEPTH && setup.DepthFormat != PixelFormat::DEPTHSTENCIL) {
      Log::Warn("glTextureFactory: Both color format and depth format are invalid\n");
      return ResourceState::Failed;
    }
    o_assert(setup.IsRenderTarget);
  } else if (!glCaps::hasTextureFormat(setup.ColorFormat)) {
    Log::Warn("glTextureFactory: unsupported texture format for resource '%s'\n", setup.Locator.Location().AsCStr());
    return ResourceState::Failed;
  }
  if (setup.Type == TextureType::Texture3D && !glCaps::HasFeature(glCaps::Texture3D)) {
    Log::Warn("glTextureFactory: 3D textures not supported\n");
    return ResourceState::Failed;
  }
  if (setup.Type == TextureType::TextureArray && !glCaps::HasFeature(glCaps::TextureArray)) {
    Log::Warn("glTextureFactory: array textures not supported\n");
    return ResourceState::Failed;
  }
  // Before glCaps::setup the limit is 0, which turns down every size.
  const int maxSize = glCaps::maxTextureSize();
  if (setup.Width < 1 || setup.Height < 1 || setup.Width > maxSize || setup.Height > maxSize) {
    Log::Warn("glTextureFactory: texture size %dx%d outside 1 to %d for resource '%s'\n", setup.Width, setup.Height,
              maxSize, setup.Locator.Location().AsCStr());
    return ResourceState::Failed;
  }
  const bool native = setup.ShouldSetupFromNativeTexture();
  // Marks the textures whose storage is made here. External and rectangle textures get a name and
  // sampling parameters further down but no storage, native ones keep the names they were given,
  // and the checks of mip levels and pixel data are skipped for them.
  const bool allocates = !native && !depthOnly && setup.Type != TextureType::TextureExternal &&
                         setup.Type != TextureType::TextureRectangle;
  const int numFaces = setup.Type == TextureType::TextureCube ? 6 : 1;
  if (allocates && (setup.NumMipMaps < 1 || setup.NumMipMaps > static_cast<uint32_t>(GfxConfig::MaxNumTextureMipMaps))) {
    Log::Warn("glTextureFactory: %u mip levels outside 1 to %d\n", setup.NumMipMaps, GfxConfig::MaxNumTextureMipMaps);
    return ResourceState::Failed;
  }
  // Every level read from the data must lie inside it and hold a whole image.
  if (allocates && data) {
    const ImageDataAttrs& img = setup.ImageData;
    // Takes the smaller count, since levels beyond the data get a null pointer in the upload below
    // and data beyond the requested levels is ignored. With 5 levels asked for and 3 in the data,
    // levels 0 to 2 are checked.
    const int32_t mipsWithData = img.NumMipMaps < static_cast<int32_t>(setup.NumMipMaps) ? img.NumMipMaps
                                                                                          : static_cast<int32_t>(setup.NumMipMaps);
    for (int face = 0; face < numFaces; ++face) {
      for (int32_t i = 0; i < mipsWithData; ++i) {
        const int64_t w = levelSize(setup.Width, i), h = levelSize(setup.Height, i);
        // The layer count differs by type: a 3D texture halves its depth along with its width, an
        // array keeps its layers at every level. With Depth 8, level 1 needs 4 images for the
        // former and 8 for the latter.
        int64_t layers = 1;
        if (setup.Type == TextureType::Texture3D) layers = levelSize(static_cast<int32_t>(setup.Depth), i);
        if (setup.Type == TextureType::TextureArray) layers = setup.Depth;
        const int64_t need = int64_t(PixelFormat::ImagePitch(setup.ColorFormat, static_cast<int32_t>(w),
                                                             static_cast<int32_t>(h))) * layers;
        // A level may be larger than its image needs, but not smaller, or GL would read past it.
        // The 64-bit sum keeps a large offset plus size from wrapping to a value that passes the
        // test.
        const int64_t offset = img.Offsets[face][i], bytes = img.Sizes[face][i];
        if (offset < 0 || bytes < need || offset + bytes > size) {
          Log::Warn("glTextureFactory: pixel data of face %d level %d (offset %lld, size %lld, image %lld) outside "
                    "the %d bytes handed over\n",
                    face, i, static_cast<long long>(offset), static_cast<long long>(bytes),
                    static_cast<long long>(need), size);
          return ResourceState::Failed;
        }
      }
    }
  }

  GLint oldAlign = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlign);
  // Rows in the data are taken as tightly packed. With GL's default of 4, a three-pixel row of
  // 3-byte texels would be read as 12 bytes instead of 9. The old value goes back at the end, and
  // there is no return in between.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Streamed textures get two GL textures, other colour textures one. The 0 for depth alone is
  // what initRenderPass tests to refuse such a texture as its first colour attachment.
  tex.numSlots = depthOnly ? 0 : (setup.TextureUsage == Usage::Stream ? 2 : 1);
  tex.externalTextures = false;
  const GLenum internalFormat = depthOnly ? 0 : glTypes::asGLTexImageInternalFormat(setup.ColorFormat);
  tex.glTarget = glTypes::asGLTextureTarget(setup.Type);
  const bool compressed = !depthOnly && PixelFormat::IsCompressedFormat(setup.ColorFormat);

  if (native) {
    // Marks the names as supplied by the caller, so destroyTexture leaves them undeleted.
    tex.externalTextures = true;
    tex.glTextures[0] = static_cast<GLuint>(setup.NativeHandle[0]);
    tex.glTextures[1] = static_cast<GLuint>(setup.NativeHandle[1]);
  } else if (!depthOnly) {
    for (int slot = 0; slot < tex.numSlots; ++slot) {
      pointers.renderer->invalidateTextureState();
      glGenTextures(1, &tex.glTextures[slot]);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(tex.glTarget, tex.glTextures[slot]);
      GLenum minFilter = glTypes::asGLTexFilterMode(setup.Sampler.MinFilter);
      const GLenum magFilter = glTypes::asGLTexFilterMode(setup.Sampler.MagFilter);
      // With a mipmap filter and GL's default maximum level, a texture of one level would be
      // incomplete and could not be sampled properly. A maximum level of 0 and a filter without
      // mipmaps avoid that.
      if (setup.NumMipMaps == 1) {
        glTexParameteri(tex.glTarget, GL_TEXTURE_MAX_LEVEL, 0);
        minFilter = baseMinFilter(minFilter);
      }
      glTexParameteri(tex.glTarget, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
      glTexParameteri(tex.glTarget, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
      if (setup.Type == TextureType::TextureCube) {
        glTexParameteri(tex.glTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(tex.glTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      } else {
        glTexParameteri(tex.glTarget, GL_TEXTURE_WRAP_S,
                        static_cast<GLint>(glTypes::asGLTexWrapMode(setup.Sampler.WrapU)));
        glTexParameteri(tex.glTarget, GL_TEXTURE_WRAP_T,
                        static_cast<GLint>(glTypes::asGLTexWrapMode(setup.Sampler.WrapV)));
        if (setup.Type == TextureType::Texture3D)
          glTexParameteri(tex.glTarget, GL_TEXTURE_WRAP_R,
                          static_cast<GLint>(glTypes::asGLTexWrapMode(setup.Sampler.WrapW)));
      }
      if (!allocates) continue;
      const GLenum format = compressed ? 0 : glTypes::asGLTexImageFormat(setup.ColorFormat);
      const GLenum type = compressed ? 0 : glTypes::asGLTexImageType(setup.ColorFormat);
      for (int face = 0; face < numFaces; ++face) {
        const GLenum target = numFaces == 6 ? glTypes::asGLCubeFaceTarget(face) : tex.glTarget;
        for (uint32_t i = 0; i < setup.NumMipMaps; ++i) {
          const bool withData = data && static_cast<int32_t>(i) < setup.ImageData.NumMipMaps;
          const uint8_t* level = withData ? static_cast<const uint8_t*>(data) + setup.ImageData.Offsets[face][i] : nullptr;
          const GLsizei levelBytes = withData ? setup.ImageData.Sizes[face][i] : 0;
          const GLsizei w = levelSize(setup.Width, i), h = levelSize(setup.Height, i);
          const GLint lvl = static_cast<GLint>(i);
          if (setup.Type == TextureType::Texture2D || setup.Type == TextureType::TextureCube) {
            if (compressed)
              glCompressedTexImage2D(target, lvl, internalFormat, w, h, 0, levelBytes, level);
            else
              glTexImage2D(target, lvl, static_cast<GLint>(internalFormat), w, h, 0, format, type, level);
          } else {
            const GLsizei d = setup.Type == TextureType::Texture3D ? levelSize(static_cast<int32_t>(setup.Depth), i)
                                                                   : static_cast<GLsizei>(setup.Depth);
            if (compressed)
              glCompressedTexImage3D(target, lvl, internalFormat, w, h, d, 0, levelBytes, level);
            else
              glTexImage3D(target, lvl, static_cast<GLint>(internalFormat), w, h, d, 0, format, type, level);
          }
        }
      }
    }
  }

  if (setup.IsRenderTarget) {
    const bool msaa = setup.SampleCount > 1 && glCaps::HasFeature(glCaps::MSAARenderTargets);
    // The texture itself stays single-sampled; rendering goes to this multisampled renderbuffer,
    // and initRenderPass attaches the texture to a separate resolve framebuffer. A non-zero
    // glMSAARenderbuffer is also how that method recognises a multisampled pass.
    if (msaa && !depthOnly) {
      glGenRenderbuffers(1, &tex.glMSAARenderbuffer);
      glBindRenderbuffer(GL_RENDERBUFFER, tex.glMSAARenderbuffer);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(setup.SampleCount), internalFormat,
                                       setup.Width, setup.Height);
    }
    if (setup.DepthFormat != PixelFormat::InvalidPixelFormat) {
      glGenRenderbuffers(1, &tex.glDepthRenderbuffer);
      glBindRenderbuffer(GL_RENDERBUFFER, tex.glDepthRenderbuffer);
      const GLenum depthFormat = glTypes::asGLRenderbufferFormat(setup.DepthFormat);
      // Depth has to match the colour buffer's sample count, because a framebuffer with mixed
      // counts is incomplete.
      if (msaa)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(setup.SampleCount), depthFormat,
                                         setup.Width, setup.Height);
      else
        glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, setup.Width, setup.Height);
    }
  }

  TextureAttrs& a = tex.textureAttrs;
  a.Locator = setup.Locator;
  a.Type = setup.Type;
  a.ColorFormat = setup.ColorFormat;
  a.DepthFormat = setup.DepthFormat;
  a.SampleCount = static_cast<int32_t>(setup.SampleCount);
  a.TextureUsage = setup.TextureUsage;
  a.Width = setup.Width;
  a.Height = setup.Height;
  a.Depth = static_cast<int32_t>(setup.Depth);
  a.NumMipMaps = static_cast<int32_t>(setup.NumMipMaps);
  a.IsRenderTarget = setup.IsRenderTarget;
  a.HasDepthBuffer = setup.DepthFormat != PixelFormat::InvalidPixelFormat;
  pointers.renderer->invalidateTextureState();
  glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlign);
  return ResourceState::Valid;
}

// Deletes the texture names unless the caller supplied them. The renderbuffers were generated by
// initTexture even for a native texture, so they are deleted in both cases.
void glFactory::destroyTexture(texture& tex) {
  pointers.renderer->invalidateTextureState();
  if (!tex.externalTextures) {
    for (GLuint& name : tex.glTextures)
      if (name) glDeleteTextures(1, &name);
  }
  if (tex.glMSAARenderbuffer) glDeleteRenderbuffers(1, &tex.glMSAARenderbuffer);
  if (tex.glDepthRenderbuffer) glDeleteRenderbuffers(1, &tex.glDepthRenderbuffer);
  // The assignment resets the whole object, so the ResourceSlot part is saved before and put back
  // after, leaving the slot's own data as it was. The other destroy methods do the same.
  const ResourceSlot header = tex;
  tex = texture();
  static_cast<ResourceSlot&>(tex) = header;
}

// Attaches to whatever framebuffer is bound, using the first of the texture's slots. slice depends
// on the type: a face for cubes, ignored for 2D and rectangle textures, and a layer or depth slice
// otherwise.
void glFactory::attachColor(GLenum attachment, const texture& tex, uint16_t mipLevel, uint16_t slice) {
  const GLuint name = tex.glTextures[0];
  switch (tex.Setup.Type) {
    case TextureType::Texture2D:
      glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, name, mipLevel);
      break;
    case TextureType::TextureCube:
      glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, glTypes::asGLCubeFaceTarget(slice), name, mipLevel);
      break;
    case TextureType::TextureRectangle:
      glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_RECTANGLE, name, mipLevel);
      break;
    default:
      glFramebufferTextureLayer(GL_FRAMEBUFFER, attachment, name, mipLevel, slice);
      break;
  }
}

// Looks the attachments up in the pool, then builds one framebuffer for drawing and, with
// multisampling, one more per colour texture for resolving. The pass keeps pointers to the
// textures without owning them, so they have to outlive its use.
ResourceState::Code glFactory::initRenderPass(renderPass& pass) {
  const PassSetup& setup = pass.Setup;
  for (int i = 0; i < GfxConfig::MaxNumColorAttachments; ++i) {
    const Id& id = setup.ColorAttachments[i].Texture;
    pass.colorTextures[i] = id.IsValid() ? pointers.texturePool->Lookup(id) : nullptr;
  }
  pass.depthStencilTexture =
      setup.DepthStencilTexture.IsValid() ? pointers.texturePool->Lookup(setup.DepthStencilTexture) : nullptr;
  // The first colour attachment decides multisampling and the pass' size.
  if (!pass.colorTextures[0] || pass.colorTextures[0]->numSlots == 0) {
    Log::Warn("glRenderPassFactory: the first colour attachment is absent or not a valid colour texture\n");
    for (texture*& t : pass.colorTextures) t = nullptr;
    pass.depthStencilTexture = nullptr;
    return ResourceState::Failed;
  }
  // The first texture speaks for the whole pass: when it has a multisample renderbuffer, the
  // renderbuffers of the others are attached too, so the colour textures need the same sample
  // count.
  const bool msaa = pass.colorTextures[0]->glMSAARenderbuffer != 0;
  GLint oldFramebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFramebuffer);
  glGenFramebuffers(1, &pass.glFramebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, pass.glFramebuffer);
  for (int i = 0; i < GfxConfig::MaxNumColorAttachments; ++i) {
    const texture* tex = pass.colorTextures[i];
    if (!tex) continue;
    // The index i, not a running count, picks the attachment point, so textures at 0 and 2 with a
    // gap between them land on GL_COLOR_ATTACHMENT0 and GL_COLOR_ATTACHMENT2.
    const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
    if (msaa)
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, tex->glMSAARenderbuffer);
    else
      attachColor(attachment, *tex, setup.ColorAttachments[i].MipLevel, setup.ColorAttachments[i].Slice);
  }
  if (pass.depthStencilTexture) {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              pass.depthStencilTexture->glDepthRenderbuffer);
    // A combined format keeps depth and stencil in one renderbuffer, so the same name goes to both
    // attachment points.
    if (pass.depthStencilTexture->Setup.DepthFormat == PixelFormat::DEPTHSTENCIL)
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                pass.depthStencilTexture->glDepthRenderbuffer);
  }
  checkFramebufferCompleteness("glRenderPassFactory");
  if (msaa) {
    for (int i = 0; i < GfxConfig::MaxNumColorAttachments; ++i) {
      const texture* tex = pass.colorTextures[i];
      if (!tex) continue;
      // The resolve framebuffer wraps the single-sampled texture at the requested level and slice,
      // on attachment 0 whatever i is.
      glGenFramebuffers(1, &pass.glMSAAResolveFramebuffers[i]);
      glBindFramebuffer(GL_FRAMEBUFFER, pass.glMSAAResolveFramebuffers[i]);
      attachColor(GL_COLOR_ATTACHMENT0, *tex, setup.ColorAttachments[i].MipLevel, setup.ColorAttachments[i].Slice);
      checkFramebufferCompleteness("glRenderPassFactory");
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFramebuffer));
  pointers.renderer->invalidateTextureState();
  return ResourceState::Valid;
}

void glFactory::destroyRenderPass(renderPass& pass) {
  if (pass.glFramebuffer) glDeleteFramebuffers(1, &pass.glFramebuffer);
  for (GLuint& fb : pass.glMSAAResolveFramebuffers)
    if (fb) glDeleteFramebuffers(1, &fb);
  const ResourceSlot header = pass;
  pass = renderPass();
  static_cast<ResourceSlot&>(pass) = header;
}

ResourceState::Code glFactory::initMesh(mesh& msh, const void* data, int32_t size) {
  if (msh.Setup.ShouldSetupFullScreenQuad()) return createFullscreenQuad(msh);
  return createMesh(msh, static_cast<const uint8_t*>(data), size);
}

// A stream buffer gets two GL buffers, both starting with the same data. destroyMesh later uses
// numSlots to know how many to delete.
void glFactory::createBuffers(meshBuffer& buf, GLenum target, const void* data, int32_t byteSize, Usage::Code usage) {
  buf.numSlots = usage == Usage::Stream ? 2 : 1;
  buf.byteSize = byteSize;
  for (int slot = 0; slot < buf.numSlots; ++slot) buf.glBuffers[slot] = createBuffer(target, data, byteSize, usage);
}

// Describes the mesh from its setup, checks sizes and offsets, then creates the buffers, so a
// failure leaves no GL buffer behind. Without data the buffers are allocated at full size with
// undefined content.
ResourceState::Code glFactory::createMesh(mesh& msh, const uint8_t* data, int32_t size) {
  const MeshSetup& setup = msh.Setup;
  msh.vertexBufferAttrs.NumVertices = setup.NumVertices;
  msh.vertexBufferAttrs.Layout = setup.Layout;
  msh.vertexBufferAttrs.BufferUsage = setup.VertexUsage;
  msh.indexBufferAttrs.NumIndices = static_cast<int32_t>(setup.NumIndices);
  msh.indexBufferAttrs.Type = setup.IndicesType;
  msh.indexBufferAttrs.BufferUsage = setup.IndexUsage;
  msh.NumPrimitiveGroups = setup.NumPrimitiveGroups();
  for (int i = 0; i < msh.NumPrimitiveGroups; ++i) msh.PrimitiveGroups[i] = setup.PrimitiveGroup(i);

  // Multiplied in 64 bits so the limit test sees the true size: 100,000,000 vertices of 32 bytes
  // make 3,200,000,000, above 0x7FFFFFFF, where 32 bits would wrap to a negative number. Past the
  // test, the casts to int32_t lose nothing.
  const int64_t vbSize = int64_t(setup.Layout.ByteSize()) * setup.NumVertices;
  const bool hasIndices = setup.IndicesType != IndexType::None;
  const int64_t ibSize = hasIndices ? int64_t(IndexType::ByteSize(setup.IndicesType)) * setup.NumIndices : 0;
  if (setup.NumVertices < 0 || vbSize > 0x7FFFFFFF || ibSize > 0x7FFFFFFF) {
    Log::Warn("glMeshFactory: mesh of %d vertices and %u indices is too large\n", setup.NumVertices, setup.NumIndices);
    return ResourceState::Failed;
  }
  // The ranges read from the data must lie inside it.
  if (data) {
    const int64_t vOff = setup.VertexDataOffset, iOff = setup.IndexDataOffset;
    // An empty range passes whatever its offset, as nothing is read from it. A range may end
    // exactly at size.
    const bool vbBad = vbSize > 0 && (vOff < 0 || vOff + vbSize > size);
    const bool ibBad = ibSize > 0 && (iOff < 0 || iOff + ibSize > size);
    if (vbBad || ibBad) {
      Log::Warn("glMeshFactory: %s data (offset %lld, %lld bytes) outside the %d bytes handed over\n",
                vbBad ? "vertex" : "index", static_cast<long long>(vbBad ? vOff : iOff),
                static_cast<long long>(vbBad ? vbSize : ibSize), size);
      return ResourceState::Failed;
    }
  }
  pointers.renderer->invalidateMeshState();
  if (setup.NumVertices > 0) {
    createBuffers(msh.buffers[mesh::vb], GL_ARRAY_BUFFER, data ? data + setup.VertexDataOffset : nullptr,
                  static_cast<int32_t>(vbSize), setup.VertexUsage);
  }
  if (hasIndices) {
    createBuffers(msh.buffers[mesh::ib], GL_ELEMENT_ARRAY_BUFFER, data ? data + setup.IndexDataOffset : nullptr,
                  static_cast<int32_t>(ibSize), setup.IndexUsage);
  }
  pointers.renderer->invalidateMeshState();
  return ResourceState::Valid;
}

// Builds two triangles that cover clip space from -1 to 1, with 20 bytes a vertex: three floats of
// position and two of texture coordinate. Setup.Layout has to describe that same arrangement,
// since it is passed on and not checked here.
ResourceState::Code glFactory::createFullscreenQuad(mesh& msh) {
  msh.vertexBufferAttrs.NumVertices = 4;
  msh.vertexBufferAttrs.Layout = msh.Setup.Layout;
  msh.vertexBufferAttrs.BufferUsage = Usage::Immutable;
  msh.indexBufferAttrs.NumIndices = 6;
  msh.indexBufferAttrs.Type = IndexType::Index16;
  msh.indexBufferAttrs.BufferUsage = Usage::Immutable;
  msh.NumPrimitiveGroups = 1;
  msh.PrimitiveGroups[0] = PrimitiveGroup(0, 6);
  // v0 belongs to the top edge and v1 to the bottom. Unflipped, the top gets 1, matching GL's
  // texture origin at the bottom; FlipV swaps them.
  const float v0 = msh.Setup.FlipV ? 0.0f : 1.0f;
  const float v1 = msh.Setup.FlipV ? 1.0f : 0.0f;
  const float vertices[20] = {-1, +1, 0, 0, v0, +1, +1, 0, 1, v0, +1, -1, 0, 1, v1, -1, -1, 0, 0, v1};
  // Corners run clockwise from the top left, 0 to 3. Both triangles, 0-2-1 and 0-3-2, wind
  // counter-clockwise, which is GL's default front face.
  const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
  pointers.renderer->invalidateMeshState();
  createBuffers(msh.buffers[mesh::vb], GL_ARRAY_BUFFER, vertices, sizeof(vertices), Usage::Immutable);
  createBuffers(msh.buffers[mesh::ib], GL_ELEMENT_ARRAY_BUFFER, indices, sizeof(indices), Usage::Immutable);
  pointers.renderer->invalidateMeshState();
  return ResourceState::Valid;
}

void glFactory::destroyMesh(mesh& msh) {
  pointers.renderer->invalidateMeshState();
  for (meshBuffer& buf : msh.buffers)
    for (int slot = 0; slot < buf.numSlots; ++slot)
      if (buf.glBuffers[slot]) glDeleteBuffers(1, &buf.glBuffers[slot]);
  const ResourceSlot header = msh;
  msh = mesh();
  static_cast<ResourceSlot&>(msh) = header;
}

// Leaves the new buffer bound to target, which is why the mesh methods call invalidateMeshState
// around it. Null data reserves size bytes without filling them.
GLuint glFactory::createBuffer(GLenum target, const void* data, int32_t size, Usage::Code usage) {
  GLuint buf = 0;
  glGenBuffers(1, &buf);
  glBindBuffer(target, buf);
  glBufferData(target, size, data, glTypes::asGLBufferUsage(usage));
  return buf;
}

// Returns 0 on failure, a value GL does not use for a shader name, after logging the compiler's
// text and deleting the shader. On success the caller owns the shader.
GLuint glFactory::compileShader(ShaderStage::Code stage, const char* source, int32_t length) {
  const GLuint shd = glCreateShader(glTypes::asGLShaderType(stage));
  const GLint len = length;
  glShaderSource(shd, 1, &source, &len);
  glCompileShader(shd);
  GLint status = GL_FALSE;
  glGetShaderiv(shd, GL_COMPILE_STATUS, &status);
  if (status == GL_TRUE) return shd;
  GLint logLength = 0;
  glGetShaderiv(shd, GL_INFO_LOG_LENGTH, &logLength);
  if (logLength > 0) {
    std::vector<GLchar> text(static_cast<size_t>(logLength) + 1, 0);
    glGetShaderInfoLog(shd, logLength, nullptr, text.data());
    Log::Info("SHADER LOG: %s\n\n", text.data());
  }
  glDeleteShader(shd);
  return 0;
}

// Compiles both stages, links them, then fills the tables of uniform locations and texture units.
// A failure to compile or link deletes what was created so far; a uniform or sampler that cannot
// be placed is skipped and the shader stays valid.
ResourceState::Code glFactory::initShader(shader& shd) {
  const ShaderSetup& setup = shd.Setup;
  pointers.renderer->invalidateShaderState();
  const String& vsSrc = setup.VertexShaderSource(ShaderLang::GLSL330);
  const String& fsSrc = setup.FragmentShaderSource(ShaderLang::GLSL330);
  const GLuint vs = compileShader(ShaderStage::VS, vsSrc.AsCStr(), vsSrc.Length());
  if (!vs) {
    Log::Warn("Compile Vertex shader failed.\n");
    return ResourceState::Failed;
  }
  const GLuint fs = compileShader(ShaderStage::FS, fsSrc.AsCStr(), fsSrc.Length());
  if (!fs) {
    Log::Warn("Compile Fragment shader failed.\n");
    glDeleteShader(vs);
    return ResourceState::Failed;
  }
  const GLuint prog = glCreateProgram();
  glAttachShader(prog, vs);
  glAttachShader(prog, fs);
  // Locations take effect at link time, so binding has to come before glLinkProgram. Using the
  // attribute code as the location lets initPipeline index glAttrs by the same code.
  for (VertexAttr::Code a = 0; a < VertexAttr::NumVertexAttrs; ++a)
    if (setup.InputLayout().Contains(a)) glBindAttribLocation(prog, static_cast<GLuint>(a), VertexAttr::ToString(a));
  glLinkProgram(prog);
  // The shaders are still attached, so GL just marks them here and frees them along with the
  // program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint linked = GL_FALSE;
  glGetProgramiv(prog, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    Log::Warn("Failed to link program '%s'\n", setup.Locator.Location().AsCStr());
    GLint logLength = 0;
    glGetProgramiv(prog, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 0) {
      std::vector<GLchar> text(static_cast<size_t>(logLength) + 1, 0);
      glGetProgramInfoLog(prog, logLength, nullptr, text.data());
      Log::Info("%s\n", text.data());
    }
    glDeleteProgram(prog);
    return ResourceState::Failed;
  }
  shd.glProgram = prog;
  // glUniform1i below writes to the program in use, so this one has to be current before the
  // samplers are set.
  pointers.renderer->useProgram(prog);

  for (int32_t i = 0; i < setup.NumUniformBlocks(); ++i) {
    const ShaderStage::Code stage = setup.UniformBlockStage(i);
    const int32_t slot = setup.UniformBlockBindSlot(i);
    if (stage < 0 || stage >= ShaderStage::NumShaderStages || slot < 0 || slot >= GfxConfig::MaxNumUniformBindSlots) {
      Log::Warn("Uniform '%s' has stage %d and bind slot %d outside the tables, will be ignored!\n",
                setup.UniformBlockName(i).AsCStr(), stage, slot);
      continue;
    }
    const GLint loc = glGetUniformLocation(prog, setup.UniformBlockName(i).AsCStr());
    if (loc == -1) {
      Log::Warn("Uniform '%s' not found on shader, will be ignored!\n", setup.UniformBlockName(i).AsCStr());
      continue;
    }
    shd.uniformBlockLocations[stage][slot] = loc;
  }
  // Units are numbered across both stages and handed out only to samplers found in the program. If
  // the second of three is missing, the first gets 0 and the third gets 1.
  GLint unit = 0;
  for (int32_t i = 0; i < setup.NumTextures(); ++i) {
    const ShaderStage::Code stage = setup.TexStage(i);
    const int32_t slot = setup.TexBindSlot(i);
    const int32_t limit = stage == ShaderStage::VS ? GfxConfig::MaxNumVertexTextures : GfxConfig::MaxNumFragmentTextures;
    if ((stage != ShaderStage::VS && stage != ShaderStage::FS) || slot < 0 || slot >= limit) {
      Log::Warn("Sampler '%s' has stage %d and bind slot %d outside the tables, will be ignored!\n",
                setup.TexName(i).AsCStr(), stage, slot);
      continue;
    }
    const GLint loc = glGetUniformLocation(prog, setup.TexName(i).AsCStr());
    // The linker may remove a sampler the shader does not use, so a missing one is passed over
    // without a log line.
    if (loc == -1) continue;
    shd.textureUnit(stage, slot) = unit;
    glUniform1i(loc, unit);
    ++unit;
  }
  pointers.renderer->invalidateShaderState();
  return ResourceState::Valid;
}

void glFactory::destroyShader(shader& shd) {
  pointers.renderer->invalidateShaderState();
  if (shd.glProgram) glDeleteProgram(shd.glProgram);
  const ResourceSlot header = shd;
  shd = shader();
  static_cast<ResourceSlot&>(shd) = header;
}

// Works out the vertex fetch state and primitive type without creating a GL object, so
// destroyPipeline has none to delete. The shader must already be in its pool; the pipeline keeps a
// pointer to it and does not own it.
ResourceState::Code glFactory::initPipeline(pipeline& pip) {
  const PipelineSetup& setup = pip.Setup;
  pip.shader = setup.Shader.IsValid() ? pointers.shaderPool->Lookup(setup.Shader) : nullptr;
  if (!pip.shader) {
    Log::Warn("glPipelineFactory: the pipeline's shader is absent or not valid\n");
    return ResourceState::Failed;
  }
  for (int a = 0; a < VertexAttr::NumVertexAttrs; ++a) {
    pip.glAttrs[a] = glVertexAttr();
    pip.glAttrs[a].vertexAttr = static_cast<uint8_t>(a);
  }
  const VertexLayout& shaderLayout = pip.shader->Setup.InputLayout();
  for (int i = 0; i < GfxConfig::MaxNumInputMeshes; ++i) {
    const VertexLayout& layout = setup.Layouts[i];
    for (int c = 0; c < layout.NumComponents(); ++c) {
      const VertexLayout::Component& comp = layout.ComponentAt(c);
      // A component the shader does not read is left out. An attribute found in two layouts takes
      // its values from the later one.
      if (!shaderLayout.Contains(comp.Attr)) continue;
      glVertexAttr& attr = pip.glAttrs[comp.Attr];
      attr.enabled = 1;
      attr.vbIndex = static_cast<uint8_t>(i);
      // A divisor of 0 advances the attribute per vertex; a StepRate of 2 advances it after every
      // two instances.
      attr.divisor = layout.StepFunction != VertexStepFunction::PerVertex ? layout.StepRate : 0;
      attr.stride = static_cast<uint8_t>(layout.ByteSize());
      // For a layout of three position floats and then two texture floats, the second component
      // starts at byte 12 of a 20-byte stride.
      attr.offset = layout.ComponentByteOffset(c);
      const glTypes::VertexFormatInfo info = glTypes::asGLVertexFormat(comp.Format);
      attr.size = static_cast<uint8_t>(info.size);
      attr.type = info.type;
      attr.normalized = info.normalized;
    }
  }
  pip.glPrimType = glTypes::asGLPrimitiveType(setup.PrimType);
  return ResourceState::Valid;
}

void glFactory::destroyPipeline(pipeline& pip) {
  pointers.renderer->invalidateMeshState();
  const ResourceSlot header = pip;
  pip = pipeline();
  static_cast<ResourceSlot&>(pip) = header;
}

}  // namespace _priv
}  // namespace Kestrel
