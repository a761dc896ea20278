/*
 * Assembles complete GLSL sources and the matching shader set-up from the parts a filter declares.
 * The builder's calls only record blocks, samplers, layout and bodies; Build joins them, and being
 * const it can run again on the same builder. Names are held as plain pointers, so the strings
 * behind them must live at least until Build has run.
 */
#include "Filters/FilterProgram.h"

namespace olmrender {
namespace filter_program {

namespace {

// Build puts this first in both stages because GLSL wants #version before any declaration; a body
// must not bring its own.
const char* const kHeader =
    "#version 330\n"
    "#ifdef GL_ARB_shading_language_420pack\n"
    "#extension GL_ARB_shading_language_420pack : require\n"
    "#endif\n";

// A block of 48 bytes named "params" becomes "uniform vec4 params[3];". The division drops a
// remainder, so byteSize has to be a multiple of 16.
std::string Declaration(const Block& block) {
  return "uniform vec4 " + std::string(block.name) + "[" + std::to_string(block.byteSize / 16) + "];\n";
}

}  // namespace

const char* const kQuadVertex =
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 texcoord;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = position;\n"
    "    texcoord = texcoord0;\n"
    "}\n";

ProgramBuilder::ProgramBuilder(const char* name, std::string fragmentBody)
    : name_(name), vertex_(kQuadVertex), fragment_(std::move(fragmentBody)) {
  layout_.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float4);
  layout_.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
}

// The replacement must itself declare "out vec2 texcoord", since Build adds the matching input to
// every fragment stage.
ProgramBuilder& ProgramBuilder::Vertex(std::string body) {
  vertex_ = std::move(body);
  return *this;
}

ProgramBuilder& ProgramBuilder::Layout(const Kestrel::VertexLayout& layout) {
  layout_ = layout;
  return *this;
}

ProgramBuilder& ProgramBuilder::VertexBlock(const Block& block) {
  blocks_.push_back({block, Kestrel::ShaderStage::VS});
  return *this;
}

ProgramBuilder& ProgramBuilder::FragmentBlock(const Block& block) {
  blocks_.push_back({block, Kestrel::ShaderStage::FS});
  return *this;
}

ProgramBuilder& ProgramBuilder::Sampler(const char* name, Kestrel::TextureType::Code type) {
  samplers_.push_back({name, type});
  return *this;
}

Kestrel::ShaderSetup ProgramBuilder::Build() const {
  std::string vs = kHeader;
  std::string fs = kHeader;
  for (const Uniform& u : blocks_) (u.stage == Kestrel::ShaderStage::VS ? vs : fs) += Declaration(u.block);
  // Samplers are declared in the fragment source only, and any type other than Texture3D is
  // declared as sampler2D.
  for (const SamplerEntry& s : samplers_)
    fs += std::string("uniform ") + (s.type == Kestrel::TextureType::Texture3D ? "sampler3D " : "sampler2D ") +
          s.name + ";\n";
  fs += "in vec2 texcoord;\nlayout(location = 0) out vec4 fragColor;\n";
  vs += vertex_;
  fs += fragment_;

  Kestrel::ShaderSetup setup{Kestrel::Locator(name_)};
  setup.SetInputLayout(layout_);
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSL330, vs.c_str(), fs.c_str());
  // Vertex-stage blocks first.
  for (Kestrel::ShaderStage::Code stage : {Kestrel::ShaderStage::VS, Kestrel::ShaderStage::FS})
    for (const Uniform& u : blocks_)
      if (u.stage == stage) setup.AddUniformBlock(u.block.name, u.block.type, u.block.hash, u.block.byteSize, stage, 0);
  // The index is the bind slot: the second Sampler call gets slot 1.
  for (size_t i = 0; i < samplers_.size(); ++i)
    setup.AddTexture(samplers_[i].name, samplers_[i].type, Kestrel::ShaderStage::FS, static_cast<int32_t>(i));
  return setup;
}

}  // namespace filter_program
}  // namespace olmrender
