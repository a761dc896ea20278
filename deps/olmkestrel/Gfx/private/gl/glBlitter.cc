/*
 * Copies a rectangle of one image to another, scaling and mirroring as the two regions require.
 * Blit first tries glBlitFramebuffer when both sides already have framebuffers and their sample
 * counts permit it, and otherwise draws a textured triangle. A source without a texture is first
 * copied into a cached transient one so that it can be sampled. GL state touched on the way is
 * saved by a scope guard, and setup must run with a current context before the first Blit.
 */
#include "Gfx/private/gl/glBlitter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Core/Assertion.h"
#include "Gfx/private/gl/glFactory.h"
#include "Gfx/private/qt/qtDisplayMgr.h"
#include "Media/TextureLoader/GLErrorName.h"

namespace Kestrel {
namespace _priv {

namespace {
// One vec4 carries both values: xy is the clip-space position and zw the texture coordinate.
const char* const kVertexShader =
    "#version 330 core\nin vec4 pos;\nout vec2 uv;\nvoid main() {\n    gl_Position = vec4(pos.x, pos.y, 0.0, 1.0);\n"
    "    uv = pos.zw;\n}\n";
const char* const kFragmentShader2D =
    "#version 330 core\nprecision mediump float;\nuniform sampler2D sampler;\nin vec2 uv;\nout vec4 fragColor;\n"
    "void main() {\n    fragColor = texture(sampler, uv);\n}\n";
// sampler2DRect takes pixel coordinates, which is why Blit skips the division by the image size
// for this target.
const char* const kFragmentShaderRect =
    "#version 330 core\nprecision mediump float;\nuniform sampler2DRect sampler;\nin vec2 uv;\nout vec4 fragColor;\n"
    "void main() {\n    fragColor = texture(sampler, uv);\n}\n";

// Saves what a blit touches and restores it on scope exit.
class glBlitStateGuard {
 public:
  glBlitStateGuard() { save(); }
  ~glBlitStateGuard() { restore(); }

 private:
  // Records the state and then sets what a blit needs. The caller's scissor, stencil, culling,
  // blending or colour mask could otherwise drop or alter copied pixels.
  void save() {
    if (saved) return;
    saved = true;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_COLOR_WRITEMASK, colorMask);
    scissor = glIsEnabled(GL_SCISSOR_TEST);
    stencil = glIsEnabled(GL_STENCIL_TEST);
    cull = glIsEnabled(GL_CULL_FACE);
    blend = glIsEnabled(GL_BLEND);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attrib0);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    // The active unit was read just before; the sampler and texture queries below refer to unit 0,
    // the one the blit uses.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  // Capabilities are only ever switched back on, because save has switched all four off.
  void restore() {
    if (!saved) return;
    // Comes first because the enable flag of attribute 0 belongs to the vertex array, and it has
    // to be reset on the caller's one.
    glBindVertexArray(static_cast<GLuint>(vao));
    glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    if (cull) glEnable(GL_CULL_FACE);
    if (stencil) glEnable(GL_STENCIL_TEST);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (blend) glEnable(GL_BLEND);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glUseProgram(static_cast<GLuint>(program));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    if (!attrib0) glDisableVertexAttribArray(0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture0));
    glBindSampler(0, static_cast<GLuint>(sampler0));
    // Comes last because glBindTexture above must still act on unit 0.
    glActiveTexture(static_cast<GLenum>(activeTexture));
  }

  bool saved = false;
  GLint vao = 0, framebuffer = 0, arrayBuffer = 0, program = 0, viewport[4] = {0, 0, 0, 0};
  GLint colorMask[4] = {1, 1, 1, 1};
  GLboolean scissor = GL_FALSE, stencil = GL_FALSE, cull = GL_FALSE, blend = GL_FALSE;
  GLint attrib0 = 0, activeTexture = GL_TEXTURE0, sampler0 = 0, texture0 = 0;
};

GLuint compile(GLenum type, const char* source) {
  const GLuint shd = glCreateShader(type);
  glShaderSource(shd, 1, &source, nullptr);
  glCompileShader(shd);
  GLint status = GL_FALSE;
  glGetShaderiv(shd, GL_COMPILE_STATUS, &status);
  return shd;
}
}  // namespace

std::string OpenGLBlitter::BlitArgs::Attachment::ToString() const {
  return "{color:" + std::to_string(color) + ",fbo:" + std::to_string(fbo) +
         ",texType:" + std::to_string(colorTextureType) + ",region:{" + std::to_string(x0) + "," +
         std::to_string(y0) + "," + std::to_string(x1) + "," + std::to_string(y1) +
         "},level:" + std::to_string(level) + ",sampleCount:" + std::to_string(sampleCount) + "}";
}

