// The per-clip callbacks the export loop gives the filters after the
// render stage: the transition takes over, the clip's progress limit and
// its frame limit. Empty ones are skipped.
#pragma once

#include <functional>
#include <memory>

#include "Media/RenderExport/ferror.h"
#include "editor2/MediaSample.h"

namespace wek {

class FilterPostProcess {
 public:
  using CutsceneCallback =
      std::function<FErrorPtr(const cvn::MediaSamplePtr& sample, bool& rendered, bool& interrupt, bool& drop)>;

  virtual ~FilterPostProcess() = default;

  CutsceneCallback cutsceneRender_;
  CutsceneCallback prevCutsceneRender_;
  std::function<bool(double progressSrcTimeMs)> progressLimit_;
  std::function<bool()> frameLimit_;
};

}  // namespace wek
