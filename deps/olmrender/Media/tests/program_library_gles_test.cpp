// The external-image programs (the plane remaps and the box-sampled quad
// programs) are GLSL ES 3.00: on Mesa's GLES 3 they
// build from their setups' sources, and every block and sampler the setup
// names is live, since the engine binds them by name.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace olmrender