std::string OpenGLBlitter::BlitArgs::ToString() const {
  return "{source:" + source.ToString() + ",destination:" + destination.ToString() +
         ",filter:" + std::to_string(filter) + "}";
}

// Builds the objects that all blits share. The guard is needed here too, since setting the uniform
// changes the current program and the vertex array is bound once to create it.
void OpenGLBlitter::setup(const gfxPointers& ptrs) {
  glBlitStateGuard guard;
  pointers = ptrs;
  glGenSamplers(1, &sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glBindVertexArray(0);
  // entry is the index in programs that programFor uses for the matching texture target.
  const struct {
    const char* fs;
    int entry;
  } variants[] = {{kFragmentShader2D, 0}, {kFragmentShaderRect, 2}};
  for (const auto& v : variants) {
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, v.fs);
    const GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    // Takes effect only at link time, so it must precede glLinkProgram. Blit relies on location 0.
    glBindAttribLocation(prog, 0, "pos");
    glLinkProgram(prog);
    GLint linked = GL_FALSE;
    glGetProgramiv(prog, GL_LINK_STATUS, &linked);
    // glUniform1i writes to the current program, so the program must be in use before its sampler
    // is pointed at unit 0.
    glUseProgram(prog);
    glUniform1i(glGetUniformLocation(prog, "sampler"), 0);
    programs[v.entry] = prog;
    // A shader attached to a program is only marked here and goes away together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
  }
  glGenFramebuffers(3, fbos);
}

// Deletes the GL objects and resets names and cache entries, so no stale name survives into
// another setup.
void OpenGLBlitter::discard() {
  glBlitStateGuard guard;
  if (sampler) glDeleteSamplers(1, &sampler);
  glDeleteFramebuffers(3, fbos);
  for (GLuint& p : programs)
    if (p) glDeleteProgram(p);
  for (bufferEntry& b : buffers) {
    if (b.buffer) glDeleteBuffers(1, &b.buffer);
    b = bufferEntry();
  }
  for (textureEntry& t : textures) {
    if (t.texture) glDeleteTextures(1, &t.texture);
    t = textureEntry();
  }
  if (vao) glDeleteVertexArrays(1, &vao);
  sampler = vao = 0;
  for (int i = 0; i < 3; ++i) {
    fbos[i] = programs[i] = 0;
    fboInUse[i] = false;
  }
  pointers = gfxPointers();
}

// Returns 0 for a target without a program; Blit then logs a warning and draws nothing.
GLuint OpenGLBlitter::programFor(GLenum target) const {
  switch (target) {
    case GL_TEXTURE_2D: return programs[0];
    case GL_TEXTURE_EXTERNAL_OES: return programs[1];
    case GL_TEXTURE_RECTANGLE: return programs[2];
    default: return 0;
  }
}

// Hands out one of three scratch framebuffers; Blit releases them by clearing the flags. Three
// cover the worst case: the source, the transient copy and the destination each need one.
GLuint OpenGLBlitter::getFBO() {
  for (int i = 0; i < 3; ++i) {
    if (!fboInUse[i]) {
      fboInUse[i] = true;
      return fbos[i];
    }
  }
  const bool found = false;
  o_assert(found);
  return 0;
}

// Binds by the value of attachment.fbo: 0 is the display's default framebuffer, -1 means only a
// texture is given, and other values are framebuffer names. For -1 the texture is attached to a
// scratch framebuffer, whose name is written back so that a later bind reuses it.
void OpenGLBlitter::bindToFrameBuffer(BlitArgs::Attachment& attachment, GLenum target) {
  if (attachment.fbo == 0) {
    pointers.displayMgr->glBindDefaultFramebuffer(target);
    return;
  }
  if (attachment.fbo != -1) {
    glBindFramebuffer(target, static_cast<GLuint>(attachment.fbo));
    return;
  }
  if (attachment.sampleCount > 1) {
    Log::Error("msaa texture only supports gles3 with EXT_multisampled_render_to_texture extension\n");
    std::abort();
  }
  o_assert(attachment.colorTextureType == GL_TEXTURE_2D);
  const GLuint fbo = getFBO();
  glBindFramebuffer(target, fbo);
  glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, attachment.color, 0);
  const GLenum status = glCheckFramebufferStatus(target);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    Log::Warn("glBlitter: framebuffer completeness check failed with '%s'\n", glFactory::framebufferStatusName(status));
  attachment.fbo = static_cast<GLint>(fbo);
}

