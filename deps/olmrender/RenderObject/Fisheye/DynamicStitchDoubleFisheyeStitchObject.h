// A dual-fisheye frame drawn as a stitched equirectangular plane: every
// output point is turned by the view and stabilisation rotation and looked
// up in the frame's stitch maps (from the frame's side data, or made by the
// dynamic stitcher and added to the frame for later consumers).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include <glm/mat4x4.hpp>

#include "Algo/StitchInfo.h"
#include "Base/ImageCPUData.h"
#include "Media/GraphicsPrograms.h"
#include "RenderObject/Fisheye/ProgramVariantPair.h"
#include "RenderObject/Fisheye/StitchMapTexture.h"
#include "RenderObject/Fisheye/StitchPlaneCpuDraw.h"
#include "RenderObject/Fisheye/fisheye_render_object.h"

struct AVFrame;

namespace olmrender {

class DynamicStitchDoubleFisheyeStitchObject : public FisheyeRenderObject {
 public:
  DynamicStitchDoubleFisheyeStitchObject(const Setup& setup, const std::string& name, bool usePresetStitchInfo,
                                         int defaultLensCount);
  DynamicStitchDoubleFisheyeStitchObject(const Setup& setup, const std::string& name);
  ~DynamicStitchDoubleFisheyeStitchObject() override;

  // Only a two-lens object fuses or adjusts colours.
  void SetImageFusionEnable(bool on);
  void SetColorAdjustEnable(bool on);
  void SetUseExternalMap(bool on) { useExternalMap_ = on; }
  // The render model type's two blanking switches, as the sphere object
  // takes them; the plane programs blank nothing, so the plane keeps them.
  void SetBlankSwitches(bool a, bool b) {
    blankSwitchA_ = a;
    blankSwitchB_ = b;
  }
  void SetPresetStitchInfo(const StitchInfo& info) { presetStitchInfo_ = info; }
  // The depth format (a Kestrel::PixelFormat) and sample count of the target
  // the pipelines are made for, in place of the engine's; read by the next
  // InitRenderResource. The second and fourth values are kept, not read.
  void SetRenderTargetOverride(int depthFormat, int second, int sampleCount, int fourth) {
    renderTargetOverride_ = RenderTargetOverride{depthFormat, second, sampleCount, fourth};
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
  // The draw of the last frame computed on the CPU into `rgba` (RGBA, the
  // target's size, rows top first) when the object would fill the target with
  // a frame it can compute: both lenses in one YUV420P frame sampled a texel
  // at a time and a camera that maps the plane onto the whole target. False,
  // touching nothing, otherwise.
  bool DrawOnCpu(Kestrel::Camera* camera, AVFrame& rgba);

 protected:
  void ApplyRenderState(Kestrel::Camera* camera, bool textureUpdated) override;
  std::map<std::string, Kestrel::ShaderSetup> ShaderSetups() override;
  std::map<std::string, Kestrel::ShaderSetup> SingleTexelShaderSetups() override;
  void UpdateTextureUniforms(MediaTexture* mediaTexture) override;

 private:
  // The stitch programs of the object's layout, with the given sampling.
  std::map<std::string, Kestrel::ShaderSetup> Setups(graphics_program::Sampling sampling);
  bool LoadOnceMaps(const std::shared_ptr<FrameTextureData>& frame);
  // The rotation of every output direction (also the drawn orientation).
  glm::mat4 FragmentRotation();

  ProgramVariantPair<8> vsParam_;
  ProgramVariantPair<6> fsParam_;
  ProgramVariantPair<10> texFormatParam_;
  bool colorAdjustEnable_ = false;
  bool useFisheyeAlpha_ = false;
  bool useExternalMap_ = false;
  std::string offsetText_;
  int lensCount_ = 0;
  bool blankSwitchA_ = false;
  bool blankSwitchB_ = false;
  bool imageFusionEnable_ = false;
  bool usePresetStitchInfo_ = false;
  // Nearest texels: the programs interpolate the maps themselves.
  StitchMapTexture uvMapTexture_{4, Kestrel::TextureFilterMode::Nearest};
  StitchMapTexture alphaMapTexture_{1, Kestrel::TextureFilterMode::Nearest};
  StitchMapTexture colorAdjustTexture_{1, Kestrel::TextureFilterMode::Nearest};
  StitchMapTexture fisheyeAlphaTexture_{1, Kestrel::TextureFilterMode::Nearest};
  bool fisheyeAlphaLoaded_ = false;
  bool colorAdjustLoaded_ = false;
  bool fusionMissingLogged_ = false;
  StitchInfo presetStitchInfo_;
  std::optional<std::array<float, 4>> stabFromGlidelock_;
  StitchMapTexture leftFusionTexture_{4, Kestrel::TextureFilterMode::Nearest};
  StitchMapTexture rightFusionTexture_{4, Kestrel::TextureFilterMode::Nearest};
  struct RenderTargetOverride {
    int depthFormat, second, sampleCount, fourth;
  };
  std::optional<RenderTargetOverride> renderTargetOverride_;
  // What the map textures and the lens textures hold, for the CPU draw.
  std::shared_ptr<FrameTextureData> frame_;
  std::shared_ptr<ImageCPUData> uvMap_, alphaMap_, leftFusionMap_, rightFusionMap_, fisheyeAlphaMap_,
      colorAdjustMap_;
  StitchPlaneCpuDraw cpuDraw_;
};

}  // namespace olmrender
