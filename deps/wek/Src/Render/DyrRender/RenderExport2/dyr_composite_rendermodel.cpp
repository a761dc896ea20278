/*
 * Runs a composite of several sub-models, whose pictures are combined either on named scene planes
 * or by one merge filter, depending on `strategy_`. Initialisation hands the app context to the
 * sub-models and the merge filter and builds the planes; before each render, a viewport change is
 * noted and passed on where the strategy needs it. The Update methods translate layout, visibility
 * and motion into calls on the filter that suits the strategy. They find it by casting the setup's
 * merge filter or by searching post filters by class name.
 */
#include "Render/DyrRender/RenderExport2/dyr_composite_rendermodel.h"

#include <cstring>
#include <string>

#include "Filters/FilterObject.h"
#include "Render/DyrRender/WEKFilter/Filters/circle_viewport_filter.h"
#include "Render/DyrRender/WEKFilter/Filters/double_watch_filter.h"
#include "Render/DyrRender/WEKFilter/Filters/lottie_filter.h"
#include "Render/DyrRender/WEKFilter/Filters/multiview_filter.h"
#include "Render/DyrRender/WEKFilter/Filters/sky_mirror_filter.h"
#include "RenderObject/plane_render_object.h"
#include "llog/llog.h"

namespace wek {
namespace frender {

namespace {

std::string SubModelName(size_t index) { return "composite_object_" + std::to_string(index); }

// Works on its own copy, so the caller's setup keeps its empty names. Names already given are left
// alone; a nameless third sub-model becomes "composite_object_2".
olmrender::CompositeRenderModel::Setup Named(olmrender::CompositeRenderModel::Setup setup) {
  for (size_t j = 0; j < setup.subModels.size(); ++j) {
    if (setup.subModels[j].name.empty()) setup.subModels[j].name = SubModelName(j);
  }
  return setup;
}

}  // namespace

// Names are filled in before the base class receives the setup, because OnInit later uses them as
// the keys of the planes in the scene.
DYRCompositeRenderModel::DYRCompositeRenderModel(const Setup& setup) : CompositeRenderModel(Named(setup)) {
  LLOG(INFO) << "create DYRCompositeRenderModel: " << static_cast<const void*>(this);
}

DYRCompositeRenderModel::~DYRCompositeRenderModel() {
  LLOG(INFO) << "destroy DYRCompositeRenderModel: " << static_cast<const void*>(this);
}

void DYRCompositeRenderModel::OnInit() {
  LLOG(INFO) << " DYRCompositeRenderModel::OnInit() ";
  const Setup& setup = GetSetup();
  for (const SubModel& sub : setup.subModels) {
    sub.renderModel->SetAppContext(appContext_);
    if (strategy_ == BSUB_PLANES) {
      // A later app context replaces the planes of an earlier one.
      if (auto old = scene_.GetChildByName(sub.name)) scene_.RemoveChild(old);
      // The plane carries the sub-model's name, which is how the lookup above finds it if OnInit
      // runs again. Two sub-models with the same name would replace each other's plane.
      scene_.AddChild(std::make_shared<olmrender::PlaneRenderObject>(1.0f, 1.0f, 0, sub.name));
    }
  }
  if (setup.mergeFilter) setup.mergeFilter->SetAppContext(appContext_);
}

void DYRCompositeRenderModel::OnBeforeRender(const olmrender::Viewport& viewport) {
  CompositeRenderModel::OnBeforeRender(viewport);
  for (size_t i = 0; i < viewport.size(); ++i) {
    // A NaN never equals: it counts as a change.
    if (!(viewport[i] == lastViewport_[i])) {
      // One differing component is enough: the whole viewport is stored at once and the loop ends.
      lastViewport_ = viewport;
      viewportChanged_ = true;
      break;
    }
  }
  // The flag is a member and not a result of this call alone, so a change stays pending until a
  // strategy below clears it.
  if (!viewportChanged_) return;
  switch (strategy_) {
    case BPLAIN_MERGE:
    case BMULTIVIEW_MERGE:
    case BSKY_MIRROR_MERGE:
      viewportChanged_ = false;
      break;
    case BLOTTIE_MERGE: {
      auto lottie = std::dynamic_pointer_cast<LottieFilter>(GetSetup().mergeFilter);
      CHECK(lottie != nullptr) << " lottie merge filter null";
      // The lottie filter is given the last two viewport components, and only after a change, not
      // on each render.
      lottie->SetRenderRect(viewport[2], viewport[3]);
      viewportChanged_ = false;
      break;
    }
    default:
      break;
  }
}

std::shared_ptr<olmrender::FilterObject> DYRCompositeRenderModel::FindPostFilter(const olmrender::RenderModel& model,
                                                                                  const char* className) {
  for (const auto& filter : model.GetPostFilters()) {
    // Compares the text of the names, since equal names may sit at different addresses. The first
    // match wins, and null entries are skipped.
    if (filter && std::strcmp(filter->GetClassName(), className) == 0) return filter;
  }
  return nullptr;
}

void DYRCompositeRenderModel::UpdateSubModelLayout(const olmrender::SubModelLayout& rect, size_t index, bool inset,
                                                   float blendWidth) {
  // Done for all strategies; what follows only adds the filter updates that some of them need.
  SetSubModelViewport(rect, index);
  const float x = rect.x.relative, y = rect.y.relative, w = rect.width.relative, h = rect.height.relative;
  if (strategy_ == BSUB_PLANES && index == 1) {
    // A sub-model without this filter is normal and ends the update quietly. The CHECK covers a
    // different case, a filter with the right class name but another type.
    auto found = FindPostFilter(*GetSetup().subModels[1].renderModel, "FDoubleWatchFilter");
    if (!found) return;
    auto doubleWatchFilter = std::dynamic_pointer_cast<DoubleWatchFilter>(found);
    CHECK(doubleWatchFilter != nullptr) << " doubleWatchFilter null error";
    // The offset is the distance from the view's left edge to the middle: x = 0.5 gives 0, x =
    // 0.25 gives 0.25, and an edge right of the middle gives a negative value.
    doubleWatchFilter->SetXOffset(0.5f - x);
  } else if (strategy_ == BMULTIVIEW_MERGE) {
    auto filter = std::dynamic_pointer_cast<MultiViewFilter>(GetSetup().mergeFilter);
    CHECK(filter != nullptr) << " UpdateSubModelLayout filter null error";
    // Texture coordinates count y upwards.
    const float left = x, top = 1.0f - y, right = x + w, bottom = (1.0f - y) - h;
    // The flip keeps top above bottom: y = 0.1 with h = 0.3 gives top 0.9 and bottom 0.6.
    // `blendWidth` matters only for the inset.
    if (inset) {
      filter->SetMultiviewRect(left, top, right, bottom, blendWidth);
    } else {
      filter->SetMainRect(left, top, right, bottom);
    }
  }
}

// The filter that hides the inset depends on the strategy: a post filter of the second sub-model
// for planes, the merge filter for multiview. Other strategies ignore the call without logging.
void DYRCompositeRenderModel::UpdateMutiViewRenderState(bool hidden) {
  if (strategy_ == BSUB_PLANES) {
    // The inset view is the second sub-model; a composite of one has none.
    if (GetSetup().subModels.size() < 2) return;
    auto found = FindPostFilter(*GetSetup().subModels[1].renderModel, "FCircleViewPortFilter");
    if (!found) return;
    auto circleFilter = std::dynamic_pointer_cast<CircleViewPortFilter>(found);
    CHECK(circleFilter != nullptr) << " circle view port filter null error";
    circleFilter->SetInsetHidden(hidden);
  } else if (strategy_ == BMULTIVIEW_MERGE) {
    auto filter = std::dynamic_pointer_cast<MultiViewFilter>(GetSetup().mergeFilter);
    CHECK(filter != nullptr) << " multiview filter null error";
    filter->SetInsetHidden(hidden);
  }
}

void DYRCompositeRenderModel::UpdateTransformMatrix(const std::array<float, 16>& matrix) {
  // The strategy is tested before the cast, so a call under another strategy is logged and dropped
  // instead of reaching the CHECK meant for a wrong filter type.
  if (strategy_ != BSKY_MIRROR_MERGE) {
    LLOG(ERROR) << "UpdateTransformMatrix strategy " << strategy_;
    return;
  }
  auto filter = std::dynamic_pointer_cast<SkyMirrorFilter>(GetSetup().mergeFilter);
  CHECK(filter != nullptr) << "UpdateTransformMatrix sky mirror filter null error";
  filter->SetTransformMatrix(matrix);
}

void DYRCompositeRenderModel::UpdateMoveRatio(float mirrorRatio, float mainRatio) {
  if (strategy_ != BSKY_MIRROR_MERGE) {
    LLOG(ERROR) << "UpdateMoveRatio strategy " << strategy_;
    return;
  }
  auto filter = std::dynamic_pointer_cast<SkyMirrorFilter>(GetSetup().mergeFilter);
  CHECK(filter != nullptr) << " UpdateMoveRatio sky mirror filter null error";
  // Both ratios go to the same merge filter. They are plain floats, so swapping the arguments
  // would compile unnoticed; the mirror's comes first.
  filter->SetMirrorMoveRatio(mirrorRatio);
  filter->SetMainMoveRatio(mainRatio);
}

void DYRCompositeRenderModel::UpdateCropRect(const std::array<float, 4>& rect) {
  if (strategy_ != BSKY_MIRROR_MERGE) {
    LLOG(ERROR) << "UpdateCropRect strategy " << strategy_;
    return;
  }
  // The crop filter is searched among the composite's own post filters, not those of a sub-model,
  // and it is separate from the merge filter. Without one the rectangle is dropped silently.
  auto found = FindPostFilter(*this, "FSkyMirrorCropFilter");
  if (!found) return;
  auto cropFilter = std::dynamic_pointer_cast<SkyMirrorCropFilter>(found);
  CHECK(cropFilter != nullptr) << " cropFilter null error";
  cropFilter->SetCropRect(rect[0], rect[1], rect[2], rect[3]);
}

}  // namespace frender
}  // namespace wek
