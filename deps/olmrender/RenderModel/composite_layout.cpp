/*
 * Turns a layout into a pixel rectangle. Each value resolves by its own kind, then the anchor
 * decides whether the position names the top left corner or the centre. Only the parent's width
 * and height are read, so the result is an offset within the parent.
 */
#include "RenderModel/composite_layout.h"

namespace olmrender {

float LayoutValue::Resolve(float parentExtent, float scale) const {
  return IsRelative() ? parentExtent * relative : static_cast<float>(absolute) * scale;
}

// The literal's type picks the kind: 0 is absolute units, 1.0f the full fraction. Writing 1 for a
// size would mean one layout unit.
SubModelLayout::SubModelLayout() : x(0), y(0), width(1.0f), height(1.0f) {}

SubModelLayout::SubModelLayout(int32_t x, int32_t y, int32_t width, int32_t height)
    : x(x), y(y), width(width), height(height) {}

SubModelLayout::SubModelLayout(float x, float y, float width, float height)
    : x(x), y(y), width(width), height(height) {}

SubModelLayout::SubModelLayout(int32_t x, int32_t y, float width, float height)
    : x(x), y(y), width(width), height(height) {}

glm::vec4 SubModelLayout::Resolve(const glm::vec4& parent, float scale) const {
  const auto size = [scale](const LayoutValue& v, float extent) {
    const float s = v.Resolve(extent, scale);
    // A fraction of 0.001 of 640 pixels gives 0.64 and is raised to 1. Absolute sizes are left as
    // they are, so 0 units stays 0.
    return v.IsRelative() && s < 1.0f ? 1.0f : s;
  };
  const float w = size(width, parent[2]);
  const float h = size(height, parent[3]);
  const float px = x.Resolve(parent[2], scale);
  const float py = y.Resolve(parent[3], scale);
  // An anchor other than the two known ones leaves the position at 0, 0.
  glm::vec4 r(0.0f, 0.0f, w, h);
  if (anchor == kTopLeft) {
    r[0] = px;
    r[1] = py;
  } else if (anchor == kCenter) {
    r[0] = static_cast<float>(static_cast<double>(px) - static_cast<double>(w) * 0.5);
    r[1] = static_cast<float>(static_cast<double>(py) - static_cast<double>(h) * 0.5);
  }
  return r;
}

glm::vec4 SubModelLayout::ResolveBottomUp(const glm::vec4& parent, float scale) const {
  glm::vec4 r = Resolve(parent, scale);
  // Flips the rectangle's bottom edge: with a parent 100 high, y 10 and height 30 from the top
  // become y 60 from the bottom.
  r[1] = parent[3] - r[1] - r[3];
  return r;
}

}  // namespace olmrender
