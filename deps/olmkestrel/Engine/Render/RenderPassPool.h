// Offscreen render passes kept for reuse: a render-target texture of a given
// shape with the pass that draws into it. Acquire lends an item; Add gives
// it back to the idle list.
#pragma once

#include <cstdint>
#include <list>

#include "Core/Assertion.h"
#include "Engine/Render/AppContext.h"
#include "Gfx/Setup/PassSetup.h"
#include "Gfx/Setup/TextureSetup.h"
#include "Resource/Id.h"
#include "Resource/ResourceLabel.h"

namespace Kestrel {

struct RenderPassItem {
  RenderPassItem() = default;
  RenderPassItem(Id pass, const TextureSetup& textureSetup, const PassSetup& passSetup, ResourceLabel label)
      : pass(pass), textureSetup(textureSetup), passSetup(passSetup), label(label) {}
  // The render target: colour attachment 0 of the pass.
  Id Texture() const { return passSetup.ColorAttachments[0].Texture; }

  Id pass;
  TextureSetup textureSetup;
  PassSetup passSetup;
  ResourceLabel label;
};

class RenderPassPool {
 public:
  RenderPassPool(AppContext* context, uint64_t capacity) : appContext_(context), capacity(capacity) {}
  ~RenderPassPool() { destroyIdle(); }
  RenderPassPool(const RenderPassPool&) = delete;
  RenderPassPool& operator=(const RenderPassPool&) = delete;

  RenderPassItem Acquire(int32_t width, int32_t height, bool withDepth, bool multisample,
                         TextureWrapMode::Code wrap, TextureFilterMode::Code filter);
  void Add(const RenderPassItem& item) { items.push_back(item); }
  void Clear();
  size_t IdleCount() const { return items.size(); }

  Kestrel::Gfx& gfx() {
    o_assert(this->appContext_);
    return *appContext_->gfx();
  }

 private:
  void destroyIdle();

  AppContext* appContext_;
  uint64_t capacity;
  std::list<RenderPassItem> items;
};

}  // namespace Kestrel
