// An exporter whose road hands each decoded frame straight to the write
// filter, for tests of the exporter's control and of its callers.
#pragma once

#include <memory>

#include "Media/RenderExport/render_exporter2.h"

namespace wek::testing {

class DirectFilter;

class DirectExporter : public RenderExporter2 {
 public:
  // The road's stage fails each clip's end with this code when set.
  static constexpr int kClipEndCode = 98;
  void FailClipEnds() { failClipEnds_ = true; }

 protected:
  FErrorPtr BuildRenderFilters(const ExporterInfo2& info, const RenderRoad& road,
                               const std::shared_ptr<MediaWriteFilter>& writeFilter) override;
  void SetClipSteps(const std::shared_ptr<ExporterClip2>& clip) override;

 private:
  std::shared_ptr<DirectFilter> filter_;
  bool failClipEnds_ = false;
};

// An exporter whose road cannot be built: every export ends with that error.
class FailingRoadExporter : public RenderExporter2 {
 public:
  static constexpr int kCode = 99;

 protected:
  FErrorPtr BuildRenderFilters(const ExporterInfo2&, const RenderRoad&,
                               const std::shared_ptr<MediaWriteFilter>&) override {
    return NewFError(kCode, "no render road", "test");
  }
};

}  // namespace wek::testing
