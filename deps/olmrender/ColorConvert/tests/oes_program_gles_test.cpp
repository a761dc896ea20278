// The external-image program is GLSL ES 3.00, which the engine's desktop
// context does not compile. Mesa's GLES 3 context (EGL, surfaceless) does:
// there the program is built from its setup's sources and draws an external
// image made from a known texture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ColorConvert/OESToRGBProgram.h"
#include "support/gles_context.h"

namespace olmrender {
namespace {

using gles_test::Compile;
using gles_test::GlesContext;

TEST(OESToRGBProgramGles, BuildsAndOutputsTheDriversRgbWithoutTheYuvTarget) {
  GlesContext gles;
  if (!gles.error().empty()) GTEST_SKIP() << gles.error();
  const bool essl3 = GlesContext::HasExtension("GL_OES_EGL_image_external_essl3");
  if (!essl3 && !GlesContext::HasExtension("GL_OES_EGL_image_external")) GTEST_SKIP() << "no external images";
  const bool yuvTarget = GlesContext::HasExtension("GL_EXT_YUV_target");

  const Kestrel::ShaderSetup setup = OESToRGBProgram::Setup();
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

  // The engine binds blocks and samplers by the setup's names: each must be
  // live in the program, FSParam included although this variant only mixes
  // a trace of it in.
  for (int32_t i = 0; i < setup.NumUniformBlocks(); ++i)
    EXPECT_NE(glGetUniformLocation(program, setup.UniformBlockName(i).AsCStr()), -1) << setup.UniformBlockName(i).AsCStr();
  for (int32_t i = 0; i < setup.NumTextures(); ++i)
    EXPECT_NE(glGetUniformLocation(program, setup.TexName(i).AsCStr()), -1) << setup.TexName(i).AsCStr();
  if (yuvTarget) GTEST_SKIP() << "the driver samples YUV: the RGB pass-through is not what runs here";

  // A known 4 x 2 RGBA picture shared as an EGL image, sampled as external.
  const int w = 4, h = 2;
  const uint8_t pixels[w * h * 4] = {255, 0,   0,  255, 0,  255, 0,   255, 0,   0,   255, 255, 200, 100, 50, 255,
                                     10,  20,  30, 255, 90, 90,  90,  255, 250, 250, 250, 255, 0,   128, 255, 255};
  GLuint source = 0;
  glGenTextures(1, &source);
  glBindTexture(GL_TEXTURE_2D, source);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const EGLAttrib imageAttrs[] = {EGL_GL_TEXTURE_LEVEL, 0, EGL_NONE};
  const EGLImage image = eglCreateImage(gles.display(), gles.context(), EGL_GL_TEXTURE_2D,
                                        reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(source)), imageAttrs);
  ASSERT_NE(image, EGL_NO_IMAGE);
  const auto imageTarget = reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC>(
      eglGetProcAddress("glEGLImageTargetTexture2DOES"));
  ASSERT_NE(imageTarget, nullptr);
  GLuint external = 0;
  glGenTextures(1, &external);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_EXTERNAL_OES, external);
  imageTarget(GL_TEXTURE_EXTERNAL_OES, image);
  glTexParameteri(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glUniform1i(glGetUniformLocation(program, "tex"), 0);

  GLuint target = 0, fbo = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  glViewport(0, 0, w, h);

  // The converter's quad and blocks: identity vertex matrix, and a colour
  // matrix far from the identity, which this variant must ignore.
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
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float wild[16];
  for (int i = 0; i < 16; ++i) wild[i] = (i % 5 == 0) ? 3.0f : -2.0f;
  glUniform4fv(glGetUniformLocation(program, "VSParam"), 4, identity);
  glUniform4fv(glGetUniformLocation(program, "FSParam"), 4, wild);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

  std::vector<uint8_t> out(size_t(w * h * 4));
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], pixels[i], 1) << "byte " << i;

  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &fbo);
  const GLuint textures[] = {source, external, target};
  glDeleteTextures(3, textures);
  eglDestroyImage(gles.display(), image);
  glDeleteProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
}

}  // namespace
}  // namespace olmrender
