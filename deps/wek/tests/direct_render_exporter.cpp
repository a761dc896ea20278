/*
 * Joins the exporter straight to its write filter through a single stage that sets each unit's
 * time and passes its frame on undrawn. The road has to be built before a clip is set, and a clip
 * set before units arrive, because each step uses what the one before it stored.
 */
#include "direct_render_exporter.h"

#include "Media/RenderExport/render_output_base.h"

namespace wek::testing {

// Every unit gets its media time from the exporter and goes on as an
// output unit.
class DirectFilter : public ExportFilter<InputUnit> {
 public:
  // The exporter is held by raw pointer because it owns this filter; a shared pointer back would
  // keep both alive. The failure flag is copied here, so setting it after the road is built has no
  // effect.
  DirectFilter(RenderExporter2* exporter, std::shared_ptr<MediaWriteFilter> next, bool failClipEnds)
      : ExportFilter<InputUnit>("DirectFilter", 1),
        exporter_(exporter),
        next_(std::move(next)),
        failClipEnds_(failClipEnds) {}

  void SetClip(std::shared_ptr<ExporterClip2> clip) { clip_ = std::move(clip); }
  FErrorPtr Start() override { return next_->Start(); }
  FErrorPtr FilterClipStart(int clipIndex) override { return next_->FilterClipStart(clipIndex); }
  FErrorPtr Filter(const InputUnitPtr& unit) override {
    // The time is set before the sample is wrapped for output. Only the first sample goes on, so a
    // unit must hold at least one.
    exporter_->UpdateVideoUnit(clip_, unit);
    return next_->Filter(std::make_shared<OutputUnit>(unit->GetSamples().front(), false));
  }
  FErrorPtr FilterClipEnd(int clipIndex) override {
    // Returns before the write filter hears of the clip's end.
    if (failClipEnds_) return NewFError(DirectExporter::kClipEndCode, "clip end", "test");
    return next_->FilterClipEnd(clipIndex);
  }
  FErrorPtr End() override { return next_->End(); }
  void FilterCancel() override {
    next_->FilterCancel();
    ExportFilter<InputUnit>::FilterCancel();
  }

 private:
  RenderExporter2* exporter_;
  std::shared_ptr<MediaWriteFilter> next_;
  std::shared_ptr<ExporterClip2> clip_;
  const bool failClipEnds_;
};

FErrorPtr DirectExporter::BuildRenderFilters(const ExporterInfo2&, const RenderRoad&,
                                             const std::shared_ptr<MediaWriteFilter>& writeFilter) {
  filter_ = std::make_shared<DirectFilter>(this, writeFilter, failClipEnds_);
  SetFirstFilter(filter_);
  return kWekNoError;
}

void DirectExporter::SetClipSteps(const std::shared_ptr<ExporterClip2>& clip) { filter_->SetClip(clip); }

}  // namespace wek::testing
