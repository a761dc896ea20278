/*
 * Draws the source texture twice into one pass, a luma pass and a chroma pass stacked one above
 * the other. Init computes the uniform arrays and builds two pipelines over a shared quad;
 * SetTexture puts the source into both draw states; Draw places the two viewports. Init and
 * SetTexture must both have run before Draw. What Init creates is held under one label, which the
 * destructor releases.
 */
#include "ColorConvert/RgbToYuvConverter.h"

#include "ColorConvert/ConverterQuad.h"
#include "ColorConvert/RgbToYuvPrograms.h"
#include "Core/Assertion.h"
#include "Engine/Render/AppContext.h"
#include "Filters/RenderStaticTables.h"
#include "Gfx/Gfx.h"

namespace olmrender {

namespace {

// Column `c` of the RGB-to-YCbCr matrix (one output component a column),
// scaled for the range, its fourth entry the range offset.
void PutColumn(float* out, const std::array<float, 16>& m, int c, float scale, float offset) {
  for (int i = 0; i < 3; ++i) out[i] = m[static_cast<size_t>(4 * c + i)] * scale;
  out[3] = offset;
}

// Writes the first 16 floats and leaves the uniforms behind the matrix alone. Entry 5 is the y
// scale, so -1 there mirrors the quad vertically.
void PutIdentity(float* out, bool flip) {
  for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  if (flip) out[5] = -1.0f;
}

}  // namespace

RgbToYuvConverter::RgbToYuvConverter(int mode, int colorStandard, int width, int height, bool flip, bool lumaFirst)
    : mode_(mode), colorStandard_(colorStandard), width_(width), height_(height), flip_(flip), lumaFirst_(lumaFirst) {
  PutIdentity(lumaVS_.data(), false);
  PutIdentity(chromaVS_.data(), false);
}

// Without Init appContext_ is still null and nothing is released.
RgbToYuvConverter::~RgbToYuvConverter() {
  if (label_.IsValid() && appContext_ && appContext_->gfx()->IsValid()) gfx().DestroyResources(label_);
}

Kestrel::Gfx& RgbToYuvConverter::gfx() const {
  o_assert(this->appContext_);
  return *appContext_->gfx();
}

void RgbToYuvConverter::Init(Kestrel::AppContext* appContext) {
  appContext_ = appContext;
  gfx().PushResourceLabel();

  const std::array<float, 16>& m = colorStandard_ == 2 ? kRgbToYuvMatBt601 : kRgbToYuvMatBt709;
  // Any mode but 0 counts as full range. Video range maps luma 0..1 to 16/255..235/255 and chroma
  // -0.5..0.5 to 16/255..240/255.
  const bool video = mode_ == 0;
  const float lumaScale = video ? 219.0f / 255.0f : 1.0f;
  const float chromaScale = video ? 224.0f / 255.0f : 1.0f;
  const float lumaOffset = video ? 16.0f / 255.0f : 0.0f;
  const float chromaOffset = video ? 128.0f / 255.0f : 0.5f;

  const bool flipped = flip_ == lumaFirst_;
  PutIdentity(lumaVS_.data(), flipped);
  PutIdentity(chromaVS_.data(), flipped);
  lumaVS_[16] = static_cast<float>(width_);
  // A target texel spans four source pixels, with its centre on the edge between the second and
  // third. For texel 0 that is x = 2, so the offsets reach the pixel centres 0.5, 1.5, 2.5 and
  // 3.5. This holds for widths divisible by 4.
  const float lumaOffsets[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
  for (int i = 0; i < 4; ++i) lumaVS_[20 + i] = lumaOffsets[i];
  // Chroma texel 0 is centred at source position (2, 1), so its samples land on (0.5, 0.5) and
  // (2.5, 0.5), one for each 2 x 2 block.
  const float chromaOffsets[8] = {static_cast<float>(width_), static_cast<float>(height_), -1.5f, -0.5f,
                                  0.5f, -0.5f, 0.0f, 0.0f};
  for (int i = 0; i < 8; ++i) chromaVS_[16 + i] = chromaOffsets[i];
  PutColumn(lumaFS_.data(), m, 0, lumaScale, lumaOffset);
  PutColumn(chromaFS_.data(), m, 1, chromaScale, chromaOffset);
  // Floats 8 to 11 stay zero, which keeps the shader's component swap off.
  PutColumn(chromaFS_.data() + 4, m, 2, chromaScale, chromaOffset);

  // Both draw states draw the one quad mesh.
  const Kestrel::Id quad = converter_quad::CreateMesh(gfx(), Kestrel::Usage::Immutable);
  lumaDraw_.Mesh[0] = quad;
  lumaDraw_.Pipeline = converter_quad::CreatePipeline(gfx(), RGBToYUV_YPlnaeProgram::Setup());
  chromaDraw_.Mesh[0] = quad;
  chromaDraw_.Pipeline = converter_quad::CreatePipeline(gfx(), RGBToYUV_UVPlnaeProgram::Setup());
  label_ = gfx().PopResourceLabel();
}

void RgbToYuvConverter::SetTexture(const Kestrel::Id& texture) {
  lumaDraw_.FSTexture[0] = texture;
  chromaDraw_.FSTexture[0] = texture;
}

void RgbToYuvConverter::DrawLuma(int y, int height) {
  gfx().ApplyViewPort(0, y, width_ / 4, height, false);
  gfx().ApplyDrawState(lumaDraw_);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, RGBToYUV_YPlnaeProgram::VSParam.hash, lumaVS_.data(),
                          RGBToYUV_YPlnaeProgram::VSParam.byteSize);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, RGBToYUV_YPlnaeProgram::FSParam.hash, lumaFS_.data(),
                          RGBToYUV_YPlnaeProgram::FSParam.byteSize);
  gfx().Draw(0, 1);
}

void RgbToYuvConverter::DrawChroma(int y, int height) {
  gfx().ApplyViewPort(0, y, width_ / 4, height, false);
  gfx().ApplyDrawState(chromaDraw_);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::VS, 0, RGBToYUV_UVPlnaeProgram::VSParam.hash, chromaVS_.data(),
                          RGBToYUV_UVPlnaeProgram::VSParam.byteSize);
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, RGBToYUV_UVPlnaeProgram::FSParam.hash, chromaFS_.data(),
                          RGBToYUV_UVPlnaeProgram::FSParam.byteSize);
  gfx().Draw(0, 1);
}

// With height 1080, luma takes rows 0..1079 and chroma 1080..1619; in the other order chroma takes
// 0..539 and luma 540..1619.
void RgbToYuvConverter::Draw() {
  if (lumaFirst_) {
    DrawLuma(0, height_);
    DrawChroma(height_, height_ / 2);
  } else {
    DrawChroma(0, height_ / 2);
    DrawLuma(height_ / 2, height_);
  }
}

}  // namespace olmrender
