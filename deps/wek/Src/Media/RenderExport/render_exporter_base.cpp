#include "Media/RenderExport/render_exporter_base.h"

#include "llog/llog.h"

namespace wek {

namespace {
const std::vector<cvn::MediaSamplePtr>& Checked(const std::vector<cvn::MediaSamplePtr>& samples) {
  CHECK(!samples.empty()) << "render input unit samples_ empty ";
  return samples;
}
}  // namespace

RenderInput::RenderInput(std::vector<cvn::MediaSamplePtr> samples, bool overlay, bool cutsceneMark,
                         int32_t renderType, std::shared_ptr<MotionBlur> motionBlur,
                         cvn::MediaSamplePtr cutscenesSamples)
    : samples_(Checked(samples)),
      overlay_(overlay),
      cutsceneMark_(cutsceneMark),
      renderType_(renderType),
      motionBlur_(std::move(motionBlur)),
      cutscenesSamples_(std::move(cutscenesSamples)),
      noFrame_(samples_.front()->GetFrame() == nullptr) {}

}  // namespace wek
