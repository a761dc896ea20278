// A small drawing helper bound to one engine context: draws a texture as a
// quad into the render pass currently begun (plainly, box-filtered, with
// horizontal repeat padding or mirror padding) and draws CPU bitmaps.
#pragma once

#include <optional>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "Gfx/Setup/GfxSetup.h"
#include "Resource/Id.h"
#include "Resource/ResourceLabel.h"

namespace Kestrel {
class AppContext;
class Gfx;
}  // namespace Kestrel

namespace olmrender {

struct GraphicsDrawOptions {
  // Upside down (clip-space y negated) only when present and true.
  std::optional<bool> flipY;
  // x, y, width, height in pixels of the pass; absent: the whole pass.
  std::optional<glm::vec4> viewport;
  // Applied to the quad's texture coordinates (DrawQuad only).
  std::optional<glm::mat4> textureMatrix;
};

// A bitmap's texture kept between draws; empty while its texture is invalid.
struct GraphicsBitmapCache {
  Kestrel::Id texture;
  Kestrel::ResourceLabel label;
  Kestrel::Gfx* gfx = nullptr;
};

class Graphics {
 public:
  explicit Graphics(Kestrel::AppContext* appContext);
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  void DrawQuad(const Kestrel::Id& texture, const GraphicsDrawOptions& options);
  // Averages source texels when the texture is larger than the pass.
  void DrawQuadWithBoxSampling(const Kestrel::Id& texture, const GraphicsDrawOptions& options);
  // Widens the image to the target width by repeating it horizontally.
  void DrawQuadWithRepeatPadding(const Kestrel::Id& texture, const GraphicsDrawOptions& options,
                                 const glm::vec2& imageSize, const glm::vec2& targetSize);
  // Enlarges the image to the target size by mirroring it past its right and top edges.
  void DrawQuadWithMirrorPadding(const Kestrel::Id& texture, const GraphicsDrawOptions& options,
                                 const glm::vec2& imageSize, const glm::vec2& targetSize);
  // At its own pixel size, its lower left corner at the fractions of the pass.
  void DrawBitmap(const uint8_t* pixels, int width, int height, int channels, float xFraction, float yFraction,
                  GraphicsBitmapCache* cache);

  Kestrel::Id GetQuadPipeline(const Kestrel::DisplayAttrs& attrs);
  Kestrel::Id GetNormalPipeline(const Kestrel::DisplayAttrs& attrs);
  // Mode 1 repeat padding, 2 mirror padding; the invalid Id for 0.
  Kestrel::Id GetPaddingPipeline(const Kestrel::DisplayAttrs& attrs, int mode);

 private:
  Kestrel::Gfx& gfx() const;
  void Bind(const Kestrel::Id& pipeline, const Kestrel::Id& texture, const GraphicsDrawOptions& options);
  void DrawPadded(const Kestrel::Id& texture, const GraphicsDrawOptions& options, int mode, const glm::vec2& ratios);

  Kestrel::AppContext* appContext_;
  Kestrel::ResourceLabel label_;
  Kestrel::Id quadMesh_;
};

}  // namespace olmrender
