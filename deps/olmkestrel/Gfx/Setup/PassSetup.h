// What beginning a pass does to its attachments, and how a pass is built.
#pragma once

#include <initializer_list>

#include "Gfx/GfxTypes.h"
#include "Resource/Id.h"
#include "Resource/Locator.h"

namespace Kestrel {

// The default is opaque black, because alpha alone starts at 1.
struct Color {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};

class PassAction {
 public:
  // The bits of colour attachment n are found as ClearC0 << n and LoadC0 << n, so each group of
  // four must stay consecutive and in order. There is no room for a fifth colour: ClearC0 << 4 is
  // already LoadC0.
  enum Bits : uint16_t {
    ClearC0 = 1 << 0, ClearC1 = 1 << 1, ClearC2 = 1 << 2, ClearC3 = 1 << 3,
    LoadC0 = 1 << 4, LoadC1 = 1 << 5, LoadC2 = 1 << 6, LoadC3 = 1 << 7,
    ClearDS = 1 << 8, LoadDS = 1 << 9,
    ClearAny = ClearC0 | ClearC1 | ClearC2 | ClearC3 | ClearDS,
    LoadAny = LoadC0 | LoadC1 | LoadC2 | LoadC3 | LoadDS,
  };

  PassAction() = default;
  static PassAction Clear(const Kestrel::Color& color = Kestrel::Color(), float depth = 1.0f, uint8_t stencil = 0);
  // At most four colours are taken.
  static PassAction Clear(std::initializer_list<Kestrel::Color> colors, float depth = 1.0f, uint8_t stencil = 0);
  static PassAction Load();
  static PassAction DontCare();
  PassAction& ClearColor(int32_t index, const Kestrel::Color& color);
  PassAction& ClearDepthStencil(float depth, uint8_t stencil);
  PassAction& LoadColor(int32_t index);
  PassAction& LoadDepthStencil();
  PassAction& DontCareColor(int32_t index);
  PassAction& DontCareDepthStencil();

  Kestrel::Color Color[GfxConfig::MaxNumColorAttachments];
  float Depth = 1.0f;
  uint8_t Stencil = 0;
  // A default-constructed action therefore clears all colours and depth-stencil (0x10F) with the
  // values above.
  uint16_t Flags = ClearAny;
};

class PassSetup {
 public:
  struct Attachment {
    Id Texture;
    uint16_t MipLevel = 0;
    uint16_t Slice = 0;
  };

  static PassSetup From(Id colorTexture, Id depthStencilTexture = Id());
  // At most four colour textures are taken.
  static PassSetup From(std::initializer_list<Id> colorTextures, Id depthStencilTexture = Id());

  // The member has the name of its type; the initialiser still finds the type, since a name before
  // :: is looked up among types and namespaces only.
  Kestrel::Locator Locator = Locator::NonShared();
  Attachment ColorAttachments[GfxConfig::MaxNumColorAttachments];
  Id DepthStencilTexture;
  PassAction DefaultAction;
};

}  // namespace Kestrel
