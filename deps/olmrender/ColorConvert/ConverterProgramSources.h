// What the four converter programs share: the vertex stages that pass the
// clip-space quad through the VSParam matrix, the quad's input layout, and
// the layout hash of a uniform block of vec4s.
#pragma once

#include <cstdint>

#include "Gfx/Setup/ShaderSetup.h"

namespace olmrender {
namespace converter_program {

// FNV-1a over the block's type name: equal layouts get equal hashes.
constexpr uint32_t LayoutHash(const char* typeName) {
  uint32_t hash = 2166136261u;
  for (const char* c = typeName; *c; ++c) hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
  return hash;
}

// Block type names by layout.
constexpr const char* kVec4x4 = "vec4[4]";
constexpr const char* kVec4x5 = "vec4[5]";

// The two uniform blocks of a converter program: VSParam (vec4 x 4) and
// FSParam (vec4 x FSVec4s), with the hash and size Convert uploads them by.
template <int FSVec4s>
struct Blocks {
  static_assert(FSVec4s == 4 || FSVec4s == 5, "FSParam holds the matrix, and maybe the chroma offset");
  struct VSParam {
    static constexpr const char* Type = kVec4x4;
    static constexpr uint32_t LayoutHash = converter_program::LayoutHash(kVec4x4);
    static constexpr int32_t ByteSize = 64;
  };
  struct FSParam {
    static constexpr const char* Type = FSVec4s == 4 ? kVec4x4 : kVec4x5;
    static constexpr uint32_t LayoutHash = converter_program::LayoutHash(Type);
    static constexpr int32_t ByteSize = 16 * FSVec4s;
  };
};

// "#version 330" with the 420pack extension when the driver has it.
extern const char* const kGlsl330Header;
// GLSL 330 vertex stages: plain, and with an "out vec4 color" never written.
extern const char* const kVertexGlsl330;
extern const char* const kVertexGlsl330WithColor;
// The GLSL ES 3.00 vertex stage, with the unwritten colour output.
extern const char* const kVertexGlslEs300WithColor;

// Input layout: position (attribute 0) four floats, texture coordinate 0
// (attribute 2) two floats; VSParam in vertex slot 0 and FSParam of
// fsVec4s vec4s in fragment slot 0.
void AddCommonInputs(Kestrel::ShaderSetup& setup, int fsVec4s);

}  // namespace converter_program
}  // namespace olmrender
