/*
 * Defines the GL function pointers and fills them by name, then checks the context version through
 * the pointers just loaded.
 */
#include <dlfcn.h>

#include <cstdio>

#include "Gfx/private/gl/gl.h"
#include "Gfx/private/gl/glLoader.h"
#include "Gfx/private/gl/glProcAddress.h"

namespace Kestrel {
namespace _priv {

// The same list is expanded twice: here into null pointers, in LoadGLFunctions() into assignments.
#define KESTREL_GL_FUNC(type, name) type name = nullptr;
#include "Gfx/private/gl/glFunctions.inc"
#undef KESTREL_GL_FUNC

int LoadGLFunctions() {
  // RTLD_NOLOAD yields a handle only if the library is already in the process.
  void* library = dlopen("libOpenGL.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (!library) library = dlopen("libOpenGL.so.0", RTLD_LAZY);
  auto resolve = [library](const char* name) -> void* {
    void* p = glContextProcAddress(name);
    if (!p && library) p = dlsym(library, name);
    return p;
  };
#define KESTREL_GL_FUNC(type, name) name = reinterpret_cast<type>(resolve(#name));
#include "Gfx/private/gl/glFunctions.inc"
#undef KESTREL_GL_FUNC
  if (library) dlclose(library);  // stays loaded: the program links it

  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // Version 3.3 gives 33 and passes, 3.2 gives 32 and fails.
  if (major * 10 + minor > 32) return 1;
  std::fprintf(stderr, "Error: OpenGL version 3.3 not supported.\n");
  std::fprintf(stderr, "       Your version is %d.%d.\n", major, minor);
  std::fprintf(stderr, "       Try updating your graphics driver.\n");
  return 0;
}

}  // namespace _priv
}  // namespace Kestrel
