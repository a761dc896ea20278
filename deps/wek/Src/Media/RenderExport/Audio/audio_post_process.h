// The base of the export's audio classes: the hooks through which the
// export takes a transition's audio out of the normal flow and feeds it
// back; and the records that describe the export audio.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Media/RenderExport/ferror.h"
#include "editor2/MediaSample.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace wek {

// The format every audio graph of an export produces.
struct AudioSampleInfo {
  int32_t sampleRate = 48000;
  int32_t sampleFormat = 8;      // planar float
  int64_t channelLayout = 3;     // stereo (4: mono)
  AVRational timeBase{1, 1000000};
};

// The camera heading first; handed on to beam-forming as its rotation.
struct AudioSpatialInfo {
  float values[3] = {0, 0, 0};
};

class AudioPostProcess {
 public:
  using Hook = std::function<FErrorPtr(const cvn::MediaSamplePtr& sample, bool* handled)>;

  virtual ~AudioPostProcess() = default;

  // Without a hook: no error, not handled.
  FErrorPtr AudioPrevCut(const cvn::MediaSamplePtr& sample, bool* handled);
  // The hook is dropped once it leaves a sample unhandled: the transition is over.
  FErrorPtr AudioPrevCutsceneRender(const cvn::MediaSamplePtr& sample, bool* handled);

  Hook onPrevCut_;
  Hook onCutsceneRender_;
  // Two further hooks of the same shape; nothing in this system sets them.
  Hook onExtraHook1_;
  Hook onExtraHook2_;
};

}  // namespace wek
