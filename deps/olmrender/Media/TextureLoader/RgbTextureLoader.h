// Packed RGB and RGBA pictures in system memory, 8 or 16 bits per channel.
#pragma once

#include "Media/TextureLoader/TextureLoader.h"

namespace olmrender {

class RgbTextureLoader : public TextureLoader {
 public:
  using TextureLoader::TextureLoader;

  bool CanLoad(const std::shared_ptr<cvn::MediaSample>& sample) override;
  std::shared_ptr<TextureFrame> CreateTextureFrame(
      const std::shared_ptr<cvn::MediaSample>& sample) override;
  // Only the size is compared.
  bool IsCompatible(const std::shared_ptr<TextureFrame>& frame,
                    const std::shared_ptr<cvn::MediaSample>& sample) override;
  bool LoadFrame(const std::shared_ptr<cvn::MediaSample>& sample,
                 const std::shared_ptr<TextureFrame>& frame) override;
};

}  // namespace olmrender
