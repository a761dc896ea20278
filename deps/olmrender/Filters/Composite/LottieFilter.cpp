/*
 * Keeps the shader's 17 vectors in one float array that the setters write and ApplyUniforms sends
 * whole. UpdateLottie sets or switches off the transform, the effect and the animation frame in
 * turn. SetRenderRect has to run before a transform is set, because the transform takes the
 * output's aspect ratio from vector 0. The frame texture and the has-mask switch go up and down
 * together, and the shader samples slot 2 only while the switch is on.
 */
#include "Filters/Composite/LottieFilter.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Filters/Composite/LottieProgram.h"
#include "Gfx/Gfx.h"
#include "Util/texture_creation.h"
#include "llog/llog.h"

namespace olmrender {

LottieFilter::LottieFilter() : params_(std::make_unique<std::array<float, 68>>()) {
  params_->fill(0.0f);
  const glm::mat4 identity(1.0f);
  // Offsets 12 and 32 are vectors 3 and 8, the first columns of the in and out matrices.
  // Everything else starts at zero, both opacities and all switches included.
  std::copy_n(glm::value_ptr(identity), 16, params_->begin() + 12);
  std::copy_n(glm::value_ptr(identity), 16, params_->begin() + 32);
  LLOG(INFO) << " LottieFilter construct " << static_cast<const void*>(this);
}

LottieFilter::~LottieFilter() {
  LLOG(INFO) << " LottieFilter destruct " << static_cast<const void*>(this);
  ClearLottieData();
}

void LottieFilter::UpdateTextures(const std::vector<Kestrel::Id>& textures) {
  CHECK(textures.size() == 2) << " lottie input texture size error " << textures.size();
  SetInputTexture(textures[0]);
  SetImageOutTexture(textures[1]);
}

void LottieFilter::ClearLottieData() {
  // Slot 2 keeps the old id after the release, so the switch has to drop with it to keep the
  // shader from sampling that texture. The zero size makes the next frame count as a first one.
  frame_.Release();
  P(16, 1) = 0.0f;
  frameSize_ = {0, 0};
}

void LottieFilter::SetLottieRGBAData(const uint8_t* pixels, int32_t width, int32_t height) {
  CHECK(width > 0 && height > 0) << " error w " << width << " or h " << height;
  if (width != frameSize_[0] || height != frameSize_[1]) {
    // A first frame, or one after a clear, also differs from the stored 0 x 0 but is no size
    // change, so nothing is logged for it.
    if (frameSize_[0] != 0 || frameSize_[1] != 0) {
      if (width != frameSize_[0]) LLOG(ERROR) << " width change (" << width << "," << frameSize_[0];
      if (height != frameSize_[1]) LLOG(ERROR) << " height change (" << height << "," << frameSize_[1];
    }
    frameSize_ = {width, height};
    // Dropping the texture here is what sends the new size into the creation branch below instead
    // of the content update.
    frame_.Release();
  }
  if (!frame_.IsHeld()) {
    drawState_.FSTexture[2] = frame_.Make(gfx(), [&] {
      // The 1 x 1 setup only carries the sampler and usage settings; the frame's real size is
      // passed separately to the creation call.
      Kestrel::TextureSetup hint =
          Kestrel::TextureSetup::FromPixelData2D(1, 1, 1, Kestrel::PixelFormat::RGBA8, Kestrel::TextureSetup());
      hint.Sampler.MagFilter = Kestrel::TextureFilterMode::Linear;
      hint.Sampler.MinFilter = Kestrel::TextureFilterMode::Linear;
      hint.Sampler.WrapU = Kestrel::TextureWrapMode::ClampToEdge;
      hint.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
      hint.TextureUsage = Kestrel::Usage::Stream;
      return CreateTextureWithRgbData(gfx(), pixels, width, height, hint, &frameSetup_, true);
    });
    // The new texture already has this frame's pixels, so the update below is skipped. This is the
    // only place that raises the switch.
    P(16, 1) = 1.0f;
    return;
  }
  // The has-mask switch is the second component of FSParam 16.
  if (P(16, 1) != 1.0f) {
    ::llog::LogMessageFatal("params_->fsParam.hasMask", LLOG_FILE, __func__, __LINE__).stream()
        << "update when params_->fsParam.hasMask false";
  }
  const Kestrel::Id& kestrelId = drawState_.FSTexture[2];
  CHECK(kestrelId.IsValid()) << " update lottie data met id Invalid";
  UpdateTextureContentWithRgbData(gfx(), kestrelId, frameSetup_, pixels, width, height, true);
}

void LottieFilter::CheckRenderSize(float width, float height, const char* widthText, const char* heightText) const {
  // A stored side of 0 means that no size has been set yet, so there is nothing to compare. A
  // mismatch is only logged, and the caller goes on with the new size.
  if (renderSize_[0] != 0 && static_cast<float>(renderSize_[0]) != width)
    LLOG(ERROR) << widthText << width << "," << renderSize_[0] << ")";
  if (renderSize_[1] != 0 && static_cast<float>(renderSize_[1]) != height)
    LLOG(ERROR) << heightText << height << "," << renderSize_[1] << ")";
}

void LottieFilter::SetRenderRect(float width, float height, float inMinX, float inMaxX, float inMinY, float inMaxY,
                                 float outMinX, float outMaxX, float outMinY, float outMaxY) {
  CheckRenderSize(width, height, " lottie render width mismatch( ", " lottie render height mismatch( ");
  const float values[10] = {width, height, inMinX, inMaxX, inMinY, inMaxY, outMinX, outMaxX, outMinY, outMaxY};
  // The ten floats fill vectors 0 and 1 and the first half of vector 2, so their order has to stay
  // that of the shader's block.
  std::copy(values, values + 10, params_->begin());
  LLOG(INFO) << "renderWidth " << width << " renderHeight " << height << " contenteInMinX " << inMinX
             << " contenteInMaxX " << inMaxX << " contenteInMinY " << inMinY << " contenteInMaxY " << inMaxY
             << " contenteOutMinX " << outMinX << " contenteOutMaxX " << outMaxX << " contenteOutMinY " << outMinY
             << " contenteOutMaxY " << outMaxY;
}

void LottieFilter::SetRenderRect(float width, float height) {
  CheckRenderSize(width, height, " SetRenderRect render width mismatch( ", " SetRenderRect render height mismatch( ");
  // Stored after the check, so that the check compares with the previous size.
  renderSize_ = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
  const float values[10] = {width, height, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
  std::copy(values, values + 10, params_->begin());
  LLOG(INFO) << "SetRenderRect screenRatio " << width / height << " renderWidth " << width << " renderHeight "
             << height;
}

void LottieFilter::SetPictureTransform(int first, int flags, float opacity, float ax, float ay, float bx, float by,
                                       float scaleX, float scaleY, float rotation) {
  // Height over width, so vector 0 must already hold the render size; while it is still zero the
  // ratio is not a number. Neither scale may be 0, as both are divided by below.
  const float ratio = P(0, 1) / P(0, 0);
  P(flags, 0) = opacity;
  // Output coordinates to the picture's: translate, rotate, then scale.
  const glm::mat4 s = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f / scaleX, 1.0f / scaleY, 0.0f));
  const glm::mat4 r = glm::rotate(glm::mat4(1.0f), rotation, glm::vec3(0.0f, 0.0f, 1.0f));
  // Only x is negated, so a larger ay moves the picture towards lower v. With ax 0.75 and bx 0.5,
  // output u 0.75 reads the picture at 0.5. The y offset is multiplied by the ratio because the
  // shader works in units of the width, which keeps a rotation free of skew.
  const glm::mat4 t = glm::translate(glm::mat4(1.0f), glm::vec3(-(ax - bx), (ay - by) * ratio, 0.0f));
  const glm::mat4 m = s * r * t;
  // glm stores a matrix column by column, the order in which the shader puts its mat4 together
  // from four vectors.
  std::copy_n(glm::value_ptr(m), 16, params_->begin() + first * 4);
  // An unrotated picture at scale 1.2 gets 0.0, and one at 0.8 gets 1.0.
  P(flags, 1) = !(rotation == 0.0f) || scaleX < 1.0f || scaleY < 1.0f ? 1.0f : 0.0f;
}

