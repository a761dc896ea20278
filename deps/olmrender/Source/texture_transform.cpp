/*
 * Builds 3x3 matrices that scale and shift (u, v) onto one half of a frame or onto one lens's
 * picture. Two local helpers make the elementary matrices and the two public functions multiply
 * them together.
 */
#include "Source/texture_transform.h"

namespace olmrender {
namespace {

TextureTransform Translation(float x, float y) {
  TextureTransform m = TextureTransform::Identity();
  m(0, 2) = x;
  m(1, 2) = y;
  return m;
}

TextureTransform Scale(float x, float y) {
  TextureTransform m = TextureTransform::Identity();
  m(0, 0) = x;
  m(1, 1) = y;
  return m;
}

}  // namespace

TextureTransform MakeTextureTransformByOrientation(ImageLayout layout) {
  switch (layout.value()) {
    case 3: return Scale(0.5f, 1.0f);
    // The scale acts first, so u in 0..1 becomes 0.5..1; in the other order it would become
    // 0.25..0.75.
    case 4: return Translation(0.5f, 0.0f) * Scale(0.5f, 1.0f);
    case 5: return Scale(1.0f, 0.5f);
    case 6: return Translation(0.0f, 0.5f) * Scale(1.0f, 0.5f);
    default: return TextureTransform::Identity();
  }
}

TextureTransform MakeFisheyeLensTextureTransform(ImageLayout layout, uint64_t lens, bool mirrored) {
  // Each step multiplies on the right, so the last one acts first on (u, v).
  TextureTransform m = TextureTransform::Identity();
  if (layout == ImageLayout::RESPECTIVE_2_IMAGES) {
    if (lens == 1) m *= Translation(-1.0f, 0.0f);
    m *= Scale(2.0f, 1.0f);
  }
  // Mirroring lens 1 gives 1.5 - u, so 0.6 becomes 0.9; with the two-image step before it, the
  // result is 2 - 2u.
  if (mirrored) {
    if (lens == 0) m *= Translation(0.5f, 0.0f);
    if (lens == 1) m *= Translation(1.5f, 0.0f);
    m *= Scale(-1.0f, 1.0f);
  }
  return m;
}

}  // namespace olmrender
