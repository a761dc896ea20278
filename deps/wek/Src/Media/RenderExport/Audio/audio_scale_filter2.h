// A clip's audio through the speed-change filter: into the export's time
// base, minus the clip's start, re-timed by its speed segments; pts that do
// not increase are logged.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Media/RenderExport/ferror.h"
#include "editor2/MediaSample.h"
#include "editor2/utils/AudioScaleFilter.h"
#include "editor2/utils/AudioTimeScale.h"

namespace wek {

class AudioScaleFilter2 {
 public:
  AudioScaleFilter2(AVRational clipTimeBase, AVRational exportTimeBase, double clipStartMs,
                    const std::vector<cvn::PwTimeScaleInfo>& timeScales);

  void SetMinPlayRate(double rate) { filter_->set_min_scale(rate); }
  // An empty sample ends the clip; `out` holds what this call produced.
  FErrorPtr Filter(const cvn::MediaSamplePtr& sample, std::vector<cvn::MediaSamplePtr>& out);

 private:
  std::shared_ptr<cvn::AudioScaleFilter> filter_;
  int32_t lastSentPts_ = -1;
  int32_t lastReceivedPts_ = -1;
};

}  // namespace wek
