// The transition merge filter: combines the outgoing clip's picture (in,
// slot 0) and the incoming one (out, slot 1) into one transition frame.
// Mask mode: the alpha of an RGBA animation frame chooses between them.
// Transform mode: each picture is moved, scaled and rotated, optionally
// blurred and faded over a grey background, cross-fading near the borders.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Filters/FilterObject.h"
#include "Resource/ResourceLabel.h"

namespace wek {

// One transition frame's values, given by the render stage.
struct LottieUpdateInfo {
  struct TransitionTransform {
    float inAlpha = 1.0f, inPosX = 0.0f, inPosY = 0.0f, inAnchorX = 0.0f, inAnchorY = 0.0f, inScaleX = 1.0f,
          inScaleY = 1.0f, inRotation = 0.0f;
    float outAlpha = 1.0f, outPosX = 0.0f, outPosY = 0.0f, outAnchorX = 0.0f, outAnchorY = 0.0f, outScaleX = 1.0f,
          outScaleY = 1.0f, outRotation = 0.0f;
  };
  // In order: in Gaussian blurriness, direction, radial amount, centre x,
  // y, type; then the same six for the out picture.
  using BlurParams = std::array<float, 12>;
  struct MaskImage {
    const uint8_t* pixels = nullptr;  // RGBA, rows top first
    int32_t width = 0, height = 0;
  };

  int64_t frameId = 0;
  std::shared_ptr<TransitionTransform> transform;
  std::shared_ptr<BlurParams> blur;
  std::shared_ptr<MaskImage> mask;
};

namespace frender {

class LottieFilter : public olmrender::FilterObject {
 public:
  using LottieUpdateInfo = wek::LottieUpdateInfo;

  LottieFilter();
  ~LottieFilter() override;

  const char* GetClassName() const override { return "FLottieFilter"; }
  const char* GetNickName() const override { return "FLottieFilterNick"; }

  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }
  void SetOutTexture(const Kestrel::Id& texture) { drawState_.FSTexture[1] = texture; }
  // In, then out.
  void UpdateTextures(const std::vector<Kestrel::Id>& textures) override;
  using olmrender::FilterObject::UpdateTextures;
  void SetLottieRGBAData(const uint8_t* pixels, int32_t width, int32_t height);
  void SetRenderRect(float width, float height);
  void SetRenderRect(float width, float height, float inMinX, float inMaxX, float inMinY, float inMaxY,
                     float outMinX, float outMaxX, float outMinY, float outMaxY);
  void SetTransitionTransform(const std::shared_ptr<LottieUpdateInfo::TransitionTransform>& transform);
  void SetBlurParams(const std::shared_ptr<LottieUpdateInfo::BlurParams>& blur);
  void DisableBlur() { P(16, 0) = 0.0f; }
  void DisableTransform() { P(15, 3) = 0.0f; }
  void ClearLottieData();
  // Without info the frame has no transform, blur or mask.
  void Update(const std::shared_ptr<LottieUpdateInfo>& info);
  // 0: the in picture, 1: the out picture.
  float GetNeedMirror(int32_t index) const;

  const std::array<float, 68>& GetParams() const { return *params_; }
  // Fragment texture 2; the invalid id without a mask.
  const Kestrel::Id& GetMaskTexture() const { return drawState_.FSTexture[2]; }

 protected:
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  float& P(int element, int component) { return (*params_)[static_cast<size_t>(element * 4 + component)]; }
  float P(int element, int component) const { return (*params_)[static_cast<size_t>(element * 4 + component)]; }
  void ReleaseMask();
  // Column-major matrix mapping output to source coordinates.
  std::array<float, 16> SourceMatrix(float scaleX, float scaleY, float rotation, float tx, float ty) const;

  std::unique_ptr<std::array<float, 68>> params_;
  Kestrel::ResourceLabel maskLabel_;
  Kestrel::TextureSetup maskSetup_;
  std::array<int32_t, 2> frameSize_{0, 0};
  std::array<int32_t, 2> renderSize_{0, 0};
};

}  // namespace frender
}  // namespace wek