void LottieFilter::SetTransitionTransform(const std::shared_ptr<TransitionTransform>& transform) {
  const TransitionTransform& t = *transform;
  SetPictureTransform(3, 7, t.inOpacity, t.inAx, t.inAy, t.inBx, t.inBy, t.inScaleX, t.inScaleY, t.inRotation);
  SetPictureTransform(8, 12, t.outOpacity, t.outAx, t.outAy, t.outBx, t.outBy, t.outScaleX, t.outScaleY,
                      t.outRotation);
  // Disabling the transform clears only this switch. The shader goes on using the opacities and
  // mirror flags written above, which keep their last values.
  P(15, 3) = 1.0f;
}

void LottieFilter::SetTransitionEffect(const std::shared_ptr<TransitionEffect>& effect) {
  const TransitionEffect& e = *effect;
  // Vector 12 is shared: its first half belongs to the out picture's transform, its second half to
  // this effect, so neither setter may write the whole vector.
  P(12, 2) = e.inBlurAmount;
  P(12, 3) = e.inBlurDirection;
  P(13, 0) = e.inRadialAmount;
  P(13, 2) = e.inRadialCentreX;
  P(13, 3) = e.inRadialCentreY;
  P(14, 0) = e.inRadialType;
  P(14, 1) = e.outBlurAmount;
  P(14, 2) = e.outBlurDirection;
  P(14, 3) = e.outRadialAmount;
  P(15, 0) = e.outRadialCentreX;
  P(15, 1) = e.outRadialCentreY;
  P(15, 2) = e.outRadialType;
  P(16, 0) = 1.0f;
}

// Neither info nor its frame's pixels are checked here. While a frame is present the shader
// returns before it looks at the transform or effect, yet both are still stored. An update without
// a frame releases the texture, so the next frame creates it again.
void LottieFilter::UpdateLottie(const std::shared_ptr<LottieUpdateInfo>& info) {
  if (info->transform)
    SetTransitionTransform(info->transform);
  else
    DisableTransitionTransform();
  if (info->effect)
    SetTransitionEffect(info->effect);
  else
    DisableTransitionEffect();
  if (info->frame)
    SetLottieRGBAData(info->frame->pixels, info->frame->width, info->frame->height);
  else
    ClearLottieData();
}

float LottieFilter::GetNeedMirror(int32_t index) const {
  if (index == 0) return P(7, 1);
  if (index == 1) return P(12, 1);
  LLOG(ERROR) << " GetNeedMirror error index " << index;
  return 0.0f;
}

void LottieFilter::ApplyUniforms() {
  // The 272 bytes sent are the 68 floats of params_, so the array and the block have to grow
  // together.
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, lottie_program::kParams.hash, params_->data(),
                          lottie_program::kParams.byteSize);
}

Kestrel::ShaderSetup LottieFilter::GetShaderSetup() { return lottie_program::LottieProgram(); }

}  // namespace olmrender
