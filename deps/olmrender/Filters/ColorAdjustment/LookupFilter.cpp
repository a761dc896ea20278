/*
 * Keeps a look-up picture in texture slot 1 beside the input in slot 0, loading it when the filter
 * is attached or when a name is set afterwards, and passes the intensity to the program as a
 * uniform.
 */
#include "Filters/ColorAdjustment/LookupFilter.h"

#include "Filters/ColorAdjustment/PhotoStylePrograms.h"
#include "Filters/FilterAssets.h"
#include "Gfx/Gfx.h"

namespace olmrender {

LookupFilter::LookupFilter() : intensity_(std::make_unique<std::array<float, 4>>()) {
  *intensity_ = {1.0f, 0.0f, 0.0f, 0.0f};
}

LookupFilter::~LookupFilter() { lookupTexture_.Release(); }

void LookupFilter::SetLookupImage(const std::string& name) {
  lookupImage_ = name;
  // Before attachment only the name is kept, and InitResources does the loading.
  if (IsInited()) ReloadLookupTexture();
}

void LookupFilter::InitResources() {
  FilterObject::InitResources();
  if (!lookupImage_.empty()) ReloadLookupTexture();
}

void LookupFilter::ReloadLookupTexture() {
  drawState_.FSTexture[1] =
      lookupTexture_.Make(gfx(), [this] { return LoadFilterAssetTexture(appContext_, lookupImage_); });
}

void LookupFilter::ApplyUniforms() {
  // The block is a full vec4; only its first float, the intensity, is ever changed.
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, photo_style_program::kLookupParams.hash, intensity_->data(),
                          photo_style_program::kLookupParams.byteSize);
}

Kestrel::ShaderSetup LookupFilter::GetShaderSetup() { return photo_style_program::LookupProgram(); }

}  // namespace olmrender
