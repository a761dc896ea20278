// The slot of a platform pixel-buffer reader. This platform has none: it
// never initialises, so the reader factory never chooses it.
#pragma once

#include "Media/TextureReader/TextureReader.h"

namespace olmrender {

class PixelBufferTextureReader : public TextureReader {
 public:
  // Stores the values; -2, not available.
  int Init(Kestrel::AppContext* appContext, int width, int height);

  int GetPreferredPixelFormat() const override;
  std::vector<int> GetSupportedPixelFormats() const override;
  // False, touching nothing.
  bool ReadFrame(std::shared_ptr<cvn::MediaSample>& sample, const Kestrel::Id* pass,
                 const ReadCallback& callback) override;
};

}  // namespace olmrender