// Success is judged by the GL error queue, which is drained completely. An error still pending
// from an earlier call therefore also counts as failure.
bool OpenGLBlitter::fastBlit(BlitArgs& args) {
  bindToFrameBuffer(args.source, GL_READ_FRAMEBUFFER);
  bindToFrameBuffer(args.destination, GL_DRAW_FRAMEBUFFER);
  const BlitArgs::Attachment& s = args.source;
  const BlitArgs::Attachment& d = args.destination;
  glBlitFramebuffer(s.x0, s.y0, s.x1, s.y1, d.x0, d.y0, d.x1, d.y1, GL_COLOR_BUFFER_BIT, args.filter);
  int index = 0;
  for (GLenum err = glGetError(); err != GL_NO_ERROR; err = glGetError())
    Log::Warn("%s met error(index=%d): %s\n", "fastBlit", index++, GLErrorName(err));
  return index == 0;
}

// Returns a vertex buffer with exactly these bytes, so repeated blits of the same geometry upload
// nothing. On a miss it fills an empty entry or replaces the least recently used one: with stamps
// 7, 4 and 9 the entry stamped 4 goes. A hit doesn't bind the buffer, so the caller does.
GLuint OpenGLBlitter::getBuffer(const void* bytes, int32_t length) {
  ++useCounter;
  for (bufferEntry& b : buffers) {
    if (b.buffer && b.length == length && std::memcmp(b.mem.buf.data(), bytes, static_cast<size_t>(length)) == 0) {
      b.stamp = useCounter;
      return b.buffer;
    }
  }
  bufferEntry* pick = nullptr;
  for (bufferEntry& b : buffers) {
    if (!b.buffer) {
      pick = &b;
      break;
    }
  }
  if (!pick) {
    pick = &buffers[0];
    for (bufferEntry& b : buffers)
      if (b.stamp < pick->stamp) pick = &b;
  }
  bufferEntry& cache = *pick;
  if (cache.buffer) glDeleteBuffers(1, &cache.buffer);
  glGenBuffers(1, &cache.buffer);
  glBindBuffer(GL_ARRAY_BUFFER, cache.buffer);
  glBufferData(GL_ARRAY_BUFFER, length, bytes, GL_STATIC_DRAW);
  const size_t bufLen = static_cast<size_t>(length);
  // The entry keeps its own copy of the bytes for the comparison above, so the data must fit that
  // array.
  o_assert(bufLen <= cache.mem.buf.size());
  std::memcpy(cache.mem.buf.data(), bytes, bufLen);
  cache.length = length;
  cache.stamp = useCounter;
  return cache.buffer;
}

// Returns a texture of exactly this size from a cache of two, replacing the one used longer ago. A
// new texture has undefined contents, which is fine because Blit overwrites the whole image.
GLuint OpenGLBlitter::getTransientTexture(int32_t width, int32_t height) {
  ++useCounter;
  for (textureEntry& t : textures) {
    if (t.texture && t.width == width && t.height == height) {
      t.stamp = useCounter;
      return t.texture;
    }
  }
  textureEntry* pick = !textures[0].texture ? &textures[0] : !textures[1].texture ? &textures[1] : nullptr;
  if (!pick) pick = textures[0].stamp <= textures[1].stamp ? &textures[0] : &textures[1];
  if (pick->texture) glDeleteTextures(1, &pick->texture);
  glGenTextures(1, &pick->texture);
  glBindTexture(GL_TEXTURE_2D, pick->texture);
  // The default minification filter expects mipmaps, and only level 0 is allocated.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  pick->width = width;
  pick->height = height;
  pick->stamp = useCounter;
  return pick->texture;
}

