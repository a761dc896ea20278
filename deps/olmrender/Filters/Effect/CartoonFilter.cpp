/*
 * Runs the frame through a cartoon handle and then draws the handle's output buffer as an ordinary
 * texture. UpdateTextures drives each frame: it picks a processing size, lets the handle
 * initialise and process, and only then goes on to the base class. SetInputTexture swaps the given
 * texture for the handle's output, or keeps it while no output exists. The fixed size, the handle
 * and the uniforms live in one record.
 */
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
    : record_(std::make_unique<Record>()) {
  record_->handle = std::make_unique<CartoonHandle>(copyMode, transferType, accelType);
}

// The handle (with its effect, buffers, queue and images) first, then the
// record.
CartoonFilter::~CartoonFilter() {
  record_->handle.reset();
  record_.reset();
}

// Rounds down to even and raises to at least 4, so 641 x 3 becomes 640 x 4. A rejected size leaves
// the earlier one in force; as zero and negative values are rejected, this method cannot return to
// following the input's size.
void CartoonFilter::SetCartoonSize(int width, int height) {
  if (width <= 0 || height <= 0) {
    LLOG(ERROR) << "Invalid size. width:" << width << " height:" << height;
    return;
  }
  Record& r = *record_;
  r.cartoonWidth = std::max(width - width % 2, 4);
  r.cartoonHeight = std::max(height - height % 2, 4);
  if (r.cartoonWidth != width || r.cartoonHeight != height) {
    LLOG(WARNING) << "Expect width:" << width << " height:" << height << " Real width:" << r.cartoonWidth
                  << " height:" << r.cartoonHeight;
  }
}

void CartoonFilter::SetCopyMode(CopyMode mode) { record_->handle->SetCopyMode(mode); }
CopyMode CartoonFilter::GetCopyMode() const { return record_->handle->GetCopyMode(); }
ImageTransferType CartoonFilter::GetImageTransferType() const { return record_->handle->GetImageTransferType(); }
AlgoAccelType CartoonFilter::GetAlgoAccelType() const { return record_->handle->GetAlgoAccelType(); }

void CartoonFilter::UpdateTextures(const std::vector<Kestrel::Id>& textures,
                                   const std::vector<Kestrel::RenderPassItem>& passes) {
  // Returns before the base update too, so the textures bound earlier stay.
  if (passes.empty() || textures.empty()) {
    LLOG(ERROR) << "Invalid RenderPassItems.";
    return;
  }
  Record& r = *record_;
  int width = r.cartoonWidth, height = r.cartoonHeight;
  // No fixed size: follow the input, rounded down to even, so 1081 x 721 is processed at 1080 x
  // 720.
  if (width <= 0 || height <= 0) {
    const Kestrel::TextureSetup input = gfx().QueryTextureSetup(textures[0]);
    width = input.Width - input.Width % 2;
    height = input.Height - input.Height % 2;
  }
  // A one-pixel side has just been rounded to 0; this lifts it to 4.
  width = std::max(width, 4);
  height = std::max(height, 4);
  r.processingSize = {width, height};
  // Init runs on each update with the current size, which is how a new size takes effect. If it
  // fails, processing is skipped but the base update still follows.
  if (r.handle->Init(appContext_, width, height)) r.handle->Process(gfx(), textures[0], passes[0]);
  FilterObject::UpdateTextures(textures);
}

void CartoonFilter::SetInputTexture(const Kestrel::Id& texture) {
  // Until a handle set-up made the output buffer there is no cartoon to
  // draw: the input is shown as it is.
  const std::shared_ptr<AccelerationBuffer>& output = record_->handle->OutputBuffer();
  if (!output) {
    drawState_.FSTexture[0] = texture;
    return;
  }
  // Once the buffer exists it must have a valid texture id; an invalid one fails the CHECK instead
  // of being bound.
  const Kestrel::Id id = output->GetKestrelID();
  if (!id.IsValid()) CHECK(false);
  drawState_.FSTexture[0] = id;
}

void CartoonFilter::ApplyUniforms() {
  gfx().ApplyUniformBlock(Kestrel::ShaderStage::FS, 0, tone_program::kOriginParams.hash, record_->fsParams.data(),
                          tone_program::kOriginParams.byteSize);
}

Kestrel::ShaderSetup CartoonFilter::GetShaderSetup() { return tone_program::OriginProgram(); }

}  // namespace olmrender
