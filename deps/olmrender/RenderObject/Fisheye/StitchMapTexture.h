// A float texture that holds one stitch map: created at the map's size under
// a resource label of its own, recreated when the size changes, and filled
// with a neutral value until a map arrives. A fetch at a texel centre reads
// the texel (the stitch programs take nearest texels and interpolate the
// maps by hand).
#pragma once

#include <vector>

#include "Engine/Render/AppContext.h"
#include "Gfx/GfxTypes.h"
#include "Resource/Id.h"
#include "Resource/ResourceLabel.h"

namespace olmrender {

class ImageCPUData;

class StitchMapTexture {
 public:
  // channels: 1 (R32F) or 4 (RGBA32F).
  StitchMapTexture(int channels, Kestrel::TextureFilterMode::Code filter) : channels_(channels), filter_(filter) {}
  ~StitchMapTexture();
  StitchMapTexture(const StitchMapTexture&) = delete;
  StitchMapTexture& operator=(const StitchMapTexture&) = delete;

  // One texel of `neutral` (channels values).
  void FillNeutral(Kestrel::AppContext* context, const std::vector<float>& neutral);
  // False when the map's bytes do not match its size and this texture's
  // texel, or when the GL makes no texture of that size.
  bool Upload(Kestrel::AppContext* context, const ImageCPUData& map);
  const Kestrel::Id& Id() const { return texture_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  void Resize(Kestrel::AppContext* context, int width, int height);

  int channels_;
  Kestrel::TextureFilterMode::Code filter_;
  Kestrel::AppContext* context_ = nullptr;
  Kestrel::Id texture_;
  Kestrel::ResourceLabel label_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace olmrender