// Takes its arguments by value because the steps below rewrite them, for example when the
// transient copy becomes the source.
void OpenGLBlitter::Blit(BlitArgs args) {
  for (bool& f : fboInUse) f = false;
  glBlitStateGuard guard;
  glBindVertexArray(vao);
  BlitArgs::Attachment& src = args.source;
  BlitArgs::Attachment& dst = args.destination;
  // An empty rectangle on either side copies nothing.
  if (src.x0 == src.x1 || src.y0 == src.y1 || dst.x0 == dst.x1 || dst.y0 == dst.y1) return;

  // GL requires equal rectangles when it blits from a multisampled framebuffer, so a 4-sample
  // source with a shifted or scaled region takes the drawing path instead.
  const bool sameRegion = src.x0 == dst.x0 && src.y0 == dst.y0 && src.x1 == dst.x1 && src.y1 == dst.y1;
  if (fastPathEnabled && src.fbo != -1 && dst.fbo != -1 && (sameRegion || src.sampleCount <= 1) &&
      src.sampleCount == dst.sampleCount) {
    if (fastBlit(args)) return;
    Log::Warn("fast blit failed, fallback to normal blit, blit args: %s\n", args.ToString().c_str());
    for (bool& f : fboInUse) f = false;
  }
  // No texture name means the pixels exist only in a framebuffer and can't be sampled. Copying the
  // full image at the same size also resolves a multisampled source, hence the sample count of 1
  // afterwards.
  if (src.color == 0) {
    BlitArgs transient;
    transient.source = src;
    transient.destination.color = getTransientTexture(src.width, src.height);
    transient.destination.fbo = -1;
    transient.destination.colorTextureType = GL_TEXTURE_2D;
    transient.destination.x0 = 0;
    transient.destination.y0 = 0;
    transient.destination.x1 = src.width;
    transient.destination.y1 = src.height;
    transient.destination.width = src.width;
    transient.destination.height = src.height;
    transient.filter = args.filter;
    // The whole image is copied, so the request's region stays valid on it.
    transient.source.x0 = 0;
    transient.source.y0 = 0;
    transient.source.x1 = src.width;
    transient.source.y1 = src.height;
    if (!fastBlit(transient)) {
      Log::Warn("error, transient blit failed, blit args: %s\n", transient.ToString().c_str());
      return;
    }
    src.color = transient.destination.color;
    src.fbo = transient.destination.fbo;
    src.colorTextureType = GL_TEXTURE_2D;
    src.level = 0;
    src.sampleCount = 1;
  }
  const GLuint prog = programFor(src.colorTextureType);
  if (!prog) {
    Log::Warn("Blit program for texture type: %d not created. Blit fail.\n", static_cast<int>(src.colorTextureType));
    return;
  }
  // Texture coordinates: the region divided by the image's size (rectangle
  // textures keep pixel coordinates).
  double s0 = src.x0, t0 = src.y0, s1 = src.x1, t1 = src.y1;
  if (src.colorTextureType != GL_TEXTURE_RECTANGLE) {
    if (src.width <= 0 || src.height <= 0) return;
    // For a 640 pixel wide image, x0 = 160 and x1 = 480 become 0.25 and 0.75.
    s0 /= src.width;
    s1 /= src.width;
    t0 /= src.height;
    t1 /= src.height;
  }
  int32_t dy0 = dst.y0, dy1 = dst.y1;
  // A viewport can't have a negative height, so a vertical flip moves into the texture
  // coordinates: y from 480 to 0 becomes 0 to 480 with t0 and t1 exchanged.
  if (dy1 < dy0) {
    std::swap(dy0, dy1);
    std::swap(t0, t1);
  }
  // The horizontal flip works likewise, by choosing which end of the source lies on the left.
  const double uL = dst.x1 >= dst.x0 ? s0 : s1;
  const double uR = dst.x1 >= dst.x0 ? s1 : s0;
  // A single triangle that reaches past the viewport, which clips it to the rectangle. Coordinates
  // are extrapolated to fit: with uL = 0.25 and uR = 0.75 the vertex at x = 3 gets 1.25, so
  // halfway, at x = 1, the value is 0.75.
  const float vertices[12] = {-1.0f, -1.0f, float(uL),          float(t0),           -1.0f, 3.0f,
                              float(uL), float(2 * t1 - t0), 3.0f,  -1.0f, float(2 * uR - uL), float(t0)};
  // A bound sampler object overrides the texture's own filter settings, so the source texture
  // isn't modified.
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(args.filter));
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(args.filter));
  glBindSampler(0, sampler);
  glBindTexture(src.colorTextureType, src.color);
  bindToFrameBuffer(dst, GL_FRAMEBUFFER);
  // Must precede glVertexAttribPointer, which captures the buffer bound at that moment.
  glBindBuffer(GL_ARRAY_BUFFER, getBuffer(vertices, sizeof(vertices)));
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
  // The smaller x and the absolute width suit a mirrored region too; dy0 and dy1 are already in
  // order.
  glViewport(std::min(dst.x0, dst.x1), dy0, std::abs(dst.x1 - dst.x0), dy1 - dy0);
  glUseProgram(prog);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace _priv
}  // namespace Kestrel
