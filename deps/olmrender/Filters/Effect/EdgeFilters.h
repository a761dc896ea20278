// The Sobel gradient magnitude of the input's luminance: bright edges on
// black (SobelEdgeFilter), or one minus it, dark strokes on white
// (SketchFilter). The input is first drawn grey by an inner
// GrayScaleFilter into an intermediate pass, then the edge program reads
// that pass: the filters ask for two render targets, the intermediate one
// first; the last may be null, the display. Given fewer than two, the
// filter borrows the intermediate pass from a pool of its own.
#pragma once

#include <array>
#include <memory>

#include "Filters/ColorAdjustment/GrayScaleFilter.h"
#include "Filters/FilterObject.h"

namespace olmrender {

// `sketch` false: SobelEdgeFilter; true: SketchFilter. The kind is the
// class's template argument, so the filter holds only its uniform record,
// its grey filter and the pool of its borrowed pass.
template <bool sketch>
class EdgeFilter : public FilterObject {
 public:
  EdgeFilter();
  ~EdgeFilter() override;

  const char* GetClassName() const override { return sketch ? "SketchFilter" : "SobelEdgeFilter"; }
  const char* GetNickName() const override { return sketch ? "Sketch" : "SobelEdge"; }
  int32_t GetPassCount() const override { return 2; }
  void Draw(const std::array<float, 4>& viewport) override;
  // The caller's pass action is not used: each pass clears as it is set up.
  void Render(const std::array<float, 4>& viewport, const std::vector<Kestrel::RenderPassItem*>& targets,
              const Kestrel::PassAction& action) override;
  // The input goes to the inner grey filter.
  void SetInputTexture(const Kestrel::Id& texture) override { grey_->SetInputTexture(texture); }
  void UpdateTextures(const std::vector<Kestrel::Id>& textures) override { grey_->UpdateTextures(textures); }
  using FilterObject::UpdateTextures;

 protected:
  void InitResources() override;
  void ApplyUniforms() override;
  Kestrel::ShaderSetup GetShaderSetup() override;

 private:
  // [0..3] the texel steps, [4..7] the gain (1.0).
  std::unique_ptr<std::array<float, 8>> params_;
  std::unique_ptr<GrayScaleFilter> grey_;
  std::unique_ptr<Kestrel::RenderPassPool> passes_;
};

extern template class EdgeFilter<false>;
extern template class EdgeFilter<true>;
using SobelEdgeFilter = EdgeFilter<false>;
using SketchFilter = EdgeFilter<true>;

}  // namespace olmrender
