// Programs of the export renderer that no filter of its own draws with
// yet, declared for the callers that bring one: layered image blending,
// the 3D colour table, the view-region mark on an equirectangular picture,
// the plain copy, the horizontal padding stretch and the seam blend.
#pragma once

#include <cstdint>

#include "Gfx/Setup/ShaderSetup.h"
#include "Render/DyrRender/WEKFilter/Filters/export_block_hash.h"

namespace wek {
namespace frender {

// Up to three layers (body on, body behind, background) added to the
// input: layer k is floats 6k..6k+5 of the block: enable (1.0), left, top,
// right, bottom, strength; its picture read over its rectangle with v from
// the top, added times the strength and clamped.
struct WEKImageBlendProgram {
  static constexpr int32_t kFSParamsBytes = 80;
  static constexpr uint32_t kFSParamsHash = ExportBlockHash(kFSParamsBytes);
  static Kestrel::ShaderSetup Setup();
};

// The input through "lutTexture" (3D), mixed by the intensity [0].x.
struct WEKColorPlusLutProgram {
  static constexpr int32_t kFSParamsBytes = 16;
  static constexpr uint32_t kFSParamsHash = ExportBlockHash(kFSParamsBytes);
  static Kestrel::ShaderSetup Setup();
};

// On an equirectangular picture, the region a perspective view sees:
// [1..4] the view matrix, [5..8] the projection (columns); inside the
// region the picture mixed with the mark colour by [0].x, a border of
// relative width [0].y in the mark colour.
struct WEKPlaneMapSphereProgram {
  static constexpr int32_t kFSParamsBytes = 144;
  static constexpr uint32_t kFSParamsHash = ExportBlockHash(kFSParamsBytes);
  static Kestrel::ShaderSetup Setup();
};

// The input copied; no block.
struct WEKBasicProgram {
  static Kestrel::ShaderSetup Setup();
};

// A horizontal stretch sampled with wrap-around: [0].x and [0].y the
// padding ratios, [0].z above 1 for the one-sided form. The input must be
// sampled with horizontal repeat.
struct WEKAlgoPaddingFilterProgram {
  static constexpr int32_t kFSParamsBytes = 16;
  static constexpr uint32_t kFSParamsHash = ExportBlockHash(kFSParamsBytes);
  static Kestrel::ShaderSetup Setup();
};

// With [0].z above 1, the seam at the left edge blended over [0].x of the
// width from the picture's other end ([0].y its share); else a copy.
struct WEKColorPlusLutFilterProgram {
  static constexpr int32_t kFSParamsBytes = 16;
  static constexpr uint32_t kFSParamsHash = ExportBlockHash(kFSParamsBytes);
  static Kestrel::ShaderSetup Setup();
};

}  // namespace frender
}  // namespace wek
