// A dual-fisheye frame drawn on a sphere for 360-degree viewing with the
// frame's stitch maps: every sphere vertex looks up where it lies in each
// lens, every fragment blends the lenses with the stitch alpha (and the
// fisheye alpha, colour-adjust and fusion gains where switched on). The maps
// come with the frame, or from the dynamic stitcher, which adds them to the
// frame for later consumers.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

#include "Algo/StitchInfo.h"
#include "Media/GraphicsPrograms.h"
#include "RenderObject/Fisheye/ProgramVariantPair.h"
#include "RenderObject/Fisheye/StitchMapTexture.h"
#include "RenderObject/Fisheye/fisheye_render_object.h"

namespace olmrender {

class DynamicStatichDoubleFisheyeRenderObject : public FisheyeRenderObject {
 public:
  DynamicStatichDoubleFisheyeRenderObject(const Setup& setup, const std::string& name);
  ~DynamicStatichDoubleFisheyeRenderObject() override;

  // Only a two-lens offset fuses or adjusts colours.
  void SetImageFusionEnable(bool on);
  void SetColorAdjustEnable(bool on);
  void SetUseExternalMap(bool on) { useExternalMap_ = on; }
  void SetBlankSwitches(bool a, bool b, bool singleLens) {
    blankSwitchA_ = a;
    blankSwitchB_ = b;
    singleLensBlankSwitch_ = singleLens;
  }
  bool IsOneImageLayout() const { return setup_.imageLayout.value() != 2; }
  int LensCount() const { return lensCount_; }
  bool IsColorAdjustEnable() const { return colorAdjustEnable_; }
  bool NeedDynamicStitcher() const override { return !useExternalMap_; }
  bool NeedStitchFusion() const override { return imageFusionEnable_; }

  int32_t InitRenderResource() override;
  int32_t RequiredTextureCount() const override { return setup_.imageLayout.value() == 2 ? 2 : 1; }
  bool UpdateMediaTextures(const std::shared_ptr<FrameTextureData>& frame,
                           const cvn::MediaSampleTime& frameInfo) override;
  glm::quat GetStabilizerQuaternion() override;

 protected:
  void ApplyRenderState(Kestrel::Camera* camera, bool newFrame) override;
  std::map<std::string, Kestrel::ShaderSetup> ShaderSetups() override;
  std::map<std::string, Kestrel::ShaderSetup> SingleTexelShaderSetups() override;
  void UpdateTextureUniforms(MediaTexture* mediaTexture) override;

 private:
  // The programs of the object's layout, with the given sampling.
  std::map<std::string, Kestrel::ShaderSetup> Setups(graphics_program::Sampling sampling);
  bool LoadOnceMaps(const std::shared_ptr<FrameTextureData>& frame);

  ProgramVariantPair<9> vsParam_;
  ProgramVariantPair<2> fsParam_;
  ProgramVariantPair<10> texFormatParam_;
  bool colorAdjustEnable_ = false;
  bool useFisheyeAlpha_ = false;
  bool useExternalMap_ = false;
  std::string offsetText_;
  int lensCount_ = 0;
  bool blankSwitchA_ = false;
  bool blankSwitchB_ = false;
  bool imageFusionEnable_ = false;
  bool singleLensBlankSwitch_ = true;
  // Nearest texels: the programs interpolate the maps themselves.
  StitchMapTexture uvMapTexture_{4, Kestrel::TextureFilterMode::Nearest};
  StitchMapTexture alphaMapTexture_{1, Kestrel::TextureFilterMode::Nearest};
  StitchMapTexture colorAdjustTexture_{1, Kestrel::TextureFilterMode::Nearest};
  StitchMapTexture fisheyeAlphaTexture_{1, Kestrel::TextureFilterMode::Nearest};
  StitchMapTexture leftFusionTexture_{4, Kestrel::TextureFilterMode::Nearest};
  StitchMapTexture rightFusionTexture_{4, Kestrel::TextureFilterMode::Nearest};
  bool fisheyeAlphaLoaded_ = false;
  bool colorAdjustLoaded_ = false;
  bool fusionMissingLogged_ = false;
  std::optional<std::array<float, 4>> stabFromGlidelock_;
};

}  // namespace olmrender
