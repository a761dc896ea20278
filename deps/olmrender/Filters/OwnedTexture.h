// A texture a filter makes itself (a background, mask, look-up picture,
// animation frame) under a resource label of its own, so that it can be
// replaced or dropped without touching the filter's other resources.
#pragma once

#include <functional>

#include "Gfx/Gfx.h"
#include "Resource/ResourceLabel.h"

namespace olmrender {

class OwnedTexture {
 public:
  OwnedTexture() = default;
  OwnedTexture(const OwnedTexture&) = delete;
  OwnedTexture& operator=(const OwnedTexture&) = delete;
  // The owner releases it while its graphics module is alive.
  ~OwnedTexture() = default;

  bool IsHeld() const { return label_.IsValid(); }
  // Releases the texture held, then opens a new label on `gfx`, runs
  // `create` and keeps the label, also when the creation failed.
  Kestrel::Id Make(Kestrel::Gfx& gfx, const std::function<Kestrel::Id()>& create);
  // Destroys what the label holds, through the module it was made on.
  void Release();

 private:
  Kestrel::Gfx* gfx_ = nullptr;
  Kestrel::ResourceLabel label_;
};

}  // namespace olmrender
