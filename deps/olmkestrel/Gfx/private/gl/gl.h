// The engine's view of OpenGL: the core-profile types, the 1.1 functions
// linked from the system library, and one process-wide pointer per later
// entry point (in Kestrel::_priv, so they never interpose the library's
// symbols), filled by LoadGLFunctions.
#pragma once

#include <GL/glcorearb.h>

#ifndef GL_TEXTURE_EXTERNAL_OES
// Extension tokens may be absent from the core-profile header, so they are supplied here when it
// lacks them.
#define GL_TEXTURE_EXTERNAL_OES 0x8D65
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
// The guard tests only the first name and covers the whole group, so a header that defines that
// one is expected to define the others too.
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
#ifndef GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG
// As above, the first name stands for all four formats.
#define GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG 0x8C00
#define GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG 0x8C01
#define GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG 0x8C02
#define GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG 0x8C03
#endif

extern "C" {
// Prototypes for functions linked directly. They need C linkage, and must match the system
// library's signatures exactly, because the linker doesn't check parameter types.
GLAPI void APIENTRY glBindTexture(GLenum target, GLuint texture);
GLAPI void APIENTRY glClear(GLbitfield mask);
GLAPI void APIENTRY glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
GLAPI void APIENTRY glClearDepth(GLdouble depth);
GLAPI void APIENTRY glClearStencil(GLint s);
GLAPI void APIENTRY glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
GLAPI void APIENTRY glCullFace(GLenum mode);
GLAPI void APIENTRY glDeleteTextures(GLsizei n, const GLuint* textures);
GLAPI void APIENTRY glDepthFunc(GLenum func);
GLAPI void APIENTRY glDepthMask(GLboolean flag);
GLAPI void APIENTRY glDisable(GLenum cap);
GLAPI void APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count);
// With an element array buffer bound, indices is a byte offset into it, not an address: starting
// at the 6th 16-bit index means passing 10.
GLAPI void APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
GLAPI void APIENTRY glEnable(GLenum cap);
GLAPI void APIENTRY glFinish(void);
GLAPI void APIENTRY glFlush(void);
GLAPI void APIENTRY glFrontFace(GLenum mode);
GLAPI void APIENTRY glGenTextures(GLsizei n, GLuint* textures);
// Returns one error and clears it, so callers loop until GL_NO_ERROR to empty the queue.
GLAPI GLenum APIENTRY glGetError(void);
GLAPI void APIENTRY glGetIntegerv(GLenum pname, GLint* data);
GLAPI const GLubyte* APIENTRY glGetString(GLenum name);
GLAPI GLboolean APIENTRY glIsEnabled(GLenum cap);
// Row alignment defaults to 4 bytes: a row of three RGB8 pixels takes 9 bytes but is read as 12
// unless the alignment is lowered.
GLAPI void APIENTRY glPixelStorei(GLenum pname, GLint param);
GLAPI void APIENTRY glReadBuffer(GLenum src);
GLAPI void APIENTRY glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                                 void* pixels);
GLAPI void APIENTRY glScissor(GLint x, GLint y, GLsizei width, GLsizei height);
GLAPI void APIENTRY glStencilFunc(GLenum func, GLint ref, GLuint mask);
GLAPI void APIENTRY glStencilMask(GLuint mask);
GLAPI void APIENTRY glStencilOp(GLenum fail, GLenum zfail, GLenum zpass);
GLAPI void APIENTRY glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                                 GLint border, GLenum format, GLenum type, const void* pixels);
GLAPI void APIENTRY glTexParameterf(GLenum target, GLenum pname, GLfloat param);
GLAPI void APIENTRY glTexParameteri(GLenum target, GLenum pname, GLint param);
GLAPI void APIENTRY glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                    GLsizei height, GLenum format, GLenum type, const void* pixels);
GLAPI void APIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
}

namespace Kestrel {
namespace _priv {

// Each entry of the list becomes an extern declaration of a function pointer. The macro is
// undefined afterwards so that another file can expand the same list differently. No pointer may
// be called before it has been loaded.
#define KESTREL_GL_FUNC(type, name) extern type name;
#include "Gfx/private/gl/glFunctions.inc"
#undef KESTREL_GL_FUNC

}  // namespace _priv
}  // namespace Kestrel
