/*
 * Holds a colour table in CPU memory until the filter is attached, then moves it into a 3D texture
 * and drops the CPU copy. Tables come in through the constructor as RGBA or through SetLutData as
 * RGB, and both check the byte count first. The in-pass flag decides the program, the uniform
 * block and the texture slot, so these have to agree.
 */
#include "Filters/ColorAdjustment/LutFilter.h"

#include <climits>

#include "ColorConvert/ColorConvertUtil.h"
#include "Filters/ColorAdjustment/LutPrograms.h"
#include "Gfx/Gfx.h"
#include "llog/llog.h"

namespace olmrender {

namespace {

// The number of texels, or 0 when a side is not positive or the RGBA table
// would not fit one texture upload.
uint64_t TexelCount(const LutFilter::Size& size) {
  if (size[0] <= 0 || size[1] <= 0 || size[2] <= 0) return 0;
  const uint64_t count =
      static_cast<uint64_t>(size[0]) * static_cast<uint64_t>(size[1]) * static_cast<uint64_t>(size[2]);
  return count * 4 > static_cast<uint64_t>(INT32_MAX) ? 0 : count;
}

}  // namespace

LutFilter::LutFilter(bool inPass) : params_(std::make_unique<std::array<float, 8>>()), inPass_(inPass) {
  *params_ = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
}

LutFilter::LutFilter(const Size& size, std::vector<uint8_t>&& rgba, bool inPass) : LutFilter(inPass) {
  // A refused table leaves data_ empty, so InitResources creates no texture until SetLutData
  // supplies a valid table.
  if (TexelCount(size) == 0 || rgba.size() != TexelCount(size) * 4) {
    LLOG(ERROR) << "lut table of " << size[0] << "x" << size[1] << "x" << size[2] << " with " << rgba.size()
                << " rgba bytes refused";
    return;
  }
  size_ = size;
  data_ = std::move(rgba);
}

LutFilter::~LutFilter() { lut_.Release(); }

void LutFilter::SetInputTexture(const Kestrel::Id& texture) {
  if (!inPass_) drawState_.FSTexture[0] = texture;
}

bool LutFilter::SetLutData(const Size& size, const std::vector<uint8_t>& rgb) {
  // A 33 x 33 x 33 table has 35937 texels, so exactly 107811 bytes must come in; they grow to
  // 143748 once the fourth channel is added.
  if (TexelCount(size) == 0 || rgb.size() != TexelCount(size) * 3) {
    LLOG(ERROR) << "lut table of " << size[0] << "x" << size[1] << "x" << size[2] << " with " << rgb.size()
                << " rgb bytes refused";
    return false;
  }
  size_ = size;
  ColorConvertUtil::Rgb2Rgba(rgb, data_);
  // Before attachment the converted table waits in data_ for InitResources.
  if (inited_) CreateLutTexture();
  return true;
}

void LutFilter::SetIntensity(float intensity) {
  (*params_)[0] = intensity;
  (*params_)[4] = intensity;
}

void LutFilter::InitResources() {
  FilterObject::InitResources();
  // Empty data_ means that nothing is waiting for upload.
  if (!data_.empty()) CreateLutTexture();
  LLOG(INFO) << "filter in pass: " << inPass_;
}

void LutFilter::CreateLutTexture() {
  // The lambda reads size_ and data_ through this, so data_ may be cleared only after Make has
  // returned.
  const Kestrel::Id texture = lut_.Make(gfx(), [this] {
    Kestrel::TextureSetup setup = Kestrel::TextureSetup::FromPixelData3D(size_[0], size_[1], size_[2], 1,
                                                                         Kestrel::PixelFormat::RGBA8,
                                                                         Kestrel::TextureSetup());
    setup.Sampler.MinFilter = Kestrel::TextureFilterMode::Linear;
    setup.Sampler.MagFilter = Kestrel::TextureFilterMode::Linear;
    setup.Sampler.WrapU = Kestrel::TextureWrapMode::ClampToEdge;
    setup.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
    setup.Sampler.WrapW = Kestrel::TextureWrapMode::ClampToEdge;
    setup.ImageData.NumFaces = 1;
    setup.ImageData.NumMipMaps = 1;
    setup.ImageData.Offsets[0][0] = 0;
    setup.ImageData.Sizes[0][0] = static_cast<int32_t>(data_.size());
    return gfx().CreateTextureResource(setup, data_.data(), static_cast<int32_t>(data_.size()));
  });
  // The in-pass program has no input texture, so the table takes slot 0 there and slot 1
  // otherwise. This is why SetInputTexture leaves slot 0 alone in in-pass mode: it would overwrite
  // the table.
  drawState_.FSTexture[inPass_ ? 0 : 1] = texture;
  data_.clear();
  data_.shrink_to_fit();
}

void LutFilter::ApplyUniforms() {
  const filter_program::Block& block = inPass_ ? lut_program::kInPassParams : lut_program::kParams;
  // The in-pass block starts at the fifth float. SetIntensity writes both halves, so the value
  // holds whichever mode is chosen before attachment.
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, block.hash, params_->data() + (inPass_ ? 4 : 0),
                          block.byteSize);
}

Kestrel::ShaderSetup LutFilter::GetShaderSetup() {
  return inPass_ ? lut_program::LutProgramGL() : lut_program::LutProgram();
}

}  // namespace olmrender
