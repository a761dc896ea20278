// The request the video render filter hands to the 360 render stage for
// one unit: its samples, marks and motion-blur record.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Media/RenderExport/insert_info.h"
#include "editor2/MediaSample.h"

namespace wek {

class RenderInput {
 public:
  // Needs at least one sample; a first sample without a frame asks for
  // the previous frame group again.
  RenderInput(std::vector<cvn::MediaSamplePtr> samples, bool overlay, bool cutsceneMark, int32_t renderType,
              std::shared_ptr<MotionBlur> motionBlur, cvn::MediaSamplePtr cutscenesSamples);

  const cvn::MediaSamplePtr& FirstSample() const { return samples_.front(); }
  // A transition unit carries the previous clip's frame as its cut-scene
  // sample; the accessors below need one.
  bool HasCutscene() const { return cutscenesSamples_ != nullptr; }
  int32_t GetCutsceneClipIndex() const;
  const std::shared_ptr<AVFrame>& GetCutsceneFrame() const;
  const cvn::MediaSamplePtr& GetCutsceneSample() const;

  const std::vector<cvn::MediaSamplePtr> samples_;
  const bool overlay_;
  const bool cutsceneMark_;
  const int32_t renderType_;
  const std::shared_ptr<MotionBlur> motionBlur_;
  const cvn::MediaSamplePtr cutscenesSamples_;
  const bool noFrame_;
};

using RenderInputPtr = std::shared_ptr<RenderInput>;

}  // namespace wek
