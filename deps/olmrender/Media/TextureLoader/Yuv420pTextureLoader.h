// Three-plane YUV pictures of one chroma layout (4:2:0, 4:2:2 or 4:4:4),
// 8 or 10 bits; CUDA frames are downloaded first.
#pragma once

#include "Media/TextureLoader/TextureLoader.h"

namespace olmrender {

class Yuv420pTextureLoader : public TextureLoader {
 public:
  // chromaLayout: 0 = 4:2:0, 1 = 4:2:2, 2 = 4:4:4.
  Yuv420pTextureLoader(Kestrel::AppContext* appContext, bool frameFlag, int chromaLayout)
      : TextureLoader(appContext, frameFlag), chromaLayout(chromaLayout) {}

  bool CanLoad(const std::shared_ptr<cvn::MediaSample>& sample) override;
  std::shared_ptr<TextureFrame> CreateTextureFrame(
      const std::shared_ptr<cvn::MediaSample>& sample) override;
  bool IsCompatible(const std::shared_ptr<TextureFrame>& frame,
                    const std::shared_ptr<cvn::MediaSample>& sample) override;
  bool LoadFrame(const std::shared_ptr<cvn::MediaSample>& sample,
                 const std::shared_ptr<TextureFrame>& frame) override;

 private:
  int chromaLayout;
};

}  // namespace olmrender
