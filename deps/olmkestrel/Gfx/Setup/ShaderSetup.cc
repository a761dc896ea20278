/*
 * Collects a shader program in one or more shader languages, together with the uniform blocks and
 * textures it expects. Each language has its own slot for sources, byte code and function names,
 * so the setters can be called once per language and do not disturb the others. Blocks and
 * textures are appended to fixed arrays, and the lookups search just the filled part and return an
 * index for the accessors, or -1.
 */
#include "Gfx/Setup/ShaderSetup.h"

#include "Core/Log.h"

namespace Kestrel {

void ShaderSetup::SetProgramFromSources(ShaderLang::Code slang, const String& vsSource, const String& fsSource) {
  program.vsSources[slang] = vsSource;
  program.fsSources[slang] = fsSource;
}

// Only pointer and size are kept, so the caller's byte code must stay alive and unmoved for as
// long as this setup or a copy of it is used. Sources set for the same language are left in place.
void ShaderSetup::SetProgramFromByteCode(ShaderLang::Code slang, const uint8_t* vsByteCode, int32_t vsNumBytes,
                                         const uint8_t* fsByteCode, int32_t fsNumBytes, const char* vsFunc,
                                         const char* fsFunc) {
  program.vsByteCode[slang] = {vsByteCode, vsNumBytes};
  program.fsByteCode[slang] = {fsByteCode, fsNumBytes};
  program.vsFuncs[slang] = StringAtom(vsFunc);
  program.fsFuncs[slang] = StringAtom(fsFunc);
}

// For a language without byte code this gives a null pointer and size 0, the initial values of the
// slot.
void ShaderSetup::VertexShaderByteCode(ShaderLang::Code slang, const void*& outPtr, uint32_t& outSize) const {
  outPtr = program.vsByteCode[slang].ptr;
  outSize = static_cast<uint32_t>(program.vsByteCode[slang].size);
}

void ShaderSetup::FragmentShaderByteCode(ShaderLang::Code slang, const void*& outPtr, uint32_t& outSize) const {
  outPtr = program.fsByteCode[slang].ptr;
  outSize = static_cast<uint32_t>(program.fsByteCode[slang].size);
}

void ShaderSetup::AddUniformBlock(const StringAtom& name, const StringAtom& type, uint32_t layoutHash,
                                  int32_t byteSize, ShaderStage::Code stage, int32_t bindSlot) {
  // The check comes before the count is raised, so a refused block leaves the setup as it was and
  // the blocks added earlier keep their indices.
  if (numUniformBlocks >= GfxConfig::MaxNumUniformBlocks) {
    Log::Warn("ShaderSetup::AddUniformBlock(): more than %d blocks, '%s' refused\n", GfxConfig::MaxNumUniformBlocks,
              name.AsCStr());
    return;
  }
  uniformBlockEntry& e = uniformBlocks[numUniformBlocks++];
  e.Name = name;
  e.Type = type;
  e.LayoutHash = layoutHash;
  e.ByteSize = byteSize;
  e.Stage = stage;
  e.BindSlot = bindSlot;
}

void ShaderSetup::AddTexture(const StringAtom& name, TextureType::Code type, ShaderStage::Code stage,
                             int32_t bindSlot) {
  if (numTextures >= GfxConfig::MaxNumShaderTextures) {
    Log::Warn("ShaderSetup::AddTexture(): more than %d textures, '%s' refused\n", GfxConfig::MaxNumShaderTextures,
              name.AsCStr());
    return;
  }
  textureEntry& e = textures[numTextures++];
  e.Name = name;
  e.Type = type;
  e.Stage = stage;
  e.BindSlot = bindSlot;
}

// Stage and slot are not checked for duplicates when a block is added; if two entries share them,
// the one added first is found.
int32_t ShaderSetup::UniformBlockIndexByStageAndSlot(ShaderStage::Code stage, int32_t slot) const {
  for (int32_t i = 0; i < numUniformBlocks; ++i)
    if (uniformBlocks[i].Stage == stage && uniformBlocks[i].BindSlot == slot) return i;
  return -1;
}

int32_t ShaderSetup::TextureIndexByStageAndSlot(ShaderStage::Code stage, int32_t slot) const {
  for (int32_t i = 0; i < numTextures; ++i)
    if (textures[i].Stage == stage && textures[i].BindSlot == slot) return i;
  return -1;
}

// The stage is part of the key, so a texture of the same name in the vertex and the fragment stage
// needs two entries and is found separately.
int32_t ShaderSetup::TextureIndexByStageAndName(ShaderStage::Code stage, const StringAtom& name) const {
  for (int32_t i = 0; i < numTextures; ++i)
    if (textures[i].Stage == stage && textures[i].Name == name) return i;
  return -1;
}

}  // namespace Kestrel
