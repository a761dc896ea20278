// The frame both blur filters render in: the input copied into a pass of
// the reduced size (area-averaged), a number of blur passes between pool
// items of that size, and the result drawn into the viewport of the output
// pass (the first target, or the default pass). Without blur the input is
// drawn into the viewport directly.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "Engine/Render/RenderPassPool.h"
#include "Media/Graphics.h"

namespace olmrender {

struct ReducedBlurChain {
  Kestrel::Gfx& gfx;
  Graphics& graphics;
  Kestrel::RenderPassPool& pool;

  // pass(target, source, width, height, index) draws one blur pass from the
  // source texture into the target item, beginning and ending its pass.
  using Pass = std::function<void(const Kestrel::RenderPassItem&, const Kestrel::Id&, int, int, int)>;
  void Render(const Kestrel::Id& input, float downscale, int passes, const Pass& pass,
              const std::array<float, 4>& viewport, const std::vector<Kestrel::RenderPassItem*>& targets,
              const Kestrel::PassAction& action);
};

}  // namespace olmrender
