// NV12 and P010 pictures in system memory (CUDA frames are downloaded
// first): a luma plane and an interleaved chroma plane.
#pragma once

#include "Media/TextureLoader/TextureLoader.h"

namespace olmrender {

class Nv12TextureLoader : public TextureLoader {
 public:
  using TextureLoader::TextureLoader;

  bool CanLoad(const std::shared_ptr<cvn::MediaSample>& sample) override;
  std::shared_ptr<TextureFrame> CreateTextureFrame(
      const std::shared_ptr<cvn::MediaSample>& sample) override;
  bool IsCompatible(const std::shared_ptr<TextureFrame>& frame,
                    const std::shared_ptr<cvn::MediaSample>& sample) override;
  bool LoadFrame(const std::shared_ptr<cvn::MediaSample>& sample,
                 const std::shared_ptr<TextureFrame>& frame) override;
};

}  // namespace olmrender
