// The per-frame layout of a composite clip model: the application says
// where the main and the inset stream go, and whether the inset shows.
#include "Media/RenderExport/multiview_rect_info.h"
#include "Render/DyrRender/RenderExport2/dyr_composite_rendermodel.h"
#include "Render/DyrRender/RenderExport2/render_exporter2_render.h"
#include "llog/llog.h"

namespace wek {
namespace frender {

namespace {

olmrender::SubModelLayout Fractions(const std::array<float, 4>& r) {
  return olmrender::SubModelLayout(r[0], r[1], r[2], r[3]);
}

std::string Text(const std::array<float, 4>& r) {
  return "(" + std::to_string(r[0]) + "," + std::to_string(r[1]) + "," + std::to_string(r[2]) + "," +
         std::to_string(r[3]) + ")";
}

}  // namespace

// Does nothing for a root model that is not composite or a notifier without the callback, so it
// can be called for any clip.
void RenderExporter2Render::LayoutCompositeRoot(const cvn::MediaSampleMeta& meta) {
  auto model = std::dynamic_pointer_cast<DYRCompositeRenderModel>(offscreenRender_->GetRootRenderModel());
  if (!model || !renderNotifier_ || !renderNotifier_->updateMultiview) return;
  std::shared_ptr<MultiviewRectInfo> info;
  const bool shown = renderNotifier_->updateMultiview(meta.clipIndex, meta.srcTimeMs, meta.progressSrcTimeMs,
                                                            meta.auxTime0, meta.mediaTimeMs, info);
  // The flag is inverted: an inset that shows passes false. It is set even when no rectangles
  // came, in which case the sub-models keep their earlier layout.
  model->UpdateMutiViewRenderState(!shown);
  if (!info) return;
  LLOG(INFO) << "export mainStream rect " << Text(info->mainStreamRect);
  LLOG(INFO) << "export multiview rect " << Text(info->multiviewRect);
  LLOG(INFO) << "export mainRight " << info->mainRight;
  // Picks the sub-model for the main stream; the inset takes the other one. With mainRight set,
  // main is 1 and the inset 1 - 1 = 0; otherwise main is 0 and the inset 1.
  const size_t main = info->mainRight ? 1 : 0;
  model->UpdateSubModelLayout(Fractions(info->mainStreamRect), main, false, info->blendWidth);
  model->UpdateSubModelLayout(Fractions(info->multiviewRect), 1 - main, true, info->blendWidth);
}

}  // namespace frender
}  // namespace wek
