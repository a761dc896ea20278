/*
 * Builds the request for one render unit and guards the access to its optional cut-scene sample.
 * The getters fail a CHECK when that sample is absent, so callers ask HasCutscene() first.
 */
#include "Media/RenderExport/render_exporter_base.h"

#include "llog/llog.h"

namespace wek {

namespace {
// Hands back the same reference, which lets the check run inside the initializer list before the
// vector is copied.
const std::vector<cvn::MediaSamplePtr>& Checked(const std::vector<cvn::MediaSamplePtr>& samples) {
  CHECK(!samples.empty()) << "render input unit samples_ empty ";
  return samples;
}
}  // namespace

// The members initialise in declaration order, so samples_ is checked and filled before noFrame_
// reads its front element. That first sample must not be null, as it is dereferenced here.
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

int32_t RenderInput::GetCutsceneClipIndex() const {
  CHECK(HasCutscene()) << " no cutscene when get cutscene clip index";
  return cutscenesSamples_->GetMeta()->clipIndex;
}

const std::shared_ptr<AVFrame>& RenderInput::GetCutsceneFrame() const {
  CHECK(cutscenesSamples_ != nullptr) << "GetCutsceneFrame but cutscenesSamples_ null";
  return cutscenesSamples_->GetFrame();
}

const cvn::MediaSamplePtr& RenderInput::GetCutsceneSample() const {
  CHECK(cutscenesSamples_ != nullptr) << "GetCutsceneSample but cutscenesSamples_ null";
  return cutscenesSamples_;
}

}  // namespace wek
