// Two uniform blocks of one layout: the first for the one-image program,
// the second for the two-texture program. Writes and uploads go to the
// active block (the second when the object draws one texture per lens);
// the other keeps its first content.
#pragma once

#include <array>
#include <cstring>
#include <initializer_list>

#include <glm/mat4x4.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace olmrender {

class MediaTexture;
class TextureRenderObject;

template <size_t Slots>
class ProgramVariantPair {
 public:
  void SetTwoTextures(bool two) { active_ = two ? 1 : 0; }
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
};

// An object's three blocks set for its layout (two textures or one image),
// with identities in the given vertex slots and in both texture-format
// matrices.
template <size_t VsSlots, size_t FsSlots, size_t TexSlots>
void InitProgramBlocks(ProgramVariantPair<VsSlots>& vs, std::initializer_list<int> vsIdentitySlots,
                       ProgramVariantPair<FsSlots>& fs, ProgramVariantPair<TexSlots>& texFormat, bool twoTextures) {
  for (int slot : vsIdentitySlots) vs.InitIdentity(slot);
  texFormat.InitIdentity(0);
  texFormat.InitIdentity(4);
  vs.SetTwoTextures(twoTextures);
  fs.SetTwoTextures(twoTextures);
  texFormat.SetTwoTextures(twoTextures);
}

// The "TexFormatParam" block of the object's frame: sampling matrix, colour
// matrix, chroma offset, box size and image size; applied to fragment slot 0.
void ApplyTexFormatParam(TextureRenderObject& object, MediaTexture* mediaTexture, float* block);

}  // namespace olmrender
