/*
 * Runs one of two YUV-to-RGB programs, chosen by IsTwoPlane. CreateResources fills that variant's
 * uniforms and builds its quad and pipeline, SetInputTextures stores the planes, and Convert
 * draws. The three must agree on the variant, since it decides the program, the texture count and
 * the half of uniforms_ in use.
 */
#include "ColorConvert/YuvToRgbConverter.h"


#include "ColorConvert/ConverterQuad.h"
#include "ColorConvert/ConverterUniforms.h"
#include "ColorConvert/NV12ToRGBProgram.h"
#include "ColorConvert/YUV420PToRGBProgram.h"
#include "llog/llog.h"

namespace olmrender {

// 144 bytes are 36 floats, which is kBlockFloats.
static_assert(NV12ToRGBProgram::VSParam::ByteSize + NV12ToRGBProgram::FSParam::ByteSize == 144 &&
                  YUV420PToRGBProgram::VSParam::ByteSize + YUV420PToRGBProgram::FSParam::ByteSize == 144,
              "each variant's pair of blocks takes half of the uniform storage");

YuvToRgbConverter::YuvToRgbConverter(int outputFormat, int inputTextureType, bool twoPlane,
                                     const glm::mat4& colorMatrix, float chromaOffset)
    : ColorConverter(outputFormat, inputTextureType, twoPlane, colorMatrix, chromaOffset) {}

void YuvToRgbConverter::CreateResources() {
  float* blocks = uniforms_.data() + (IsTwoPlane() ? 0 : kBlockFloats);
  converter_uniforms::WriteBlocks(blocks, GetColorMatrix());
  // After 16 vertex floats, index 32 is fragment float 16, the x of FSParam[4].
  blocks[32] = GetChromaOffset();

  const converter_quad::Resources quad = converter_quad::Create(
      *gfx(), IsTwoPlane() ? NV12ToRGBProgram::Setup() : YUV420PToRGBProgram::Setup(), Kestrel::Usage::Immutable);
  drawState_.Mesh[0] = quad.mesh;
  drawState_.Pipeline = quad.pipeline;
}

// Too few textures is a fatal check; extra ones are ignored.
void YuvToRgbConverter::SetInputTextures(const std::vector<Kestrel::Id>& textures, int, int) {
  const size_t planes = IsTwoPlane() ? 2 : 3;
  CHECK(textures.size() >= planes);
  for (size_t i = 0; i < planes; ++i) drawState_.FSTexture[i] = textures[i];
}

void YuvToRgbConverter::Convert() {
  if (IsTwoPlane())
    converter_quad::Draw<NV12ToRGBProgram>(*gfx(), drawState_, uniforms_.data(), uniforms_.data() + 16);
  else
    converter_quad::Draw<YUV420PToRGBProgram>(*gfx(), drawState_, uniforms_.data() + kBlockFloats,
                                              uniforms_.data() + kBlockFloats + 16);
}

}  // namespace olmrender
