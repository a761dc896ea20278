// A GLES 3.0 context (Mesa, EGL, surfaceless) for programs in GLSL ES 3.00,
// which the engine's desktop context does not compile.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
// The extension header needs the core one first.
#include <GLES2/gl2ext.h>

#include <string>

namespace gles_test {

// A GLES 3.0 context current on no surface, or the reason there is none.
class GlesContext {
 public:
  GlesContext();
  ~GlesContext();
  GlesContext(const GlesContext&) = delete;
  GlesContext& operator=(const GlesContext&) = delete;

  const std::string& error() const { return error_; }
  EGLDisplay display() const { return display_; }
  EGLContext context() const { return context_; }
  static bool HasExtension(const char* name);

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  std::string error_;
};

// The compiled shader, or 0; the driver's log is appended to `log`.
GLuint Compile(GLenum stage, const char* source, std::string* log);

}  // namespace gles_test
