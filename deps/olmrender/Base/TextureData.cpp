/*
 * Pairs samples with textures by position and numbers the pictures of a frame, adding to whatever
 * the caller's list already holds.
 */
#include "Base/TextureData.h"

#include "llog/llog.h"

namespace olmrender {

bool WrapToTextureData(const std::vector<std::shared_ptr<cvn::MediaSample>>& samples,
                       const std::vector<std::shared_ptr<MediaTexture>>& textures, int first,
                       std::vector<TextureData>& out) {
  // Returns before the range check, so an empty group passes with any `first` and no textures.
  if (samples.empty()) return true;
  if (samples.size() > 2) {
    CHECK(false) << "more than 2 sub image of a virutal texture is not support yet: "
                 << samples.size();
  }
  // Two samples from `first` 2 need at least four textures; spare ones are ignored. The sign is
  // tested before the cast, which would turn a negative value into a huge one.
  CHECK(first >= 0 && static_cast<size_t>(first) + samples.size() <= textures.size())
      << "textures: " << textures.size() << ", first: " << first;
  const bool virtualTexture = samples.size() == 2;
  for (size_t i = 0; i < samples.size(); ++i) {
    TextureData entry;
    entry.mediaTexture = textures[static_cast<size_t>(first) + i];
    entry.mediaSample = samples[i];
    entry.subImage = virtualTexture ? static_cast<int32_t>(i) + 1 : 0;
    out.push_back(std::move(entry));
  }
  return true;
}

}  // namespace olmrender
