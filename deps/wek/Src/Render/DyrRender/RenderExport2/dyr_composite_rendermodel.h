// The export's composite render model: the olmrender composite with a
// strategy that says how its sub-models are combined (planes in its own
// scene, or one of the export's merge filters), and the per-frame layout
// calls through which the 360 render stage drives it: sub-model
// rectangles, the inset view, the sky-mirror transform, move ratios and
// crop, and the render size of a transition's Lottie merge filter. Used on
// the render thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "RenderModel/composite_render_model.h"

namespace wek {
namespace frender {

class DYRCompositeRenderModel : public olmrender::CompositeRenderModel {
 public:
  enum DYRCompositeStrategy : int32_t {
    BSUB_PLANES = 0,        // sub-models as planes of the composite's scene
    BPLAIN_MERGE = 1,       // a merge filter without per-frame values
    BLOTTIE_MERGE = 2,      // a transition through the Lottie filter
    BMULTIVIEW_MERGE = 3,   // main and inset view through the multiview filter
    BSKY_MIRROR_MERGE = 4,  // sky mirror, with an optional crop post filter
    BNO_LOTTIE_UPDATE = 5,  // a transition that asks for no Lottie update
  };

  // Unnamed sub-models are named "composite_object_" and their position,
  // so that the planes made for them are found by that name.
  explicit DYRCompositeRenderModel(const Setup& setup);
  ~DYRCompositeRenderModel() override;

  void SetStrategy(int32_t strategy) { strategy_ = strategy; }
  int32_t GetStrategy() const { return strategy_; }

  // The rectangle (fractions of the viewport, y from the top) of sub-model
  // `index`; with the multiview merge it places the inset (inset true, with
  // blendWidth) or the main view.
  void UpdateSubModelLayout(const olmrender::SubModelLayout& rect, size_t index, bool inset, float blendWidth);
  void UpdateMutiViewRenderState(bool hidden);
  void UpdateTransformMatrix(const std::array<float, 16>& matrix);
  void UpdateMoveRatio(float mirrorRatio, float mainRatio);
  void UpdateCropRect(const std::array<float, 4>& rect);

 protected:
  void OnInit() override;
  void OnBeforeRender(const olmrender::Viewport& viewport) override;

 private:
  // The first post filter of `model` whose class name is `className`.
  static std::shared_ptr<olmrender::FilterObject> FindPostFilter(const olmrender::RenderModel& model,
                                                                 const char* className);

  int32_t strategy_ = BSUB_PLANES;
  olmrender::Viewport lastViewport_{0.0f, 0.0f, 0.0f, 0.0f};
  bool viewportChanged_ = false;
};

}  // namespace frender
}  // namespace wek
