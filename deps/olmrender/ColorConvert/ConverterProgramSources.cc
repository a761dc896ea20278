/*
 * Joins string-literal macros into the converters' vertex shader texts, and declares to a
 * ShaderSetup the inputs those texts read. The two halves must agree: block names, array sizes and
 * attribute positions appear both in the GLSL and in the setup calls. A program's Setup sets its
 * sources, then calls AddCommonInputs, then adds its own textures.
 */
#include "ColorConvert/ConverterProgramSources.h"

namespace olmrender {
namespace converter_program {

// GLSL wants #version ahead of everything else, so this macro has to lead each text that uses it.
#define GLSL330_HEADER             \
  "#version 330\n"                 \
  "#ifdef GL_ARB_shading_language_420pack\n" \
  "#extension GL_ARB_shading_language_420pack : require\n" \
  "#endif\n"

#define VERTEX_INPUTS                      \
  "uniform vec4 VSParam[4];\n"             \
  "layout(location = 0) in vec4 position;\n" \
  "out vec2 texcoord;\n"                   \
  "layout(location = 2) in vec2 texcoord0;\n"

// mat4 takes its four vectors as columns, which matches the column order WriteMatrix stores.
#define VERTEX_MAIN                                                                  \
  "void main()\n"                                                                    \
  "{\n"                                                                              \
  "    gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * position;\n" \
  "    texcoord = texcoord0;\n"                                                      \
  "}\n"

const char* const kGlsl330Header = GLSL330_HEADER;
const char* const kVertexGlsl330 = GLSL330_HEADER VERTEX_INPUTS VERTEX_MAIN;
const char* const kVertexGlsl330WithColor = GLSL330_HEADER VERTEX_INPUTS "out vec4 color;\n" VERTEX_MAIN;
const char* const kVertexGlslEs300WithColor = "#version 300 es\n" VERTEX_INPUTS "out vec4 color;\n" VERTEX_MAIN;

void AddCommonInputs(Kestrel::ShaderSetup& setup, int fsVec4s) {
  Kestrel::VertexLayout layout;
  // The shader's position is a vec4 while the quad stores two floats; OpenGL fills the absent z
  // and w with 0 and 1.
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float4);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  setup.SetInputLayout(layout);
  using Vs = Blocks<4>::VSParam;
  setup.AddUniformBlock("VSParam", Vs::Type, Vs::LayoutHash, Vs::ByteSize, Kestrel::ShaderStage::VS, 0);
  if (fsVec4s == 5) {
    using Fs = Blocks<5>::FSParam;
    setup.AddUniformBlock("FSParam", Fs::Type, Fs::LayoutHash, Fs::ByteSize, Kestrel::ShaderStage::FS, 0);
  } else {
    using Fs = Blocks<4>::FSParam;
    setup.AddUniformBlock("FSParam", Fs::Type, Fs::LayoutHash, Fs::ByteSize, Kestrel::ShaderStage::FS, 0);
  }
}

}  // namespace converter_program
}  // namespace olmrender
