/*
 * Holds the GLSL text of the four shape filters and wraps each in a shader setup through
 * ProgramBuilder. The snippets use the uniform arrays, the sampler and fragColor without declaring
 * them, so the names in the text must agree with the blocks and sampler given to the builder. The
 * transform and circle programs do their work in the vertex stage and share a plain copy as
 * fragment stage, while the rounded rectangle and cut programs do theirs per fragment and give no
 * vertex source.
 */
#include "Filters/Composite/ShapePrograms.h"

namespace olmrender {
namespace shape_program {

namespace {

using filter_program::ProgramBuilder;

const char* const kCopyMain = "void main() { fragColor = texture(inputTexture, texcoord); }\n";

// The four vec4 become the columns of the matrix, so a translation belongs in floats 12 to 14 of
// the uploaded array, not in 3, 7 and 11.
const char* const kTransform3DVertex =
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 texcoord;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * position;\n"
    "    texcoord = texcoord0;\n"
    "}\n";

// A corner circle is tested only within its own corner square; elsewhere only the margin counts.
// With a 200 x 100 output, radius 10 and margin 5, the first circle is centred at (15, 15): pixel
// (6, 6) has squared distance 162, above 100, and is cut, while (9, 9) has 72 and stays. Radius 0
// leaves square corners.
const char* const kRoundedRectangleMain =
    "bool outside(vec2 p, vec2 centre, float r)\n"
    "{\n"
    "    vec2 d = p - centre;\n"
    "    return dot(d, d) > r * r;\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    float r = FSParams[0].x;\n"
    "    float m = FSParams[0].y;\n"
    "    float w = FSParams[0].z;\n"
    "    float h = FSParams[0].w;\n"
    "    vec2 p = texcoord * vec2(w, h);\n"
    "    float lo = r + m;\n"
    "    bool cut = (p.x < lo && p.y < lo && outside(p, vec2(lo, lo), r)) ||\n"
    "               (p.x < lo && p.y > h - lo && outside(p, vec2(lo, h - lo), r)) ||\n"
    "               (p.x > w - lo && p.y < lo && outside(p, vec2(w - lo, lo), r)) ||\n"
    "               (p.x > w - lo && p.y > h - lo && outside(p, vec2(w - lo, h - lo), r)) ||\n"
    "               p.x < m || p.x > w - m || p.y < m || p.y > h - m;\n"
    "    fragColor = cut ? vec4(1.0, 1.0, 1.0, 0.0) : texture(inputTexture, texcoord);\n"
    "}\n";

// Maps the output's 0 to 1 linearly onto the rectangle: with u from 0.25 to 0.75, the left edge
// reads 0.25 and the middle 0.5. A minimum above its maximum mirrors the picture.
const char* const kCutMain =
    "void main()\n"
    "{\n"
    "    vec4 r = FSParams[0];\n"
    "    fragColor = texture(inputTexture, r.xy + texcoord * (r.zw - r.xy));\n"
    "}\n";

// Position and sampling scale separately, so their ratio is a zoom: a sample radius of 120 on a
// disc radius of 240 enlarges the content twofold.
const char* const kCircleVertex =
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 texcoord;\n"
    "void main()\n"
    "{\n"
    "    float discRadius = VSParams[5].w;\n"
    "    float sampleRadius = VSParams[5].z;\n"
    "    gl_Position = mat4(VSParams[0], VSParams[1], VSParams[2], VSParams[3]) *\n"
    "                  vec4(position.x * discRadius, position.y * discRadius, position.z, 1.0);\n"
    "    texcoord = VSParams[5].xy + VSParams[4].xy * 2.0 * texcoord0.x * sampleRadius +\n"
    "               VSParams[4].zw * 2.0 * texcoord0.y * sampleRadius;\n"
    "}\n";

}  // namespace

Kestrel::ShaderSetup Transform3DProgram() {
  return ProgramBuilder("Transform3DProgram", kCopyMain)
      .Vertex(kTransform3DVertex)
      .VertexBlock(kTransform3DParams)
      .Sampler("inputTexture")
      .Build();
}

Kestrel::ShaderSetup RoundedRectangleProgram() {
  return ProgramBuilder("RoundedRectangleProgram", kRoundedRectangleMain)
      .FragmentBlock(kRoundedRectangleParams)
      .Sampler("inputTexture")
      .Build();
}

Kestrel::ShaderSetup CutFilterProgram() {
  return ProgramBuilder("CutFilterProgram", kCutMain).FragmentBlock(kCutParams).Sampler("inputTexture").Build();
}

Kestrel::ShaderSetup CircleFilterProgram() {
  // Must match the interleaved vertices that CircleFilter::InitResources writes: three position
  // floats, then two texture coordinates.
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  return ProgramBuilder("CircleFilterProgram", kCopyMain)
      .Vertex(kCircleVertex)
      .Layout(layout)
      .VertexBlock(kCircleParams)
      .Sampler("inputTexture")
      .Build();
}

}  // namespace shape_program
}  // namespace olmrender
