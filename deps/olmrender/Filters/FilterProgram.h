// How the filters declare their GLSL 330 programs: a program name (the
// engine's shader cache is keyed on it), the vertex input layout, the two
// sources, the uniform blocks (arrays of vec4 uploaded whole) and the
// samplers in bind-slot order. The builder writes the declarations of the
// blocks and samplers into the sources, so that the texts and the set-up
// cannot disagree; the bodies hold the functions and `main`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Gfx/Setup/ShaderSetup.h"
#include "Gfx/Setup/VertexLayout.h"

namespace olmrender {
namespace filter_program {

struct Block {
  const char* name;  // the vec4 array the source declares
  const char* type;
  uint32_t hash;
  int32_t byteSize;  // 16 per vec4
};

// The shared vertex stage: `position` (vec4, location 0) to the clip
// position, `texcoord0` (vec2, location 2) on as `texcoord`.
extern const char* const kQuadVertex;

class ProgramBuilder {
 public:
  // A fragment stage reads `texcoord` and writes `fragColor`.
  ProgramBuilder(const char* name, std::string fragmentBody);
  // In place of the shared vertex stage; it writes `texcoord`.
  ProgramBuilder& Vertex(std::string body);
  // In place of position Float4 and texcoord0 Float2.
  ProgramBuilder& Layout(const Kestrel::VertexLayout& layout);
  ProgramBuilder& VertexBlock(const Block& block);
  ProgramBuilder& FragmentBlock(const Block& block);
  // Bind slots follow the order of the calls.
  ProgramBuilder& Sampler(const char* name, Kestrel::TextureType::Code type = Kestrel::TextureType::Texture2D);
  Kestrel::ShaderSetup Build() const;

 private:
  struct Uniform {
    Block block;
    Kestrel::ShaderStage::Code stage;
  };
  struct SamplerEntry {
    const char* name;
    Kestrel::TextureType::Code type;
  };
  const char* name_;
  std::string vertex_;
  std::string fragment_;
  Kestrel::VertexLayout layout_;
  std::vector<Uniform> blocks_;
  std::vector<SamplerEntry> samplers_;
};

}  // namespace filter_program
}  // namespace olmrender
