// Packs an RGBA texture into an NV12 image drawn into the RGBA8 target the
// caller has begun, (width / 4) x (height * 3 / 2) texels: luma four samples
// per texel, then the chroma (U, V) pairs of each 2 x 2 block's first
// column and second row. Every value is clamped to 0..1 by the target.
#pragma once

#include <array>

#include "Gfx/Setup/PipelineSetup.h"
#include "Resource/Id.h"
#include "Resource/ResourceLabel.h"

namespace Kestrel {
class AppContext;
class Gfx;
}  // namespace Kestrel

namespace olmrender {

class RgbToYuvConverter {
 public:
  // mode 0 video range, 1 full range; colorStandard 2 BT.601, else BT.709.
  // With flip == lumaFirst the picture is drawn upside down (the source's
  // top row comes out first).
  RgbToYuvConverter(int mode, int colorStandard, int width, int height, bool flip, bool lumaFirst);
  ~RgbToYuvConverter();
  RgbToYuvConverter(const RgbToYuvConverter&) = delete;
  RgbToYuvConverter& operator=(const RgbToYuvConverter&) = delete;

  void Init(Kestrel::AppContext* appContext);
  void SetTexture(const Kestrel::Id& texture);
  // Both planes, into the pass the caller has begun.
  void Draw();

 private:
  Kestrel::Gfx& gfx() const;
  void DrawLuma(int y, int height);
  void DrawChroma(int y, int height);

  Kestrel::AppContext* appContext_ = nullptr;
  int mode_;
  int colorStandard_;
  int width_;
  int height_;
  bool flip_;
  bool lumaFirst_;
  Kestrel::ResourceLabel label_;
  std::array<float, 24> lumaVS_{};
  std::array<float, 24> chromaVS_{};
  std::array<float, 4> lumaFS_{};
  std::array<float, 12> chromaFS_{};
  Kestrel::DrawState lumaDraw_;
  Kestrel::DrawState chromaDraw_;
};

}  // namespace olmrender
