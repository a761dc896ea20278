/*
 * Packs the settings of a transition frame into a block of 68 floats and holds the fragment
 * textures it is drawn with: in, out and an optional mask. Update turns one LottieUpdateInfo into
 * values and on/off flags; an absent transform or blur only has its flag cleared, while an absent
 * mask also loses its texture. ApplyUniforms sends the whole block. SetRenderRect has to come
 * before the first transform, because SetTransitionTransform reads the width and height back from
 * the block.
 */
#include "Render/DyrRender/WEKFilter/Filters/lottie_filter.h"

#include <cmath>
#include <iomanip>

#include "Gfx/Gfx.h"
#include "Render/DyrRender/WEKFilter/Filters/lottie_program.h"
#include "Util/texture_creation.h"
#include "llog/llog.h"

namespace wek {
namespace frender {

namespace {
// Column-major, so a translation sits at indices 12 to 14.
constexpr std::array<float, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}  // namespace

// Both source matrices start as identity: floats 12 to 27 (elements 3 to 6) for the in picture, 32
// to 47 (elements 8 to 11) for the out picture. The zero fill leaves the transform, blur and mask
// flags off.
LottieFilter::LottieFilter() : params_(std::make_unique<std::array<float, 68>>()) {
  params_->fill(0.0f);
  std::copy(kIdentity.begin(), kIdentity.end(), params_->begin() + 12);
  std::copy(kIdentity.begin(), kIdentity.end(), params_->begin() + 32);
  LLOG(INFO) << " LottieFilter construct " << static_cast<const void*>(this);
}

LottieFilter::~LottieFilter() {
  LLOG(INFO) << " LottieFilter destruct " << static_cast<const void*>(this);
  ClearLottieData();
}

void LottieFilter::UpdateTextures(const std::vector<Kestrel::Id>& textures) {
  CHECK(textures.size() == 2) << " lottie input texture size error " << textures.size();
  SetInputTexture(textures[0]);
  SetOutTexture(textures[1]);
}

// The device is touched only while the context is there and valid, but label and slot are reset
// either way, so a repeated call does nothing more. The mask flag P(16, 1) is not changed here:
// ClearLottieData clears it, SetLottieRGBAData sets it with the next texture.
void LottieFilter::ReleaseMask() {
  if (maskLabel_.IsValid() && appContext_ && appContext_->gfx()->IsValid()) gfx().DestroyResources(maskLabel_);
  maskLabel_ = Kestrel::ResourceLabel();
  drawState_.FSTexture[2] = Kestrel::Id();
}

void LottieFilter::ClearLottieData() {
  ReleaseMask();
  P(16, 1) = 0.0f;
  // 0x0 stands for no mask yet, so the next one may have another size without a logged change.
  frameSize_ = {0, 0};
}

void LottieFilter::SetLottieRGBAData(const uint8_t* pixels, int32_t width, int32_t height) {
  CHECK(width > 0 && height > 0) << " error w " << width << " or h " << height;
  // A new size drops the old texture so that the block below makes one that fits: 640x360 after
  // 320x180 logs both changes and recreates it. The first mask follows 0x0 and logs nothing.
  if (width != frameSize_[0] || height != frameSize_[1]) {
    if (frameSize_[0] != 0 || frameSize_[1] != 0) {
      if (width != frameSize_[0]) LLOG(ERROR) << " width change (" << width << "," << frameSize_[0];
      if (height != frameSize_[1]) LLOG(ERROR) << " height change (" << height << "," << frameSize_[1];
    }
    frameSize_ = {width, height};
    ReleaseMask();
  }
  if (!maskLabel_.IsValid()) {
    Kestrel::TextureSetup hint = Kestrel::TextureSetup::FromPixelData2D(width, height, 1, Kestrel::PixelFormat::RGBA8,
                                                                        Kestrel::TextureSetup());
    hint.TextureUsage = Kestrel::Usage::Stream;
    hint.Sampler.MinFilter = Kestrel::TextureFilterMode::Linear;
    hint.Sampler.MagFilter = Kestrel::TextureFilterMode::Linear;
    hint.Sampler.WrapU = Kestrel::TextureWrapMode::ClampToEdge;
    hint.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
    // Start content of 4 zero bytes a pixel, 32 bytes for 4x2. The factors are widened first so
    // that the product is not computed in int.
    const std::vector<uint8_t> blank(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    // What is created between push and pop belongs to maskLabel_, through which ReleaseMask
    // destroys it.
    gfx().PushResourceLabel();
    drawState_.FSTexture[2] =
        olmrender::CreateTextureWithRgbData(gfx(), blank.data(), width, height, hint, &maskSetup_, true);
    maskLabel_ = gfx().PopResourceLabel();
    P(16, 1) = 1.0f;
  } else {
    // A held texture and a set flag go together: the branch above establishes both and
    // ClearLottieData undoes both.
    CHECK(P(16, 1) == 1.0f) << "update when params_->fsParam.hasMask false";
    CHECK(drawState_.FSTexture[2].IsValid()) << " update lottie data met id Invalid";
  }
  // Null pixels leave the mask on with the texture as it is: blank if just made, else showing the
  // previous upload.
  if (pixels == nullptr) {
    LLOG(ERROR) << " lottie data nullptr";
    return;
  }
  if (drawState_.FSTexture[2].IsValid()) {
    olmrender::UpdateTextureContentWithRgbData(gfx(), drawState_.FSTexture[2], maskSetup_, pixels, width, height,
                                               true);
  }
}

void LottieFilter::SetRenderRect(float width, float height) {
  // A changed size is logged and then taken over; 0 means none was set. Truncated values are
  // compared, so 1080.4 after 1080 passes silently.
  if (renderSize_[0] != 0 && renderSize_[0] != static_cast<int32_t>(width)) {
    LLOG(ERROR) << " SetRenderRect render width mismatch( " << width << "," << renderSize_[0] << ")";
  }
  if (renderSize_[1] != 0 && renderSize_[1] != static_cast<int32_t>(height)) {
    LLOG(ERROR) << " SetRenderRect render height mismatch( " << height << "," << renderSize_[1] << ")";
  }
  renderSize_ = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
  P(0, 0) = width;
  P(0, 1) = height;
  LLOG(INFO) << std::fixed << "SetRenderRect screenRatio " << width / height << " renderWidth " << width
             << " renderHeight " << height;
}

void LottieFilter::SetRenderRect(float width, float height, float inMinX, float inMaxX, float inMinY, float inMaxY,
                                 float outMinX, float outMaxX, float outMinY, float outMaxY) {
  if (renderSize_[0] != 0 && renderSize_[0] != static_cast<int32_t>(width)) {
    LLOG(ERROR) << " lottie render width mismatch( " << width << "," << renderSize_[0] << ")";
  }
  if (renderSize_[1] != 0 && renderSize_[1] != static_cast<int32_t>(height)) {
    LLOG(ERROR) << " lottie render height mismatch( " << height << "," << renderSize_[1] << ")";
  }
  // The order is the block's layout: size in floats 0 and 1, the in picture's bounds in 2 to 5,
  // the out picture's in 6 to 9.
  const float values[10] = {width, height, inMinX, inMaxX, inMinY, inMaxY, outMinX, outMaxX, outMinY, outMaxY};
  std::copy(values, values + 10, params_->begin());
  LLOG(INFO) << std::fixed << "renderWidth " << width << " renderHeight " << height << " contenteInMinX " << inMinX
             << " contenteInMaxX " << inMaxX << " contenteInMinY " << inMinY << " contenteInMaxY " << inMaxY
             << " contenteOutMinX " << outMinX << " contenteOutMaxX " << outMaxX << " contenteOutMinY " << outMinY
             << " contenteOutMaxY " << outMaxY;
}

// Output to source divides by the scale, so scaleX 2 gives the factor 0.5; both scales must be
// nonzero. The rotation is in radians.
std::array<float, 16> LottieFilter::SourceMatrix(float scaleX, float scaleY, float rotation, float tx,
                                                 float ty) const {
  // identity scaled by (1/sx, 1/sy, 0), then rotated about z, then the
  // translation folded into the last column
  std::array<float, 16> m = kIdentity;
  m[0] = 1.0f / scaleX;
  m[5] = 1.0f / scaleY;
  m[10] = 0.0f;
  const float c = std::cos(rotation), s = std::sin(rotation);
  // S * Rz: column j of Rz scaled row by row
  const std::array<float, 4> col0{m[0] * c, m[5] * s, 0, 0};
  const std::array<float, 4> col1{-m[0] * s, m[5] * c, 0, 0};
  for (int i = 0; i < 4; ++i) {
    m[i] = col0[static_cast<size_t>(i)];
    m[4 + i] = col1[static_cast<size_t>(i)];
  }
  // The translation acts before rotation and scale, hence the product with the first two columns:
  // scaleX 2, no rotation and tx 0.1 give m[12] = 0.05. m[15] stays 1 because both columns have 0
  // in their fourth row.
  for (int i = 0; i < 4; ++i) m[12 + i] = m[i] * tx + m[4 + i] * ty + m[12 + i];
  return m;
}

void LottieFilter::SetTransitionTransform(const std::shared_ptr<LottieUpdateInfo::TransitionTransform>& t) {
  const float w = P(0, 0), h = P(0, 1);
  float ratio = 1.0f;
  // Without a usable render size the ratio stays 1, which avoids a division by zero.
  if (std::fabs(w) < 1e-6f || std::fabs(h) < 1e-6f) {
    LLOG(ERROR) << " error lottie render wh (" << w << "x" << h << ")";
  } else {
    ratio = h / w;
  }
  // Vertical offsets take the opposite sign to horizontal ones and are scaled by height over
  // width: at 1920x1080 the ratio is 0.5625, so a position 0.1 beyond the anchor gives ty 0.05625.
  const std::array<float, 16> in =
      SourceMatrix(t->inScaleX, t->inScaleY, t->inRotation, t->inAnchorX - t->inPosX, (t->inPosY - t->inAnchorY) * ratio);
  const std::array<float, 16> out = SourceMatrix(t->outScaleX, t->outScaleY, t->outRotation, t->outAnchorX - t->outPosX,
                                                 (t->outPosY - t->outAnchorY) * ratio);
  std::copy(in.begin(), in.end(), params_->begin() + 12);
  std::copy(out.begin(), out.end(), params_->begin() + 32);
  P(15, 3) = 1.0f;
  P(7, 0) = t->inAlpha;
  P(12, 0) = t->outAlpha;
  // Any rotation, or a scale below 1 on either axis, asks for mirroring: scales 0.8 and 1 give
  // 1.0, scales 1 and 1.2 without rotation give 0.0. The position plays no part.
  const auto needsMirror = [](float rotation, float sx, float sy) {
    return !(rotation == 0.0f) || sx < 1.0f || sy < 1.0f;
  };
  P(7, 1) = needsMirror(t->inRotation, t->inScaleX, t->inScaleY) ? 1.0f : 0.0f;
  P(12, 1) = needsMirror(t->outRotation, t->outScaleX, t->outScaleY) ? 1.0f : 0.0f;
}

// The twelve values are not contiguous in the block: P(13, 1) is skipped, so the in centre lands
// in P(13, 2) and P(13, 3), the out centre in P(15, 0) and P(15, 1). P(15, 3) next to them is the
// transform flag and must not be overwritten.
void LottieFilter::SetBlurParams(const std::shared_ptr<LottieUpdateInfo::BlurParams>& blur) {
  const LottieUpdateInfo::BlurParams& b = *blur;
  P(12, 2) = b[0];
  P(12, 3) = b[1];
  P(13, 0) = b[2];
  P(13, 2) = b[3];
  P(13, 3) = b[4];
  P(14, 0) = b[5];
  P(14, 1) = b[6];
  P(14, 2) = b[7];
  P(14, 3) = b[8];
  P(15, 0) = b[9];
  P(15, 1) = b[10];
  P(15, 2) = b[11];
  P(16, 0) = 1.0f;
}

void LottieFilter::Update(const std::shared_ptr<LottieUpdateInfo>& info) {
  // A transition frame the notifier gave no values for: plain cross-fade.
  if (!info) {
    DisableTransform();
    DisableBlur();
    ClearLottieData();
    return;
  }
  if (info->transform) {
    SetTransitionTransform(info->transform);
  } else {
    DisableTransform();
  }
  if (info->blur) {
    SetBlurParams(info->blur);
  } else {
    DisableBlur();
  }
  if (info->mask) {
    SetLottieRGBAData(info->mask->pixels, info->mask->width, info->mask->height);
  } else {
    // This frees the texture, so the next frame with a mask creates it anew.
    ClearLottieData();
  }
}

// Gives the result of the latest SetTransitionTransform, even after DisableTransform; 0 before the
// first one.
float LottieFilter::GetNeedMirror(int32_t index) const {
  if (index == 0) return P(7, 1);
  if (index == 1) return P(12, 1);
  LLOG(ERROR) << " GetNeedMirror error index " << index;
  return 0.0f;
}

void LottieFilter::ApplyUniforms() {
  // The 68 floats make exactly the 272 bytes declared by the program; both must change together.
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, WEKLottieProgram::kFSParamsHash, params_->data(),
                          WEKLottieProgram::kFSParamsBytes);
}

Kestrel::ShaderSetup LottieFilter::GetShaderSetup() { return WEKLottieProgram::Setup(); }

}  // namespace frender
}  // namespace wek
