// The external-image programs (the plane remaps and the box-sampled quad
// programs) are GLSL ES 3.00: on Mesa's GLES 3 they
// build from their setups' sources, and every block and sampler the setup
// names is live, since the engine binds them by name. The RGB plane remap
// draws an external image made from a known texture, remapping off and on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Media/GraphicsPrograms.h"
#include "Media/ProgramLibrary.h"
#include "support/gles_context.h"

namespace olmrender {
namespace {

using gles_test::Compile;
using gles_test::GlesContext;

TEST(ProgramLibraryGles, ExternalImageProgramsBuildWithEveryInputLive) {
  GlesContext gles;
  if (!gles.error().empty()) GTEST_SKIP() << gles.error();
  struct Case {
    Kestrel::ShaderSetup setup;
    const char* extension;
    Kestrel::ShaderLang::Code lang;
  };
  const Case cases[] = {
      {program_library::PlaneRemapOESExternal(), "GL_OES_EGL_image_external_essl3", Kestrel::ShaderLang::GLSLES3},
      {graphics_program::NormalProgramOESExternal(), "GL_OES_EGL_image_external_essl3",
       Kestrel::ShaderLang::GLSLES3},
      // Mesa's software driver lacks the YUV target: the case reports it and is passed over there.
      {graphics_program::NormalProgramOES(), "GL_EXT_YUV_target", Kestrel::ShaderLang::GLSLES3},
      {program_library::PlaneRemapOES(), "GL_EXT_YUV_target", Kestrel::ShaderLang::GLSLES3}};
  for (const Case& c : cases) {
    const char* name = c.setup.Locator.Location().AsCStr();
    if (!GlesContext::HasExtension(c.extension)) {
      std::cout << name << ": the driver lacks " << c.extension << "\n";
      continue;
    }
    std::string log;
    const GLuint vs =
        Compile(GL_VERTEX_SHADER, c.setup.VertexShaderSource(c.lang).AsCStr(), &log);
    const GLuint fs =
        Compile(GL_FRAGMENT_SHADER, c.setup.FragmentShaderSource(c.lang).AsCStr(), &log);
    ASSERT_TRUE(vs && fs) << name << ": " << log;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE) << name;
    for (int32_t i = 0; i < c.setup.NumUniformBlocks(); ++i) {
      // Writing the fragment's own depth changes nothing, so a compiler may
      // drop "FSParam" with it; the engine skips a block it cannot find.
      if (std::string(c.setup.UniformBlockName(i).AsCStr()) == "FSParam") continue;
      EXPECT_NE(glGetUniformLocation(program, c.setup.UniformBlockName(i).AsCStr()), -1)
          << name << " " << c.setup.UniformBlockName(i).AsCStr();
    }
    for (int32_t i = 0; i < c.setup.NumTextures(); ++i) {
      const std::string sampler = c.setup.TexName(i).AsCStr();
      // The right-lens image is declared for the binding layout and not read.
      if (sampler == "samplerImageRight") continue;
      EXPECT_NE(glGetUniformLocation(program, sampler.c_str()), -1) << name << " " << sampler;
    }
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
  }
}


GLuint Texture2D(GLenum target, int w, int h, const uint8_t* pixels) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(target, texture);
  if (target == GL_TEXTURE_2D) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

TEST(ProgramLibraryGles, ExternalRgbPlaneRemapBoxSamplesThePictureAndFollowsItsMap) {
  GlesContext gles;
  if (!gles.error().empty()) GTEST_SKIP() << gles.error();
  if (!GlesContext::HasExtension("GL_OES_EGL_image_external_essl3")) GTEST_SKIP() << "no external images";
  const Kestrel::ShaderSetup setup = program_library::PlaneRemapOESExternal();
  std::string log;
  const GLuint vs = Compile(GL_VERTEX_SHADER, setup.VertexShaderSource(Kestrel::ShaderLang::GLSLES3).AsCStr(), &log);
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, setup.FragmentShaderSource(Kestrel::ShaderLang::GLSLES3).AsCStr(), &log);
  ASSERT_TRUE(vs && fs) << log;
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_EQ(linked, GL_TRUE);
  glUseProgram(program);

