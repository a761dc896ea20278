// Reads what the renderer has just drawn into a render pass back into the
// decoded frame of a media sample, the frame that goes to the encoder.
// Readers run on the thread that owns the GL context of their app context.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Core/Assertion.h"
#include "Engine/Render/AppContext.h"
#include "Resource/Id.h"

namespace cvn {
class MediaSample;
}

namespace olmrender {

class TextureReader {
 public:
  using ReadCallback = std::function<void()>;

  // The output format (an AVPixelFormat) the reader produces most directly.
  virtual int GetPreferredPixelFormat() const = 0;
  // The formats of the frames the reader fills, in order of preference.
  virtual std::vector<int> GetSupportedPixelFormats() const = 0;
  // Fills the sample's frame (made when the sample has none) from the pass
  // (the default framebuffer when null). No reader calls the callback.
  virtual bool ReadFrame(std::shared_ptr<cvn::MediaSample>& sample, const Kestrel::Id* pass,
                         const ReadCallback& callback) = 0;
  virtual ~TextureReader() = default;

  // The first of the wanted formats that the reader supports, else -1.
  int ResolvePixelFormat(const std::vector<int>& wanted) const;

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }

 protected:
  Kestrel::Gfx& gfx() const {
    o_assert(this->appContext_);
    return *appContext_->gfx();
  }

  Kestrel::AppContext* appContext_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace olmrender
