#include "Filters/Effect/CartoonFilter.h"

#include <algorithm>

#include "Algo/AccelerationBuffer.h"
#include "Algo/CartoonHandle.h"
#include "Filters/ColorAdjustment/ToneProgram.h"
#include "Gfx/Gfx.h"
#include "llog/llog.h"

namespace olmrender {

CartoonFilter::CartoonFilter()
    : CartoonFilter(CopyMode::DOUBLEBUFFER_COPY, ImageTransferType::AUTO, AlgoAccelType::AUTO) {}

CartoonFilter::CartoonFilter(CopyMode copyMode, ImageTransferType transferType, AlgoAccelType accelType)
    : handle_(std::make_unique<CartoonHandle>(copyMode, transferType, accelType)) {}

CartoonFilter::~CartoonFilter() = default;

void CartoonFilter::SetCartoonSize(int width, int height) {
  if (width <= 0 || height <= 0) {
    LLOG(ERROR) << "Invalid size. width:" << width << " height:" << height;
    return;
  }
  cartoonWidth_ = std::max(width - width % 2, 4);
  cartoonHeight_ = std::max(height - height % 2, 4);
  if (cartoonWidth_ != width || cartoonHeight_ != height) {
    LLOG(WARNING) << "Expect width:" << width << " height:" << height << " Real width:" << cartoonWidth_
                  << " height:" << cartoonHeight_;
  }
}

void CartoonFilter::SetCopyMode(CopyMode mode) { handle_->SetCopyMode(mode); }
CopyMode CartoonFilter::GetCopyMode() const { return handle_->GetCopyMode(); }
ImageTransferType CartoonFilter::GetImageTransferType() const { return handle_->GetImageTransferType(); }
AlgoAccelType CartoonFilter::GetAlgoAccelType() const { return handle_->GetAlgoAccelType(); }

void CartoonFilter::UpdateTextures(const std::vector<Kestrel::Id>& textures,
                                   const std::vector<Kestrel::RenderPassItem>& passes) {
  if (passes.empty() || textures.empty()) {
    LLOG(ERROR) << "Invalid RenderPassItems.";
    return;
  }
  int width = cartoonWidth_, height = cartoonHeight_;
  if (width <= 0 || height <= 0) {
    const Kestrel::TextureSetup input = gfx().QueryTextureSetup(textures[0]);
    width = input.Width - input.Width % 2;
    height = input.Height - input.Height % 2;
  }
  width = std::max(width, 4);
  height = std::max(height, 4);
  processingSize_ = {width, height};
  if (handle_->Init(appContext_, width, height)) handle_->Process(gfx(), textures[0], passes[0]);
  FilterObject::UpdateTextures(textures);
}

void CartoonFilter::SetInputTexture(const Kestrel::Id& texture) {
  // Until a handle set-up made the output buffer there is no cartoon to
  // draw: the input is shown as it is.
  const std::shared_ptr<AccelerationBuffer>& output = handle_->OutputBuffer();
  if (!output) {
    drawState_.FSTexture[0] = texture;
    return;
  }
  const Kestrel::Id id = output->GetKestrelID();
  if (!id.IsValid()) CHECK(false);
  drawState_.FSTexture[0] = id;
}

void CartoonFilter::ApplyUniforms() {
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, tone_program::kOriginParams.hash, fsParams_.data(),
                          tone_program::kOriginParams.byteSize);
}

Kestrel::ShaderSetup CartoonFilter::GetShaderSetup() { return tone_program::OriginProgram(); }

}  // namespace olmrender
