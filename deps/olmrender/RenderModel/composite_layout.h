// Where a composite render model draws each of its sub-models: a rectangle
// of the composite's viewport given by an anchor and four values, each in
// layout units or as a fraction of the parent's width or height.
#pragma once

#include <cstdint>

#include <glm/vec4.hpp>

namespace olmrender {

struct LayoutValue {
  enum Kind : int32_t { kAbsolute = 0, kRelative = 1 };

  LayoutValue() = default;
  LayoutValue(int32_t units) : kind(kAbsolute), absolute(units) {}  // NOLINT: implicit by design
  LayoutValue(float fraction) : kind(kRelative), relative(fraction) {}  // NOLINT: implicit by design

  // Every kind other than kAbsolute counts as relative.
  bool IsRelative() const { return kind != kAbsolute; }
  // Units times the scale, or the fraction of the parent's extent.
  float Resolve(float parentExtent, float scale) const;

  int32_t kind = kAbsolute;
  union {
    int32_t absolute = 0;
    float relative;
  };
};

enum LayoutAnchor : int32_t { kTopLeft = 0, kCenter = 1 };

struct SubModelLayout {
  // The whole parent.
  SubModelLayout();
  SubModelLayout(int32_t x, int32_t y, int32_t width, int32_t height);
  SubModelLayout(float x, float y, float width, float height);
  SubModelLayout(int32_t x, int32_t y, float width, float height);

  // (x, y, width, height) in pixels, relative to the parent's origin, y
  // from the top; `scale` is pixels per layout unit. Relative sizes are at
  // least one pixel.
  glm::vec4 Resolve(const glm::vec4& parent, float scale) const;
  // The same with y measured from the parent's bottom edge (GL viewports).
  glm::vec4 ResolveBottomUp(const glm::vec4& parent, float scale) const;

  int32_t anchor = kTopLeft;
  LayoutValue x;
  LayoutValue y;
  LayoutValue width;
  LayoutValue height;
};

}  // namespace olmrender
