// Building and reading offsets in the conversion tests.
#pragma once

#include <string>
#include <vector>

#include "lens_offset/lens_offset.h"

namespace cvn::testing {

inline LensOffset Parsed(const std::string& text) {
  LensOffset o;
  o.Parse(text);
  return o;
}

// A two-lens legacy text, side by side in a w x h frame.
inline std::string Legacy2(int w, int h, float r, float cx0, float cy0, float cx1, float cy1,
                           int lensType = 41, int lensVersion = 12) {
  LensOffset o;
  o.SetOffsetVersion(0);
  o.SetLensCount(2);
  o.SetLensVersion(lensVersion);
  o.SetFisheyeCircles({cx0, cx1}, {cy0, cy1}, {r, r});
  o.SetRotations({180, 0}, {0, 0}, {0, 0});
  o.SetImageSizes({w, w}, {h, h});
  o.SetLensTypes({lensType, lensType});
  std::string text;
  o.Format(text);
  return text;
}

}  // namespace cvn::testing
