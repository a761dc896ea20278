/*
 * Draws a two-texture NV12 frame through the rectangle-texture program. CreateResources has to run
 * first, since SetInputTextures stores into the same draw state and may rewrite the mesh created
 * there. Convert then draws with the latest textures and coordinates.
 */
#include "ColorConvert/OpenGLTextureRectNV12ToRgbConverter.h"

#include "ColorConvert/ConverterQuad.h"
#include "ColorConvert/ConverterUniforms.h"
#include "ColorConvert/TextureRectNV12ToRGBProgram.h"
#include "llog/llog.h"

namespace olmrender {

OpenGLTextureRectNV12ToRgbConverter::OpenGLTextureRectNV12ToRgbConverter(int outputFormat, int inputTextureType,
                                                                         bool twoPlane, const glm::mat4& colorMatrix,
                                                                         float chromaOffset)
    : ColorConverter(outputFormat, inputTextureType, twoPlane, colorMatrix, chromaOffset) {}

void OpenGLTextureRectNV12ToRgbConverter::CreateResources() {
  converter_uniforms::WriteBlocks(uniforms_.data(), GetColorMatrix());
  const converter_quad::Resources quad =
      converter_quad::Create(*gfx(), TextureRectNV12ToRGBProgram::Setup(), Kestrel::Usage::Dynamic);
  drawState_.Mesh[0] = quad.mesh;
  drawState_.Pipeline = quad.pipeline;
}

void OpenGLTextureRectNV12ToRgbConverter::SetInputTextures(const std::vector<Kestrel::Id>& textures, int width,
                                                           int height) {
  CHECK(textures.size() >= 2);
  drawState_.FSTexture[0] = textures[0];
  drawState_.FSTexture[1] = textures[1];
  // The remembered size starts at 1 x 1, which is what the new mesh already holds, as MakeVertices
  // defaults to (1, 1). A first 1280 x 720 frame therefore rewrites the vertices, and further
  // frames of that size skip the upload.
  if (width == lastWidth_ && height == lastHeight_) return;
  lastWidth_ = width;
  lastHeight_ = height;
  const converter_quad::Vertices vertices =
      converter_quad::MakeVertices(static_cast<float>(width), static_cast<float>(height));
  // Needs the Dynamic usage that CreateResources asked for.
  gfx()->UpdateVertices(drawState_.Mesh[0], vertices.data(), static_cast<int32_t>(sizeof(vertices)));
}

void OpenGLTextureRectNV12ToRgbConverter::Convert() {
  converter_quad::Draw<TextureRectNV12ToRGBProgram>(*gfx(), drawState_, uniforms_.data(), uniforms_.data() + 16);
}

}  // namespace olmrender
