// Two uniform blocks of one layout: the first for the one-image program,
// the second for the two-texture program, and the object that owns them.
// Writes and uploads go to the active block (the second when the object
// draws one texture per lens); the other keeps its first content.
#pragma once

#include <array>
#include <cstring>
#include <initializer_list>

#include <glm/mat4x4.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "RenderObject/plane_render_object.h"

namespace olmrender {

template <size_t Slots>
class ProgramVariantPair {
 public:
  void SetOwner(TextureRenderObject* owner) { owner_ = owner; }
  void SetTwoTextures(bool two) { active_ = two ? 1 : 0; }
  // The active block as the owner's "TexFormatParam" of the frame's first
  // texture, applied to fragment slot 0.
  void ApplyTextureFormat(MediaTexture* mediaTexture) {
    if (owner_) ApplyTexFormatParam(*owner_, mediaTexture, Active());
  }
  float* Active() { return blocks_[active_].data(); }
  const float* Active() const { return blocks_[active_].data(); }
  float* Slot(int slot) { return Active() + 4 * slot; }
  void SetMatrix(int slot, const glm::mat4& m) { std::memcpy(Slot(slot), glm::value_ptr(m), 64); }
  // Both blocks get the identity in the four slots from `slot` on.
  void InitIdentity(int slot) {
    for (auto& b : blocks_) std::memcpy(b.data() + 4 * slot, glm::value_ptr(glm::mat4(1.0f)), 64);
  }

 private:
  std::array<std::array<float, Slots * 4>, 2> blocks_{};
  int active_ = 0;
  TextureRenderObject* owner_ = nullptr;
};

// An object's three blocks owned by it and set for its layout (two textures
// or one image), with identities in the given vertex slots and in both
// texture-format matrices.
template <size_t VsSlots, size_t FsSlots, size_t TexSlots>
void InitProgramBlocks(TextureRenderObject* owner, ProgramVariantPair<VsSlots>& vs,
                       std::initializer_list<int> vsIdentitySlots, ProgramVariantPair<FsSlots>& fs,
                       ProgramVariantPair<TexSlots>& texFormat, bool twoTextures) {
  vs.SetOwner(owner);
  fs.SetOwner(owner);
  texFormat.SetOwner(owner);
  for (int slot : vsIdentitySlots) vs.InitIdentity(slot);
  texFormat.InitIdentity(0);
  texFormat.InitIdentity(4);
  vs.SetTwoTextures(twoTextures);
  fs.SetTwoTextures(twoTextures);
  texFormat.SetTwoTextures(twoTextures);
}

}  // namespace olmrender
