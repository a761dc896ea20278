/*
 * Fills one process-wide table of GL limits and features, then answers queries and gates optional
 * GL calls from it. setup needs a current context, because it asks GL for the limits, and has to
 * finish before the readers run: they take no lock, and an unfilled table holds 0 and false. The
 * log printers take their values from GL afresh, while debug messages travel from GL through
 * debugCallback to the log.
 */
#include "Gfx/private/gl/glCaps.h"

#include <mutex>

#include "Core/Assertion.h"
#include "Core/String/StringBuilder.h"
#include "Gfx/private/gl/gl.h"

namespace Kestrel {
namespace _priv {

namespace {
struct capsTable {
  bool valid = false;
  int flavour = 0;
  int maxTextureSize = 0, maxCubeMapTextureSize = 0, maxViewportWidth = 0, maxViewportHeight = 0;
  int maxVertexAttribs = 0, maxVertexUniformComponents = 0, maxCombinedTextureImageUnits = 0;
  int maxVertexTextureImageUnits = 0, maxFragmentUniformComponents = 0;
  bool features[glCaps::NumFeatures] = {};
  bool debugOutputEnabled = false;
};
capsTable state;
std::once_flag setupOnce;

// Has to keep the APIENTRY calling convention and GL's parameter list, since the driver calls it.
// The source, length and user pointer go unused; message can be printed with %s because GL ends it
// with a zero. A type or severity without a case is logged as unknown.
void APIENTRY debugCallback(GLenum, GLenum type, GLuint id, GLenum severity, GLsizei, const GLchar* message,
                            const void*) {
  const char* typeName = "<unknown>";
  switch (type) {
    case GL_DEBUG_TYPE_ERROR: typeName = "ERROR"; break;
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: typeName = "DEPRECATED_BEHAVIOR"; break;
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: typeName = "UNDEFINED_BEHAVIOR"; break;
    case GL_DEBUG_TYPE_PORTABILITY: typeName = "PORTABILITY"; break;
    case GL_DEBUG_TYPE_PERFORMANCE: typeName = "PERFORMANCE"; break;
    case GL_DEBUG_TYPE_OTHER: typeName = "OTHER"; break;
    default: break;
  }
  const char* severityName = "<unknown>";
  switch (severity) {
    case GL_DEBUG_SEVERITY_HIGH: severityName = "HIGH"; break;
    case GL_DEBUG_SEVERITY_MEDIUM: severityName = "MEDIUM"; break;
    case GL_DEBUG_SEVERITY_LOW: severityName = "LOW"; break;
    default: break;
  }
  Log::Warn("##### OpenGL Debug Message:\ntype: %s, id: %d, severity: %s\nmsg: %s\n", typeName, static_cast<int>(id),
            severityName, message);
}
}  // namespace

// call_once makes the first call win: a later call, even with another flavour, returns without
// changing the table or logging. Threads that arrive during the first call wait until it is done.
void glCaps::setup(int flavour) {
  std::call_once(setupOnce, [flavour] {
    state = capsTable();
    state.valid = true;
    state.flavour = flavour;
    // Desktop GL 3.3 core: fixed answers, the extension list is not read.
    bool* f = state.features;
    // Features not assigned here stay false from the reset above, PVRTC and ETC2 compression among
    // them, so hasTextureFormat turns those formats down.
    f[TextureCompressionDXT] = true;
    f[TextureFloat] = true;
    f[InstancedArrays] = true;
    f[Feature8] = f[MSAARenderTargets] = f[Feature10] = f[MultipleRenderTarget] = true;
    f[Texture3D] = f[TextureArray] = true;
    f[TextureFormatBGRA8] = true;
    Log::Info("has gl_multisampled_render_to_texture feature ? %s\n", f[MSAARenderToTexture] ? "yes" : "no");
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &state.maxTextureSize);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &state.maxCubeMapTextureSize);
    GLint dims[2] = {0, 0};
    // This query writes two integers, width then height, so it needs an array of two.
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    state.maxViewportWidth = dims[0];
    state.maxViewportHeight = dims[1];
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &state.maxVertexAttribs);
    glGetIntegerv(GL_MAX_VERTEX_UNIFORM_COMPONENTS, &state.maxVertexUniformComponents);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &state.maxCombinedTextureImageUnits);
    glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &state.maxVertexTextureImageUnits);
    glGetIntegerv(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, &state.maxFragmentUniformComponents);
    // Comes after the feature flags are set, because printInfo reads them to decide which limits
    // to print.
    printInfo(flavour);
  });
}

bool glCaps::isValid() { return state.valid; }
bool glCaps::HasFeature(Feature f) { return state.features[f]; }
int glCaps::maxTextureSize() { return state.maxTextureSize; }

// Answers by format family: an uncompressed format counts as supported, with BGRA8 alone depending
// on a flag, and a compressed one needs the flag of its family. A compressed format outside the
// three families gets false.
bool glCaps::hasTextureFormat(PixelFormat::Code fmt) {
  if (!PixelFormat::IsCompressedFormat(fmt)) {
    return fmt == PixelFormat::BGRA8 ? state.features[TextureFormatBGRA8] : true;
  }
  if (PixelFormat::IsDXT(fmt)) return state.features[TextureCompressionDXT];
  if (PixelFormat::IsPVRTC(fmt)) return state.features[TextureCompressionPVRTC];
  if (PixelFormat::IsETC2(fmt)) return state.features[TextureCompressionETC2];
  return false;
}

