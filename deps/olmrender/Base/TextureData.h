// One picture of a frame: its media texture and/or its decoded sample, and
// which sub image of the frame it is.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace cvn {
class MediaSample;
}

namespace olmrender {

class MediaTexture;

struct TextureData {
  std::shared_ptr<MediaTexture> mediaTexture;
  std::shared_ptr<cvn::MediaSample> mediaSample;
  // 0: the whole picture of a single-image frame; 1 and 2: the first and the
  // second picture of a frame recorded as two pictures (a virtual texture).
  int32_t subImage = 0;
};

// Appends one entry per sample, the sample's texture taken from `textures`
// starting at `first`; one sample is sub image 0, two are 1 and 2. Three or
// more samples are a fatal check. True.
bool WrapToTextureData(const std::vector<std::shared_ptr<cvn::MediaSample>>& samples,
                       const std::vector<std::shared_ptr<MediaTexture>>& textures, int first,
                       std::vector<TextureData>& out);

}  // namespace olmrender
