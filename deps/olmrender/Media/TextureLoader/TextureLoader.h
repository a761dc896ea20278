// Turns one decoded video sample into the GL plane textures of a texture
// frame. The GL video texture asks its loaders in order whether they take a
// sample, reuses a compatible recycled frame or has the loader create one,
// then has the loader upload the sample. Every call runs with the app
// context's GL context current.
#pragma once

#include <memory>

namespace Kestrel {
class AppContext;
}

namespace cvn {
class MediaSample;
}

namespace olmrender {

class TextureFrame;

class TextureLoader {
 public:
  // `frameFlag` goes unchanged to every texture frame the loader creates.
  TextureLoader(Kestrel::AppContext* appContext, bool frameFlag)
      : appContext(appContext), frameFlag(frameFlag) {}
  virtual ~TextureLoader() = default;
  TextureLoader(const TextureLoader&) = delete;
  TextureLoader& operator=(const TextureLoader&) = delete;

  virtual bool CanLoad(const std::shared_ptr<cvn::MediaSample>& sample) = 0;
  // Plane textures sized for the sample; empty on failure.
  virtual std::shared_ptr<TextureFrame> CreateTextureFrame(
      const std::shared_ptr<cvn::MediaSample>& sample) = 0;
  // Whether an existing frame can receive this sample.
  virtual bool IsCompatible(const std::shared_ptr<TextureFrame>& frame,
                            const std::shared_ptr<cvn::MediaSample>& sample) = 0;
  // Blocks until GL has finished all work.
  virtual void Finish();
  // Uploads the sample's planes and sets the frame's rotation.
  virtual bool LoadFrame(const std::shared_ptr<cvn::MediaSample>& sample,
                         const std::shared_ptr<TextureFrame>& frame) = 0;

  bool GetFrameFlag() const { return frameFlag; }

 protected:
  Kestrel::AppContext* appContext;
  bool frameFlag;
};

}  // namespace olmrender
