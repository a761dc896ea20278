/*
 * Offers samples to optional transition hooks, which report through a flag whether they took them.
 */
#include "Media/RenderExport/Audio/audio_post_process.h"

#include "llog/llog.h"

namespace wek {

FErrorPtr AudioPostProcess::AudioPrevCut(const cvn::MediaSamplePtr& sample, bool* handled) {
  if (!onPrevCut_) return kWekNoError;
  return onPrevCut_(sample, handled);
}

FErrorPtr AudioPostProcess::AudioPrevCutsceneRender(const cvn::MediaSamplePtr& sample,
                                                    bool* handled) {
  if (!onCutsceneRender_) return kWekNoError;
  FErrorPtr result = onCutsceneRender_(sample, handled);
  // Needs a valid handled pointer. A hook that returns an error stays in place, even with the
  // sample unhandled.
  if (result == kWekNoError && !*handled) {
    LLOG(INFO) << "audio cutscene render over no need cutscenerender callback";
    onCutsceneRender_ = nullptr;
  }
  return result;
}

}  // namespace wek
