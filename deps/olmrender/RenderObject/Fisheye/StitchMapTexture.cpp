/*
 * Keeps one texture together with the label its resources are released by. Both ways of filling it
 * go through Resize, which replaces the texture only when the size differs, and then write the
 * texels. The context of the last creation is kept for the destructor, so it must outlive this
 * object.
 */
#include "RenderObject/Fisheye/StitchMapTexture.h"

#include "Base/ImageCPUData.h"
#include "Gfx/Gfx.h"
#include "Util/image_resource.h"
#include "llog/llog.h"

namespace olmrender {

StitchMapTexture::~StitchMapTexture() {
  if (label_.IsValid() && context_ && context_->gfx()->IsValid()) context_->gfx()->DestroyResources(label_);
}

void StitchMapTexture::Resize(Kestrel::AppContext* context, int width, int height) {
  if (texture_.IsValid() && width == width_ && height == height_) return;
  if (label_.IsValid()) context->gfx()->DestroyResources(label_);
  context_ = context;
  // Resources created between the push and the pop belong to the new label, so destroying it
  // releases them.
  context->gfx()->PushResourceLabel();
  texture_ = ImageResource::CreateImageResource(
      context, width, height, channels_ == 4 ? Kestrel::PixelFormat::RGBA32F : Kestrel::PixelFormat::R32F,
      filter_, filter_);
  label_ = context->gfx()->PopResourceLabel();
  width_ = width;
  height_ = height;
}

// Reads channels_ * 4 bytes, so `neutral` must hold at least channels_ floats.
void StitchMapTexture::FillNeutral(Kestrel::AppContext* context, const std::vector<float>& neutral) {
  Resize(context, 1, 1);
  UpdateTextureData(context, texture_, neutral.data(), channels_ * 4);
}

bool StitchMapTexture::Upload(Kestrel::AppContext* context, const ImageCPUData& map) {
  const long long bytes = static_cast<long long>(map.Width()) * map.Height() * channels_ * 4;
  // Tested before Resize, so a rejected map leaves the current texture in place. A 4 x 2 map of
  // four channels needs 128 bytes; a longer buffer passes.
  if (map.Width() <= 0 || map.Height() <= 0 || map.DataSize() < bytes) {
    LLOG(ERROR) << "stitch map of " << map.Width() << "x" << map.Height() << " holds " << map.DataSize()
                << " bytes, not " << bytes;
    return false;
  }
  Resize(context, map.Width(), map.Height());
  // A side past the GL's largest texture makes none: drawn, the map would be missing.
  if (context->gfx()->QueryResourceInfo(texture_).State != Kestrel::ResourceState::Valid) {
    LLOG(ERROR) << "no texture of a " << map.Width() << "x" << map.Height() << " stitch map";
    return false;
  }
  UpdateTextureData(context, texture_, map.Data(), static_cast<int>(bytes));
  return true;
}

}  // namespace olmrender
