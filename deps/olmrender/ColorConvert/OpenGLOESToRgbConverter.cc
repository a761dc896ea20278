/*
 * Draws one external texture through the OES program. CreateResources fills the uniforms, mesh and
 * pipeline, SetInputTextures adds the texture, and Convert draws with what both left in the draw
 * state, so it comes last.
 */
#include "ColorConvert/OpenGLOESToRgbConverter.h"

#include "ColorConvert/ConverterQuad.h"
#include "ColorConvert/ConverterUniforms.h"
#include "ColorConvert/OESToRGBProgram.h"
#include "llog/llog.h"

namespace olmrender {

OpenGLOESToRgbConverter::OpenGLOESToRgbConverter(int outputFormat, int inputTextureType, bool twoPlane,
                                                 const glm::mat4& colorMatrix, float chromaOffset)
    : ColorConverter(outputFormat, inputTextureType, twoPlane, colorMatrix, chromaOffset) {}

void OpenGLOESToRgbConverter::CreateResources() {
  // The colour matrix is read once here; each later Convert uploads these same 32 floats.
  converter_uniforms::WriteBlocks(uniforms_.data(), GetColorMatrix());
  const converter_quad::Resources quad =
      converter_quad::Create(*gfx(), OESToRGBProgram::Setup(), Kestrel::Usage::Dynamic);
  drawState_.Mesh[0] = quad.mesh;
  drawState_.Pipeline = quad.pipeline;
}

void OpenGLOESToRgbConverter::SetInputTextures(const std::vector<Kestrel::Id>& textures, int, int) {
  CHECK(!textures.empty());
  drawState_.FSTexture[0] = textures[0];
}

void OpenGLOESToRgbConverter::Convert() {
  // The fragment block starts 16 floats in, right after the 64 bytes of the vertex block.
  converter_quad::Draw<OESToRGBProgram>(*gfx(), drawState_, uniforms_.data(), uniforms_.data() + 16);
}

}  // namespace olmrender
