// Copies a rectangle of colour pixels between framebuffers and textures,
// scaling and mirroring: a framebuffer blit first, else one drawn triangle.
// Every piece of GL state it touches is restored.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Gfx/private/gfxResources.h"

namespace Kestrel {
namespace _priv {

class OpenGLBlitter {
 public:
  struct BlitArgs {
    struct Attachment {
      GLuint color = 0;
      GLint fbo = -1;  // 0 the display's framebuffer, -1 none yet
      GLenum colorTextureType = GL_TEXTURE_2D;
      int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      uint8_t level = 0;
      int32_t sampleCount = 1;
      int32_t width = 0, height = 0;
      std::string ToString() const;
    };
    Attachment source;
    Attachment destination;
    GLenum filter = GL_LINEAR;
    std::string ToString() const;
  };

  void setup(const gfxPointers& ptrs);
  void discard();
  void Blit(BlitArgs args);
  // Forces the drawn path (tests compare both paths).
  void SetFastPathEnabled(bool enabled) { fastPathEnabled = enabled; }

 private:
  bool fastBlit(BlitArgs& args);
  void bindToFrameBuffer(BlitArgs::Attachment& attachment, GLenum target);
  GLuint getFBO();
  GLuint getBuffer(const void* bytes, int32_t length);
  GLuint getTransientTexture(int32_t width, int32_t height);
  GLuint programFor(GLenum target) const;

  struct bufferEntry {
    GLuint buffer = 0;
    struct {
      std::array<uint8_t, 4096> buf;
    } mem;
    int32_t length = 0;
    uint64_t stamp = 0;
  };
  struct textureEntry {
    GLuint texture = 0;
    int32_t width = 0, height = 0;
    uint64_t stamp = 0;
  };

  gfxPointers pointers;
  GLuint sampler = 0;
  GLuint fbos[3] = {0, 0, 0};
  bool fboInUse[3] = {false, false, false};
  GLuint programs[3] = {0, 0, 0};
  GLuint vao = 0;
  bufferEntry buffers[4];
  textureEntry textures[2];
  uint64_t useCounter = 0;
  bool fastPathEnabled = true;
};

}  // namespace _priv
}  // namespace Kestrel