std::string glCaps::rendererName() {
  const GLubyte* s = glGetString(GL_RENDERER);
  return s ? reinterpret_cast<const char*>(s) : "";
}

// Without instancing support this and the two draw wrappers below do nothing, so such a draw
// leaves no pixels and reports no error.
void glCaps::vertexAttribDivisor(unsigned int index, unsigned int divisor) {
  if (state.features[InstancedArrays]) glVertexAttribDivisor(index, divisor);
}

void glCaps::drawArraysInstanced(unsigned int mode, int first, int count, int instances) {
  if (state.features[InstancedArrays]) glDrawArraysInstanced(mode, first, count, instances);
}

void glCaps::drawElementsInstanced(unsigned int mode, int count, unsigned int type, const void* indices, int instances) {
  if (state.features[InstancedArrays]) glDrawElementsInstanced(mode, count, type, indices, instances);
}

void glCaps::printString(unsigned int glEnum, const char* name, bool replaceSpaceWithNewLine) {
  o_assert(name);
  const GLubyte* s = glGetString(glEnum);
  if (!s) {
    Log::Warn("::glGetString() returned nullptr!\n");
    return;
  }
  // The text is copied since GL owns the string and the substitution edits in place. With the flag
  // set, a space-separated list comes out one entry per line.
  StringBuilder text(reinterpret_cast<const char*>(s));
  if (replaceSpaceWithNewLine) text.SubstituteAll(" ", "\n");
  Log::Info("%s: %s\n", name, text.AsCStr());
}

// dim picks how many values are printed, not how many GL writes: the query must yield at most the
// four integers v can hold. A dim of 0 passes the assertion and prints nothing.
void glCaps::printInt(unsigned int glEnum, const char* name, int dim) {
  o_assert(name);
  o_assert((dim >= 0) && (dim < 4));
  GLint v[4] = {0, 0, 0, 0};
  glGetIntegerv(glEnum, v);
  if (dim == 1) Log::Info("%s: %d\n", name, v[0]);
  if (dim == 2) Log::Info("%s: %d %d\n", name, v[0], v[1]);
  if (dim == 3) Log::Info("%s: %d %d %d\n", name, v[0], v[1], v[2]);
}

void glCaps::printInfo(int) {
  printString(GL_VERSION, "GL_VERSION", false);
  printString(GL_VENDOR, "GL_VENDOR", false);
  printString(GL_RENDERER, "GL_RENDERER", false);
  printString(GL_SHADING_LANGUAGE_VERSION, "GL_SHADING_LANGUAGE_VERSION", false);
  printInt(GL_MAX_TEXTURE_SIZE, "GL_MAX_TEXTURE_SIZE", 1);
  printInt(GL_MAX_CUBE_MAP_TEXTURE_SIZE, "GL_MAX_CUBE_MAP_TEXTURE_SIZE", 1);
  printInt(GL_MAX_VIEWPORT_DIMS, "GL_MAX_VIEWPORT_DIMS", 2);
  printInt(GL_MAX_VERTEX_ATTRIBS, "GL_MAX_VERTEX_ATTRIBS", 1);
  printInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, "GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS", 1);
  printInt(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, "GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS", 1);
  printInt(GL_MAX_VERTEX_UNIFORM_COMPONENTS, "GL_MAX_VERTEX_UNIFORM_COMPONENTS", 1);
  printInt(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, "GL_MAX_FRAGMENT_UNIFORM_COMPONENTS", 1);
  if (state.features[MultipleRenderTarget]) printInt(GL_MAX_COLOR_ATTACHMENTS, "GL_MAX_COLOR_ATTACHMENTS", 1);
  if (state.features[Texture3D]) printInt(GL_MAX_3D_TEXTURE_SIZE, "GL_MAX_3D_TEXTURE_SIZE", 1);
}

void glCaps::enableDebugOutput(int severity) {
  if (!state.features[DebugOutput]) return;
  GLenum glSeverity = GL_DONT_CARE;
  if (severity == 0) glSeverity = GL_DEBUG_SEVERITY_HIGH;
  if (severity == 1) glSeverity = GL_DEBUG_SEVERITY_MEDIUM;
  if (severity == 2) glSeverity = GL_DEBUG_SEVERITY_LOW;
  glDebugMessageControlARB(GL_DONT_CARE, GL_DONT_CARE, glSeverity, 0, nullptr, GL_TRUE);
  // The flag keeps a repeat call from registering the callback again. Synchronous output makes GL
  // call back on the calling thread, inside the GL call that raised the message.
  if (!state.debugOutputEnabled) {
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallbackARB(debugCallback, nullptr);
    state.debugOutputEnabled = true;
  }
}

void glCaps::disableDebugOutput() {
  if (!state.features[DebugOutput]) return;
  glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  state.debugOutputEnabled = false;
}

bool glCaps::isDebugOutputEnabled() { return state.debugOutputEnabled; }

}  // namespace _priv
}  // namespace Kestrel
