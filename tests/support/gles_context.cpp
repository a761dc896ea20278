/*
 * Makes a GLES 3.0 context current on the calling thread without a surface, and compiles shaders
 * in it. A failed step in the constructor leaves its reason in error_, so an empty error() means
 * that HasExtension() and Compile() have a context to work in.
 */
#include "support/gles_context.h"

#include <cstring>

namespace gles_test {

GlesContext::GlesContext() {
  display_ = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) {
    error_ = "no surfaceless EGL display";
    // Reset so that the destructor does not terminate a display that was never initialised.
    display_ = EGL_NO_DISPLAY;
    return;
  }
  const char* ext = eglQueryString(display_, EGL_EXTENSIONS);
  if (!ext || !std::strstr(ext, "EGL_KHR_gl_texture_2D_image") || !std::strstr(ext, "EGL_KHR_no_config_context")) {
    error_ = "EGL lacks texture images or configless contexts";
    return;
  }
  // eglCreateContext() makes a context for the API bound to this thread, so the binding comes
  // first.
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
  if (context_ == EGL_NO_CONTEXT || !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
    error_ = "no current GLES 3.0 context";
}

GlesContext::~GlesContext() {
  if (display_ == EGL_NO_DISPLAY) return;
  // A context that is still current would only be marked for destruction, so it is released first.
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
  eglTerminate(display_);
}

bool GlesContext::HasExtension(const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i)
    if (std::strcmp(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i))), name) == 0) return true;
  return false;
}

GLuint Compile(GLenum stage, const char* source, std::string* log) {
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  char text[2048] = {};
  // Read on success too, so warnings reach the log; text beyond the buffer is cut off.
  glGetShaderInfoLog(shader, sizeof(text) - 1, nullptr, text);
  *log += text;
  if (ok == GL_TRUE) return shader;
  glDeleteShader(shader);
  return 0;
}

}  // namespace gles_test
