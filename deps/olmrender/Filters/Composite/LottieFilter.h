// The transition between an in picture (slot 0) and an out picture (slot 1)
// (program in LottieProgram.h). A mask transition when an animation frame is
// present: the caller hands rendered RGBA frames every frame and their alpha
// mixes in and out. Otherwise a parametric one: each picture has its own 2D
// transform, opacity and optional directional and radial blurs.
// Its short name is the alpha blend filter's, "AlphaBlend".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Filters/FilterObject.h"
#include "Filters/OwnedTexture.h"

namespace olmrender {

class LottieFilter : public FilterObject {
 public:
  // Point A is where the picture's anchor B is moved to.
  struct TransitionTransform {
    float inOpacity, inAx, inAy, inBx, inBy, inScaleX, inScaleY, inRotation;
    float outOpacity, outAx, outAy, outBx, outBy, outScaleX, outScaleY, outRotation;
  };
  struct TransitionEffect {
    float inBlurAmount, inBlurDirection, inRadialAmount, inRadialCentreX, inRadialCentreY, inRadialType;
    float outBlurAmount, outBlurDirection, outRadialAmount, outRadialCentreX, outRadialCentreY, outRadialType;
  };
  // RGBA, 8 bits a channel, rows packed, first row first.
  struct LottieRGBAData {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
  };
  struct LottieUpdateInfo {
    int64_t frameId = 0;
    std::shared_ptr<TransitionTransform> transform;
    std::shared_ptr<TransitionEffect> effect;
    std::shared_ptr<LottieRGBAData> frame;
  };

  LottieFilter();
  ~LottieFilter() override;

  const char* GetClassName() const override { return "LottieFilter"; }
  const char* GetNickName() const override { return "AlphaBlend"; }
  void SetInputTexture(const Kestrel::Id& texture) override { drawState_.FSTexture[0] = texture; }
  void SetImageOutTexture(const Kestrel::Id& texture) { drawState_.FSTexture[1] = texture; }
  // Exactly two textures, in then out (a fatal check otherwise).
  void UpdateTextures(const std::vector<Kestrel::Id>& textures) override;
  using FilterObject::UpdateTextures;

  // One animation frame: a size change recreates the texture, the same size
  // only replaces its content. A side below 1 is a fatal check.
  void SetLottieRGBAData(const uint8_t* pixels, int32_t width, int32_t height);
  // The render size and both content rectangles over the whole picture.
  void SetRenderRect(float width, float height);
  // Content rectangles in texture coordinates of each picture; the stored
  // render size is only compared with.
  void SetRenderRect(float width, float height, float inMinX, float inMaxX, float inMinY, float inMaxY,
                     float outMinX, float outMaxX, float outMinY, float outMaxY);
  void SetTransitionTransform(const std::shared_ptr<TransitionTransform>& transform);
  void SetTransitionEffect(const std::shared_ptr<TransitionEffect>& effect);
  void DisableTransitionTransform() { P(15, 3) = 0.0f; }
  void DisableTransitionEffect() { P(16, 0) = 0.0f; }
  void ClearLottieData();
  // The per-frame entry: sets or clears all three parts.
  void UpdateLottie(const std::shared_ptr<LottieUpdateInfo>& info);
  // 0 the in picture, 1 the out picture: 1.0 when it is rotated or scaled
  // down, so that it counts as covering the whole output.
  float GetNeedMirror(int32_t index) const;

  const std::array<float, 68>& GetParams() const { return *params_; }

 protected:
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  float& P(int vector, int component) { return (*params_)[static_cast<size_t>(vector * 4 + component)]; }
  float P(int vector, int component) const { return (*params_)[static_cast<size_t>(vector * 4 + component)]; }
  // Writes the matrix (vectors first .. first + 3) and the flag vector.
  void SetPictureTransform(int first, int flags, float opacity, float ax, float ay, float bx, float by, float scaleX,
                           float scaleY, float rotation);
  void CheckRenderSize(float width, float height, const char* widthText, const char* heightText) const;

  std::unique_ptr<std::array<float, 68>> params_;
  OwnedTexture frame_;
  Kestrel::TextureSetup frameSetup_;
  std::array<int32_t, 2> frameSize_{0, 0};
  std::array<int32_t, 2> renderSize_{0, 0};
};

}  // namespace olmrender
