/*
 * Packs one media texture's matrices, chroma offset, filter box and size into the caller's float
 * block and uploads it to the fragment stage.
 */
#include "RenderObject/Fisheye/ProgramVariantPair.h"

#include "Base/MediaTexture.h"
#include "Gfx/Gfx.h"
#include "Media/GraphicsPrograms.h"
#include "RenderObject/texture_render_object.h"

namespace olmrender {

void ApplyTexFormatParam(TextureRenderObject& object, MediaTexture* mediaTexture, float* block) {
  // Without a texture the block keeps its content and nothing is uploaded.
  if (!mediaTexture) return;
  const glm::mat4 coords = object.TextureCoordMatrix();
  std::memcpy(block, glm::value_ptr(coords), 64);
  const glm::mat4 colour = mediaTexture->GetTextureMatrix();
  std::memcpy(block + 16, glm::value_ptr(colour), 64);
  // Offsets count floats after two 16-float matrices. Float 33 is not written here and keeps the
  // caller's value.
  block[32] = mediaTexture->GetChromaOffset();
  const auto box = object.GetFilteringBoxSize(mediaTexture->GetWidth(), mediaTexture->GetHeight());
  block[34] = box.first;
  block[35] = box.second;
  block[36] = static_cast<float>(mediaTexture->GetWidth());
  block[37] = static_cast<float>(mediaTexture->GetHeight());
  object.Context()->gfx()->ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, graphics_program::kTexFormatParam.hash,
                                             block, graphics_program::kTexFormatParam.byteSize);
}

}  // namespace olmrender
