// A clip that shows a still image for a given duration, without sound.
#pragma once

#include "Media/RenderExport/exporter_clip2.h"

namespace wek {

class ExporterImageClip2 : public ExporterClip2 {
 public:
  // Needs a duration above 0.
  ExporterImageClip2(const std::string& url, double durationMs);

  double GetStartTimeMs() const override { return 0.0; }
  double GetEndTimeMs() const override { return totalSrcDurationMs_; }
  bool MapSrcTimeToMediaTime(double srcTimeMs, double& mediaTimeMs) const override;
  bool RepeatTailSrcTimeToSrcProgressTime(double srcTimeMs, int32_t repeat,
                                          double& progressMs) const override;
  bool RepeatHeadIndexToSrcProgressTime(int32_t repeat, double& progressMs) const override;
  FErrorPtr Build(int32_t clipIndex, double startMediaMs, double preCutDurationMs) override;
  bool IsStillImage() const override { return true; }
};

}  // namespace wek
