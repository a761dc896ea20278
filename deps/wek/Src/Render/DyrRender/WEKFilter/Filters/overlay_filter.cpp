/*
 * Keeps a copy of the latest overlay picture in memory and brings it into fragment texture 1. A
 * picture given before initialisation waits in overlayData_ until InitResources uploads it; later
 * ones are uploaded directly by SetOverlayData.
 */
#include "Render/DyrRender/WEKFilter/Filters/overlay_filter.h"

#include "Gfx/Gfx.h"
#include "Render/DyrRender/WEKFilter/Filters/overlay_program.h"
#include "Util/texture_creation.h"
#include "llog/llog.h"

namespace wek {
namespace frender {

OverlayFilter::~OverlayFilter() {
  overlayTextureLabel_.Release();
  overlayData_.reset();
}

// An empty list leaves the input as it was, and ids after the first are ignored.
void OverlayFilter::UpdateTextures(const std::vector<Kestrel::Id>& textures) {
  if (!textures.empty()) SetInputTexture(textures.front());
}

void OverlayFilter::SetOverlayData(const std::vector<uint8_t>& data, const int& width, const int& height) {
  // The sign tests come first, so no negative size reaches the conversion to size_t. A 2x2 picture
  // needs 16 bytes; on refusal the earlier picture stays.
  if (width <= 0 || height <= 0 ||
      data.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    LLOG(ERROR) << " overlay data of " << data.size() << " bytes for " << width << "x" << height << " refused";
    return;
  }
  auto overlay = std::make_shared<OverlayData>();
  overlay->data = data;
  overlay->width = width;
  overlay->height = height;
  overlayData_ = std::move(overlay);
  // Before initialisation a newer picture simply replaces the waiting one, so only the last is
  // uploaded.
  if (IsInited()) UpdateOverlayImage();
}

void OverlayFilter::UpdateOverlayImage() {
  // overlayData_ must be set: SetOverlayData has just filled it, InitResources tests it.
  const OverlayData& overlay = *overlayData_;
  if (!overlayTextureLabel_.IsHeld()) {
    drawState_.FSTexture[1] = overlayTextureLabel_.Make(gfx(), [&] {
      // The 1x1 here is not the picture's size, which is passed separately to the create call
      // below.
      Kestrel::TextureSetup hint =
          Kestrel::TextureSetup::FromPixelData2D(1, 1, 1, Kestrel::PixelFormat::RGBA8, Kestrel::TextureSetup());
      hint.TextureUsage = Kestrel::Usage::Stream;
      hint.Sampler.MinFilter = Kestrel::TextureFilterMode::Linear;
      hint.Sampler.MagFilter = Kestrel::TextureFilterMode::Linear;
      hint.Sampler.WrapU = Kestrel::TextureWrapMode::ClampToEdge;
      hint.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
      return olmrender::CreateTextureWithRgbData(gfx(), overlay.data.data(), overlay.width, overlay.height, hint,
                                                 &overlaySetup_, true);
    });
    // The new texture's content is replaced with the same picture, as every
    // later picture is.
    olmrender::UpdateTextureContentWithRgbData(gfx(), drawState_.FSTexture[1], overlaySetup_, overlay.data.data(),
                                               overlay.width, overlay.height, true);
    return;
  }
  CHECK(drawState_.FSTexture[1].IsValid()) << " update overlay data met id Invalid";
  olmrender::UpdateTextureContentWithRgbData(gfx(), drawState_.FSTexture[1], overlaySetup_, overlay.data.data(),
                                             overlay.width, overlay.height, true);
}

// The base class is initialised first, then the waiting picture, if there is one, gets its
// texture.
void OverlayFilter::InitResources() {
  olmrender::FilterObject::InitResources();
  if (overlayData_) UpdateOverlayImage();
}

Kestrel::ShaderSetup OverlayFilter::GetShaderSetup() { return WEKOverlayProgram::Setup(); }

}  // namespace frender
}  // namespace wek
