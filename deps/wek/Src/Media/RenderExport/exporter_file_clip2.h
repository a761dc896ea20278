// A clip over a range of a video file (or of the two lens files of one
// recording), played through its speed segments.
#pragma once

#include <memory>

#include "Media/RenderExport/exporter_clip2.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace wek {

class ExporterFileClip2 : public ExporterClip2 {
 public:
  // Needs a positive duration and frame rate and a range at or after 0; a
  // real frame rate of 0 or less takes the nominal one.
  ExporterFileClip2(std::vector<std::string> urls, double startTimeMs, double endTimeMs,
                    double totalSrcDurationMs, double framerate,
                    const std::vector<ExporterTimeScale2>& timeScales, double realFrameRate = 0,
                    uint64_t mediaDataLength = 0);
  ExporterFileClip2(const std::string& url, double startTimeMs, double endTimeMs,
                    double totalSrcDurationMs, double framerate,
                    const std::vector<ExporterTimeScale2>& timeScales, double realFrameRate = 0,
                    uint64_t mediaDataLength = 0);

  // The same clip for values read from a file: bounds it cannot take give
  // an error with code kInvalidClipSetting in place of stopping.
  static FErrorPtr Create(std::vector<std::string> urls, double startTimeMs, double endTimeMs,
                          double totalSrcDurationMs, double framerate,
                          const std::vector<ExporterTimeScale2>& timeScales, double realFrameRate,
                          uint64_t mediaDataLength, std::shared_ptr<ExporterFileClip2>& out);

  double GetStartTimeMs() const override { return startTimeMs_; }
  double GetEndTimeMs() const override { return endTimeMs_; }
  bool MapSrcTimeToMediaTime(double srcTimeMs, double& mediaTimeMs) const override;
  void SetFirstFrameMediaTime(double srcTimeMs) override;
  bool RepeatTailSrcTimeToSrcProgressTime(double srcTimeMs, int32_t repeat,
                                          double& progressMs) const override;
  bool RepeatHeadIndexToSrcProgressTime(int32_t repeat, double& progressMs) const override;
  FErrorPtr Build(int32_t clipIndex, double startMediaMs, double preCutDurationMs) override;
  bool IsStillImage() const override { return false; }
  bool HasFreeze() const override;
  bool HasFrameInsert() const override;

  void SetFramerate(double framerate);
  void SetRealFrameRate(double realFrameRate);
  double GetRebuildFps() const { return rebuildFps_; }
  double GetRepeatTailFps() const { return outputFps_; }
  AVRational GetTimeBase() const { return timeBase_; }

  // The exporter and the source's rules read and set the public members
  // directly.
  double framerate_ = -1.0;
  double realFramerate_ = -1.0;

 private:
  double startTimeMs_ = 0.0;
  double endTimeMs_ = 0.0;

 public:
  double rebuildFps_ = 0.0;

 private:
  AVRational timeBase_{1, 1};

 public:
  int32_t rebuildInterval_ = -1;

 private:
  std::vector<ExporterTimeScale2> RebuildAllTimescales(std::vector<ExporterTimeScale2> segments);
};

}  // namespace wek
