/*
 * Carries an image through shrink, blur and output using pooled passes. Each blur pass reads the
 * item the last one wrote, and items go back to the pool once they have been read. The callback
 * has to begin and end its own pass, because none is open when it is called.
 */
#include "Filters/Effect/ReducedBlurChain.h"

#include <algorithm>

#include "Gfx/Gfx.h"

namespace olmrender {

void ReducedBlurChain::Render(const Kestrel::Id& input, float downscale, int passes, const Pass& pass,
                              const std::array<float, 4>& viewport,
                              const std::vector<Kestrel::RenderPassItem*>& targets,
                              const Kestrel::PassAction& action) {
  const Kestrel::TextureSetup texture = gfx.QueryTextureSetup(input);
  // An input smaller than the downscale keeps one texel.
  const int w = std::max(1, static_cast<int>(static_cast<float>(texture.Width) / downscale));
  // The fraction is cut off: 1080 rows at downscale 4 give 270, while 3 rows give 0.75, hence 0,
  // raised to 1.
  const int h = std::max(1, static_cast<int>(static_cast<float>(texture.Height) / downscale));
  GraphicsDrawOptions intoViewport;
  intoViewport.viewport = glm::vec4(viewport[0], viewport[1], viewport[2], viewport[3]);
  const auto drawOut = [&](const Kestrel::Id& source) {
    if (targets.empty() || targets.front() == nullptr)
      gfx.BeginDefaultPassWithAction(action);
    else
      gfx.BeginPassWithAction(targets.front()->pass, action);
    graphics.DrawQuad(source, intoViewport);
    gfx.EndPass();
  };
  if (passes <= 0) {
    drawOut(input);
    return;
  }
  const auto acquire = [&] {
    return pool.Acquire(w, h, false, false, Kestrel::TextureWrapMode::ClampToEdge, Kestrel::TextureFilterMode::Linear);
  };
  Kestrel::RenderPassItem current = acquire();
  gfx.BeginPassWithAction(current.pass, action);
  graphics.DrawQuadWithBoxSampling(input, {});
  gfx.EndPass();
  for (int i = 0; i < passes; ++i) {
    // Acquired before current goes back, so a pass never samples the item it draws into. At most
    // two items are held at once.
    const Kestrel::RenderPassItem next = acquire();
    pass(next, current.Texture(), w, h, i);
    pool.Add(current);
    current = next;
  }
  drawOut(current.Texture());
  // Returned only after the final draw has sampled it.
  pool.Add(current);
}

}  // namespace olmrender
