// Creates and destroys the GL objects behind resource slots. Every size
// handed over is checked before anything is read from the caller's data.
#pragma once

#include "Gfx/private/gfxResources.h"

namespace Kestrel {
namespace _priv {

// Pairs an init method with a destroy method for textures, render passes, meshes, shaders and
// pipelines, each working on a resource object that the caller passes by reference. The init
// methods report their outcome as a ResourceState code, which the caller has to look at before
// using the resource. Shader compilation and raw buffer creation are public on their own and hand
// back bare GL names, not resource objects.
class glFactory {
 public:
  void setup(const gfxPointers& ptrs);
  void discard();
  bool isValid() const { return valid; }

  ResourceState::Code initTexture(texture& tex, const void* data, int32_t size);
  void destroyTexture(texture& tex);
  ResourceState::Code initRenderPass(renderPass& pass);
  void destroyRenderPass(renderPass& pass);
  ResourceState::Code initMesh(mesh& msh, const void* data, int32_t size);
  void destroyMesh(mesh& msh);
  ResourceState::Code initShader(shader& shd);
  void destroyShader(shader& shd);
  ResourceState::Code initPipeline(pipeline& pip);
  void destroyPipeline(pipeline& pip);

  GLuint compileShader(ShaderStage::Code stage, const char* source, int32_t length);
  GLuint createBuffer(GLenum target, const void* data, int32_t size, Usage::Code usage);
  static void checkFramebufferCompleteness(const char* who);
  static const char* framebufferStatusName(GLenum status);

 private:
  ResourceState::Code createFullscreenQuad(mesh& msh);
  ResourceState::Code createMesh(mesh& msh, const uint8_t* data, int32_t size);
  void createBuffers(meshBuffer& buf, GLenum target, const void* data, int32_t byteSize, Usage::Code usage);
  void attachColor(GLenum attachment, const texture& tex, uint16_t mipLevel, uint16_t slice);

  gfxPointers pointers;
  // Starts false, so isValid() tells a newly constructed factory from a working one.
  bool valid = false;
};

}  // namespace _priv
}  // namespace Kestrel
