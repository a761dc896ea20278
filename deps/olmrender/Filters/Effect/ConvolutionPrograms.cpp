/*
 * Assembles the GLSL for three 3 x 3 convolutions over one shared vertex stage. Neighbourhood puts
 * the neighbour inputs before a fragment body and hands both to the builder. Sharpening brings its
 * own main, while the two edge programs append a one-line main to the same gradient function. The
 * sources use texcoord, fragColor, the sampler and the parameter blocks undeclared, so the builder
 * has to supply them.
 */
#include "Filters/Effect/ConvolutionPrograms.h"

#include <string>

namespace olmrender {
namespace convolution_program {

namespace {

using filter_program::ProgramBuilder;

// Each out name must match an in of kNeighbourInputs, or the stages do not link. Top is +y in
// texture space. Past the border, the input texture's wrap mode decides what a neighbour reads.
const char* const kNeighbourVertex =
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 texcoord;\n"
    "out vec2 leftCoord;\n"
    "out vec2 rightCoord;\n"
    "out vec2 topCoord;\n"
    "out vec2 bottomCoord;\n"
    "out vec2 topLeftCoord;\n"
    "out vec2 topRightCoord;\n"
    "out vec2 bottomLeftCoord;\n"
    "out vec2 bottomRightCoord;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = position;\n"
    "    vec2 dx = vec2(VSParam[0].x, 0.0);\n"
    "    vec2 dy = vec2(0.0, VSParam[0].y);\n"
    "    texcoord = texcoord0;\n"
    "    leftCoord = texcoord0 - dx;\n"
    "    rightCoord = texcoord0 + dx;\n"
    "    topCoord = texcoord0 + dy;\n"
    "    bottomCoord = texcoord0 - dy;\n"
    "    topLeftCoord = texcoord0 + dy - dx;\n"
    "    topRightCoord = texcoord0 + dy + dx;\n"
    "    bottomLeftCoord = texcoord0 - dy - dx;\n"
    "    bottomRightCoord = texcoord0 - dy + dx;\n"
    "}\n";

const char* const kNeighbourInputs =
    "in vec2 leftCoord;\n"
    "in vec2 rightCoord;\n"
    "in vec2 topCoord;\n"
    "in vec2 bottomCoord;\n"
    "in vec2 topLeftCoord;\n"
    "in vec2 topRightCoord;\n"
    "in vec2 bottomLeftCoord;\n"
    "in vec2 bottomRightCoord;\n";

// The weights sum to one, so flat areas keep their value. With s = 1, a centre of 0.5 among
// neighbours of 0.4 gives 0.5 x 5 - 1.6 = 0.9.
const char* const kSharpenMain =
    "void main()\n"
    "{\n"
    "    float s = FSParam[0].x;\n"
    "    vec4 c = texture(inputTexture, texcoord);\n"
    "    vec3 around = texture(inputTexture, leftCoord).rgb * s + texture(inputTexture, rightCoord).rgb * s +\n"
    "                  texture(inputTexture, topCoord).rgb * s + texture(inputTexture, bottomCoord).rgb * s;\n"
    "    fragColor = vec4(c.rgb * (1.0 + 4.0 * s) - around, c.a);\n"
    "}\n";

// h is the bottom row minus the top row and v the right column minus the left, each weighted 1, 2,
// 1. A step from 0 on the left to 1 on the right gives h = 0, v = 4 and magnitude 4. Only red is
// read, so the input should already be grey.
const char* const kGradient =
    "float magnitude()\n"
    "{\n"
    "    float tl = texture(inputTexture, topLeftCoord).r;\n"
    "    float t = texture(inputTexture, topCoord).r;\n"
    "    float tr = texture(inputTexture, topRightCoord).r;\n"
    "    float l = texture(inputTexture, leftCoord).r;\n"
    "    float r = texture(inputTexture, rightCoord).r;\n"
    "    float bl = texture(inputTexture, bottomLeftCoord).r;\n"
    "    float b = texture(inputTexture, bottomCoord).r;\n"
    "    float br = texture(inputTexture, bottomRightCoord).r;\n"
    "    float h = -tl - 2.0 * t - tr + bl + 2.0 * b + br;\n"
    "    float v = -bl - 2.0 * l - tl + br + 2.0 * r + tr;\n"
    "    return length(vec2(h, v));\n"
    "}\n";

// The sampler name must stay the one the bodies sample, and the inputs must precede the body,
// which uses them.
Kestrel::ShaderSetup Neighbourhood(const char* name, const std::string& body, const filter_program::Block& block) {
  return ProgramBuilder(name, std::string(kNeighbourInputs) + body)
      .Vertex(kNeighbourVertex)
      .VertexBlock(kTexelParams)
      .FragmentBlock(block)
      .Sampler("inputTexture")
      .Build();
}

}  // namespace

Kestrel::ShaderSetup SharpenProgram() { return Neighbourhood("SharpenProgram", kSharpenMain, kSharpenParams); }

Kestrel::ShaderSetup SobelEdgeProgram() {
  return Neighbourhood("SobelEdgeProgram",
                       std::string(kGradient) +
                           "void main() { float m = magnitude() * FSParam[0].x; fragColor = vec4(m, m, m, 1.0); }\n",
                       kEdgeParams);
}

// Not clamped here: at gain 1 a magnitude of 4 gives -3, which an 8-bit target stores as black.
Kestrel::ShaderSetup SketchProgram() {
  return Neighbourhood(
      "SketchProgram",
      std::string(kGradient) +
          "void main() { float m = 1.0 - magnitude() * FSParam[0].x; fragColor = vec4(m, m, m, 1.0); }\n",
      kEdgeParams);
}

}  // namespace convolution_program
}  // namespace olmrender
