/*
 * Fills in what beginning a pass does to its attachments and which textures it draws into. The
 * static PassAction forms set the flags of all attachments at once; the chained calls then change
 * one attachment each and return the same object. An attachment has its clear bit, its load bit or
 * neither, and neither means that its old content does not matter. The PassSetup::From forms set
 * only textures, so DefaultAction stays at its initial value, which clears.
 */
#include "Gfx/Setup/PassSetup.h"

namespace Kestrel {

PassAction PassAction::Clear(const Kestrel::Color& color, float depth, uint8_t stencil) {
  PassAction a;
  for (Kestrel::Color& c : a.Color) c = color;
  a.Depth = depth;
  a.Stencil = stencil;
  a.Flags = ClearAny;
  return a;
}

// A shorter list leaves the other slots at opaque black, and ClearAny still clears them.
PassAction PassAction::Clear(std::initializer_list<Kestrel::Color> colors, float depth, uint8_t stencil) {
  PassAction a;
  int32_t i = 0;
  for (const Kestrel::Color& c : colors) {
    if (i == GfxConfig::MaxNumColorAttachments) break;
    a.Color[i++] = c;
  }
  a.Depth = depth;
  a.Stencil = stencil;
  a.Flags = ClearAny;
  return a;
}

PassAction PassAction::Load() {
  PassAction a;
  a.Flags = LoadAny;
  return a;
}

PassAction PassAction::DontCare() {
  PassAction a;
  a.Flags = 0;
  return a;
}

PassAction& PassAction::ClearColor(int32_t index, const Kestrel::Color& color) {
  Color[index] = color;
  // The load bit goes as the clear bit comes, so the two never stand together: after Load() Flags
  // is 0x2F0, and index 2 removes 0x40 and adds 0x04, giving 0x2B4. The index must be 0 to 3, as
  // it is used unchecked for both the array and the shift.
  Flags = static_cast<uint16_t>((Flags & ~(LoadC0 << index)) | (ClearC0 << index));
  return *this;
}

PassAction& PassAction::ClearDepthStencil(float depth, uint8_t stencil) {
  Depth = depth;
  Stencil = stencil;
  Flags = static_cast<uint16_t>((Flags & ~LoadDS) | ClearDS);
  return *this;
}

PassAction& PassAction::LoadColor(int32_t index) {
  Flags = static_cast<uint16_t>((Flags & ~(ClearC0 << index)) | (LoadC0 << index));
  return *this;
}

PassAction& PassAction::LoadDepthStencil() {
  Flags = static_cast<uint16_t>((Flags & ~ClearDS) | LoadDS);
  return *this;
}

PassAction& PassAction::DontCareColor(int32_t index) {
  Flags = static_cast<uint16_t>(Flags & ~((ClearC0 | LoadC0) << index));
  return *this;
}

PassAction& PassAction::DontCareDepthStencil() {
  Flags = static_cast<uint16_t>(Flags & ~(ClearDS | LoadDS));
  return *this;
}

PassSetup PassSetup::From(Id colorTexture, Id depthStencilTexture) {
  PassSetup s;
  s.ColorAttachments[0].Texture = colorTexture;
  s.DepthStencilTexture = depthStencilTexture;
  return s;
}

PassSetup PassSetup::From(std::initializer_list<Id> colorTextures, Id depthStencilTexture) {
  PassSetup s;
  int32_t i = 0;
  for (const Id& id : colorTextures) {
    if (i == GfxConfig::MaxNumColorAttachments) break;
    s.ColorAttachments[i++].Texture = id;
  }
  s.DepthStencilTexture = depthStencilTexture;
  return s;
}

}  // namespace Kestrel
