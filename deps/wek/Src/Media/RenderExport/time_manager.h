// The exporter's two callbacks on the filters around the render stages:
// its look at each input unit before rendering, and the sink of rendered
// transition units.
#pragma once

#include <functional>
#include <memory>

#include "Media/RenderExport/ferror.h"
#include "Media/RenderExport/render_input_base.h"
#include "Media/RenderExport/render_output_base.h"
#include "llog/llog.h"

namespace wek {

class VideoRenderCallbackManager {
 public:
  virtual ~VideoRenderCallbackManager() = default;

  bool UpdateInputUnit(const std::shared_ptr<InputUnit>& unit) {
    CHECK(onUpdateInputUnit_ != nullptr) << " onUpdateInputUnit_ nullptr";
    return onUpdateInputUnit_(unit);
  }
  FErrorPtr FilterCutsceneOutputUnit(const std::shared_ptr<OutputUnit>& unit) {
    CHECK(onFilterCutsceneOutputUnit_ != nullptr) << " FilterCutsceneOutputUnit nullptr";
    return onFilterCutsceneOutputUnit_(unit);
  }

  std::function<FErrorPtr(const std::shared_ptr<OutputUnit>&)> onFilterCutsceneOutputUnit_;
  std::function<bool(const std::shared_ptr<InputUnit>&)> onUpdateInputUnit_;
};

}  // namespace wek
