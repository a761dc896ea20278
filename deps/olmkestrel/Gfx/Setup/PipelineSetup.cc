/*
 * Builds pipeline descriptions from a shader, with or without a layout for input slot 0, and
 * decides whether two descriptions count as the same pipeline.
 */
#include "Gfx/Setup/PipelineSetup.h"

#include <cmath>

namespace Kestrel {

PipelineSetup PipelineSetup::FromShader(const Id& shader) {
  PipelineSetup s;
  s.Shader = shader;
  return s;
}

PipelineSetup PipelineSetup::FromLayoutAndShader(const VertexLayout& layout, const Id& shader) {
  PipelineSetup s;
  s.Layouts[0] = layout;
  s.Shader = shader;
  return s;
}

// Blend colours match within 0.001 per channel, so 0.5 equals 0.5005 but not 0.502. Such equality
// is not transitive, and a hash over the exact floats would not agree with it.
bool PipelineSetup::Equals(const PipelineSetup& rhs) const {
  if (Shader != rhs.Shader || Locator != rhs.Locator) return false;
  if (BlendState.Packed() != rhs.BlendState.Packed()) return false;
  for (int i = 0; i < 4; ++i) {
    // a NaN difference fails the test
    if (!(std::fabs(BlendColor[i] - rhs.BlendColor[i]) <= 0.001f)) return false;
  }
  if (DepthStencilState != rhs.DepthStencilState) return false;
  if (RasterizerState.Packed() != rhs.RasterizerState.Packed()) return false;
  if (PrimType != rhs.PrimType) return false;
  for (int i = 0; i < GfxConfig::MaxNumInputMeshes; ++i)
    if (!Layouts[i].SameComponents(rhs.Layouts[i])) return false;
  return true;
}

}  // namespace Kestrel
