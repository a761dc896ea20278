// Where a composite clip shows its main stream and its inset (multiview)
// stream, as the application reports it per frame: rectangles x, y, w, h
// in fractions of the output, y from the top.
#pragma once

#include <array>

namespace wek {

struct MultiviewRectInfo {
  std::array<float, 4> multiviewRect{0.0f, 0.0f, 0.0f, 0.0f};
  std::array<float, 4> mainStreamRect{0.0f, 0.0f, 1.0f, 1.0f};
  float blendWidth = 0.0f;
  // The main stream is sub-model 1 and the inset sub-model 0.
  bool mainRight = false;
};

}  // namespace wek
