/*
 * Brackets a creation callback with a label push and pop, so that whatever it makes can be
 * destroyed together.
 */
#include "Filters/OwnedTexture.h"

namespace olmrender {

Kestrel::Id OwnedTexture::Make(Kestrel::Gfx& gfx, const std::function<Kestrel::Id()>& create) {
  Release();
  gfx.PushResourceLabel();
  const Kestrel::Id texture = create();
  label_ = gfx.PopResourceLabel();
  gfx_ = &gfx;
  return texture;
}

void OwnedTexture::Release() {
  if (label_.IsValid() && gfx_ && gfx_->IsValid()) gfx_->DestroyResources(label_);
  // Clearing both makes a repeated Release harmless.
  label_ = Kestrel::ResourceLabel();
  gfx_ = nullptr;
}

}  // namespace olmrender
