/*
 * Feeds two mirror shaders with their textures and uniforms. The setters only store values in the
 * parameter block or the draw state. ApplyUniforms sends the block on with the same hash and size
 * constants that the program's Setup declares, so both sides follow one definition.
 */
#include "Render/DyrRender/WEKFilter/Filters/sky_mirror_filter.h"

#include "Gfx/Gfx.h"
#include "Render/DyrRender/WEKFilter/Filters/viewport_mirror_programs.h"
#include "llog/llog.h"

namespace wek {
namespace frender {

SkyMirrorFilter::SkyMirrorFilter() : params_(std::make_unique<Params>()) {}

SkyMirrorFilter::~SkyMirrorFilter() = default;

// The list runs against the slots: textures[0] goes to slot 1 and textures[1] to slot 0. An
// invalid texture is logged and still bound; only a wrong count fails the check.
void SkyMirrorFilter::UpdateTextures(const std::vector<Kestrel::Id>& textures) {
  CHECK(textures.size() == 2) << " SkyMirrorFilter texture size error " << textures.size();
  if (!textures[0].IsValid()) LLOG(ERROR) << " sky mirror texture 0 invalid ";
  if (!textures[1].IsValid()) LLOG(ERROR) << " sky mirror texture 1 invalid ";
  SetInputTexture(textures[0]);
  drawState_.FSTexture[0] = textures[1];
}

// The matrix is 16 floats for the 64 bytes of VSParam, fs is 4 floats for the 16 bytes of
// FSParams.
void SkyMirrorFilter::ApplyUniforms() {
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, WEKSkyMirrorProgram::kVSParamHash, params_->matrix.data(),
                          WEKSkyMirrorProgram::kVSParamBytes);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, WEKSkyMirrorProgram::kFSParamsHash, params_->fs.data(),
                          WEKSkyMirrorProgram::kFSParamsBytes);
}

Kestrel::ShaderSetup SkyMirrorFilter::GetShaderSetup() { return WEKSkyMirrorProgram::Setup(); }

// Until a rectangle is set the whole input shows: offset 0 and size 1 leave the texcoord as it is.
SkyMirrorCropFilter::SkyMirrorCropFilter()
    : params_(std::make_unique<std::array<float, 4>>(std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f})) {}

SkyMirrorCropFilter::~SkyMirrorCropFilter() = default;

void SkyMirrorCropFilter::ApplyUniforms() {
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, WEKSkyMirrorCropProgram::kFSParamsHash, params_->data(),
                          WEKSkyMirrorCropProgram::kFSParamsBytes);
}

Kestrel::ShaderSetup SkyMirrorCropFilter::GetShaderSetup() { return WEKSkyMirrorCropProgram::Setup(); }

}  // namespace frender
}  // namespace wek