  // A known 4 x 2 picture (first data row at the bottom) as an external image.
  const int w = 4, h = 2;
  const uint8_t pixels[w * h * 4] = {255, 0,   0,  255, 0,  255, 0,   255, 0,   0,   255, 255, 200, 100, 50, 255,
                                     10,  20,  30, 255, 90, 90,  90,  255, 250, 250, 250, 255, 0,   128, 255, 255};
  const GLuint source = Texture2D(GL_TEXTURE_2D, w, h, pixels);
  const EGLAttrib imageAttrs[] = {EGL_GL_TEXTURE_LEVEL, 0, EGL_NONE};
  const EGLImage image = eglCreateImage(gles.display(), gles.context(), EGL_GL_TEXTURE_2D,
                                        reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(source)), imageAttrs);
  ASSERT_NE(image, EGL_NO_IMAGE);
  const auto imageTarget = reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(
      eglGetProcAddress("glEGLImageTargetTexture2DOES"));
  ASSERT_NE(imageTarget, nullptr);
  glActiveTexture(GL_TEXTURE0);
  const GLuint external = Texture2D(GL_TEXTURE_EXTERNAL_OES, w, h, nullptr);
  imageTarget(GL_TEXTURE_EXTERNAL_OES, image);
  // A 4 x 2 remap map holding one value everywhere: x 160 / 255 (column 2),
  // y 64 / 255, which the map's own y flip turns into the second data row.
  std::vector<uint8_t> map(w * h * 4);
  for (size_t i = 0; i < map.size(); i += 4) {
    map[i] = 160;
    map[i + 1] = 64;
  }
  glActiveTexture(GL_TEXTURE1);
  const GLuint mapTexture = Texture2D(GL_TEXTURE_2D, w, h, map.data());
  glUniform1i(glGetUniformLocation(program, "samplerImage"), 0);
  glUniform1i(glGetUniformLocation(program, "uvReMapTexture"), 1);
  glUniform1i(glGetUniformLocation(program, "samplerImageRight"), 0);

  // The target on a unit of its own, leaving the map bound on unit 1.
  glActiveTexture(GL_TEXTURE2);
  GLuint target = 0, fbo = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  glViewport(0, 0, w, h);

  const float quad[] = {-1, -1, 0, 0, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1};
  GLuint vbo = 0, vao = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
  // Identity position and texture matrices; identity sampling matrix, a
  // one-texel box and the picture's size.
  float vsParam[32] = {};
  for (int i = 0; i < 16; i += 5) vsParam[i] = 1.0f;
  for (int i = 16; i < 32; i += 5) vsParam[i] = 1.0f;
  float texFormat[40] = {};
  for (int i = 0; i < 16; i += 5) texFormat[i] = 1.0f;
  const float boxAndSize[8] = {0.5f, 0.0f, 1.0f, 1.0f, float(w), float(h), 0.0f, 0.0f};
  std::copy_n(boxAndSize, 8, texFormat + 32);
  glUniform4fv(glGetUniformLocation(program, "VSParam"), 8, vsParam);
  glUniform4fv(glGetUniformLocation(program, "TexFormatParam"), 10, texFormat);

  // A fragment's own texel (remapping off), the map's texel (on), and a box
  // two texels wide: 1.5 texels of its own and half of its right neighbour
  // (clamped at the edge), each span fetched at its centre.
  auto texel = [&pixels](int x, int y, int c) { return float(pixels[(y * w + std::min(x, w - 1)) * 4 + c]); };
  struct Case {
    const char* what;
    bool on;
    float box;
  };
  for (const Case& c : {Case{"remapping off", false, 1.0f}, Case{"remapping on", true, 1.0f},
                        Case{"box of 2 texels", false, 2.0f}}) {
    SCOPED_TRACE(c.what);
    texFormat[34] = c.box;
    glUniform4fv(glGetUniformLocation(program, "TexFormatParam"), 10, texFormat);
    const float fsParams[8] = {float(w), float(h), 1.0f, 1.0f, c.on ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
    glUniform4fv(glGetUniformLocation(program, "FSParams"), 2, fsParams);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    std::vector<uint8_t> out(size_t(w * h * 4));
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (size_t i = 0; i < out.size(); ++i) {
      const int x = int(i / 4) % w, y = int(i / 4) / w, ch = int(i % 4);
      const float want = c.on ? texel(2, 1, ch)
                         : c.box > 1.5f ? 0.75f * texel(x, y, ch) + 0.25f * texel(x + 1, y, ch)
                                        : texel(x, y, ch);
      EXPECT_NEAR(out[i], want, 1.0f) << "byte " << i;
    }
  }

  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &fbo);
  const GLuint textures[] = {source, external, mapTexture, target};
  glDeleteTextures(4, textures);
  eglDestroyImage(gles.display(), image);
  glDeleteProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
}

}  // namespace
}  // namespace olmrender
