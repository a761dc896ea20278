// The sources of one shader program with the description of its inputs.
#pragma once

#include "Core/String/String.h"
#include "Core/String/StringAtom.h"
#include "Gfx/Setup/VertexLayout.h"
#include "Resource/Locator.h"

namespace Kestrel {

class ShaderSetup {
 public:
  ShaderSetup() = default;
  // Replaces the NonShared locator that the member initialiser would give.
  explicit ShaderSetup(const Kestrel::Locator& loc) : Locator(loc) {}

  void SetProgramFromSources(ShaderLang::Code slang, const String& vsSource, const String& fsSource);
  // The function names are optional and are stored as atoms, so unlike the byte code they need not
  // outlive the call.
  void SetProgramFromByteCode(ShaderLang::Code slang, const uint8_t* vsByteCode, int32_t vsNumBytes,
                              const uint8_t* fsByteCode, int32_t fsNumBytes, const char* vsFunc = nullptr,
                              const char* fsFunc = nullptr);
  // Replaces the earlier layout as a whole; nothing is merged.
  void SetInputLayout(const VertexLayout& layout) { inputLayout = layout; }
  // Past 8 blocks or 24 textures the entry is refused with a warning.
  void AddUniformBlock(const StringAtom& name, const StringAtom& type, uint32_t layoutHash, int32_t byteSize,
                       ShaderStage::Code stage, int32_t bindSlot);
  void AddTexture(const StringAtom& name, TextureType::Code type, ShaderStage::Code stage, int32_t bindSlot);

  const VertexLayout& InputLayout() const { return inputLayout; }
  // The language indexes the array unchecked, so it must be at least 0 and below NumShaderLangs.
  // The reference points into this setup and ends with it.
  const String& VertexShaderSource(ShaderLang::Code slang) const { return program.vsSources[slang]; }
  const String& FragmentShaderSource(ShaderLang::Code slang) const { return program.fsSources[slang]; }
  const StringAtom& VertexShaderFunc(ShaderLang::Code slang) const { return program.vsFuncs[slang]; }
  const StringAtom& FragmentShaderFunc(ShaderLang::Code slang) const { return program.fsFuncs[slang]; }
  void VertexShaderByteCode(ShaderLang::Code slang, const void*& outPtr, uint32_t& outSize) const;
  void FragmentShaderByteCode(ShaderLang::Code slang, const void*& outPtr, uint32_t& outSize) const;

  // Valid indices for the block accessors below run from 0 to this count minus 1, in the order of
  // adding. They do no range check, so a -1 from the lookup has to be caught before it is passed
  // on.
  int32_t NumUniformBlocks() const { return numUniformBlocks; }
  const StringAtom& UniformBlockName(int32_t i) const { return uniformBlocks[i].Name; }
  const StringAtom& UniformBlockType(int32_t i) const { return uniformBlocks[i].Type; }
  uint32_t UniformBlockLayoutHash(int32_t i) const { return uniformBlocks[i].LayoutHash; }
  int32_t UniformBlockByteSize(int32_t i) const { return uniformBlocks[i].ByteSize; }
  ShaderStage::Code UniformBlockStage(int32_t i) const { return uniformBlocks[i].Stage; }
  int32_t UniformBlockBindSlot(int32_t i) const { return uniformBlocks[i].BindSlot; }
  int32_t UniformBlockIndexByStageAndSlot(ShaderStage::Code stage, int32_t slot) const;

  // The texture accessors follow the same rule as those for blocks: indices 0 to count minus 1,
  // unchecked.
  int32_t NumTextures() const { return numTextures; }
  const StringAtom& TexName(int32_t i) const { return textures[i].Name; }
  TextureType::Code TexType(int32_t i) const { return textures[i].Type; }
  ShaderStage::Code TexStage(int32_t i) const { return textures[i].Stage; }
  int32_t TexBindSlot(int32_t i) const { return textures[i].BindSlot; }
  int32_t TextureIndexByStageAndSlot(ShaderStage::Code stage, int32_t slot) const;
  int32_t TextureIndexByStageAndName(ShaderStage::Code stage, const StringAtom& name) const;

  Kestrel::Locator Locator = Locator::NonShared();

 private:
  // A view of memory owned by the caller; copying the setup copies the pointer, not the bytes.
  struct byteCode {
    const uint8_t* ptr = nullptr;
    int32_t size = 0;
  };
  // Parallel arrays with one element per shader language: the same index gives the source,
  // function name and byte code of one language for both stages.
  struct programEntry {
    String vsSources[ShaderLang::NumShaderLangs];
    String fsSources[ShaderLang::NumShaderLangs];
    StringAtom vsFuncs[ShaderLang::NumShaderLangs];
    StringAtom fsFuncs[ShaderLang::NumShaderLangs];
    byteCode vsByteCode[ShaderLang::NumShaderLangs];
    byteCode fsByteCode[ShaderLang::NumShaderLangs];
  };
  // LayoutHash and ByteSize are stored as given; nothing here computes them or compares them with
  // each other.
  struct uniformBlockEntry {
    StringAtom Name;
    StringAtom Type;
    uint32_t LayoutHash = 0;
    int32_t ByteSize = 0;
    // The -1 in stage and slot marks an entry not yet filled. Such entries lie at or past
    // numUniformBlocks, where the lookups do not go.
    ShaderStage::Code Stage = -1;
    int32_t BindSlot = -1;
  };
  struct textureEntry {
    StringAtom Name;
    TextureType::Code Type = -1;
    ShaderStage::Code Stage = -1;
    int32_t BindSlot = -1;
  };

  programEntry program;
  VertexLayout inputLayout;
  // Both the number of filled entries and the index of the next free one; it only grows, as there
  // is no call to remove a block.
  int32_t numUniformBlocks = 0;
  uniformBlockEntry uniformBlocks[GfxConfig::MaxNumUniformBlocks];
  int32_t numTextures = 0;
  textureEntry textures[GfxConfig::MaxNumShaderTextures];
};

}  // namespace Kestrel
