// Engine enumerations as OpenGL 3.3 core enumerants. A code outside a
// table logs its function's message and stops the program.
#pragma once

#include "Gfx/GfxTypes.h"
#include "Gfx/private/gl/gl.h"

namespace Kestrel {
namespace _priv {

class glTypes {
 public:
  static GLenum asGLTexImageInternalFormat(PixelFormat::Code c);
  static GLenum asGLTexImageFormat(PixelFormat::Code c);
  static GLenum asGLTexImageType(PixelFormat::Code c);
  static GLenum asGLRenderbufferFormat(PixelFormat::Code c);
  static GLenum asGLIndexType(IndexType::Code c);
  static GLenum asGLPrimitiveType(PrimitiveType::Code c);
  static GLenum asGLPrimitiveMode(PrimitiveType::Code c);
  static GLenum asGLShaderType(ShaderStage::Code c);
  static GLenum asGLTexFilterMode(TextureFilterMode::Code c);
  static GLenum asGLTexWrapMode(TextureWrapMode::Code c);
  static GLenum asGLTextureTarget(TextureType::Code c);
  static GLenum asGLBufferUsage(Usage::Code c);
  static GLenum asGLCubeFaceTarget(int faceIndex);

  struct VertexFormatInfo {
    GLint size;
    GLenum type;
    GLboolean normalized;
  };
  static VertexFormatInfo asGLVertexFormat(VertexFormat::Code c);
};

}  // namespace _priv
}  // namespace Kestrel
