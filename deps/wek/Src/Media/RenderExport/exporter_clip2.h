// One segment of an export's timeline: where it lies on the output
// timeline, how its source times map there through its speed segments, and
// whether its first or last frame must repeat to cover a transition.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Media/RenderExport/ferror.h"
#include "Media/RenderExport/render_exporter_source.h"

namespace wek {

class ExporterClip2 {
 public:
  virtual ~ExporterClip2() = default;
  ExporterClip2(const ExporterClip2&) = delete;
  ExporterClip2& operator=(const ExporterClip2&) = delete;

  virtual double GetStartTimeMs() const = 0;
  virtual double GetEndTimeMs() const = 0;
  virtual bool MapSrcTimeToMediaTime(double srcTimeMs, double& mediaTimeMs) const = 0;
  virtual void SetFirstFrameMediaTime(double) {}
  virtual bool RepeatTailSrcTimeToSrcProgressTime(double srcTimeMs, int32_t repeat,
                                                  double& progressMs) const = 0;
  virtual bool RepeatHeadIndexToSrcProgressTime(int32_t repeat, double& progressMs) const = 0;
  // Places the clip on the timeline; fails for rates that cannot be timed.
  virtual FErrorPtr Build(int32_t clipIndex, double startMediaMs, double preCutDurationMs) = 0;
  virtual bool IsStillImage() const = 0;
  virtual bool HasFreeze() const { return false; }
  virtual bool HasFrameInsert() const { return false; }

  int32_t GetClipType() const { return clipType_; }
  bool IsVideoClip() const { return clipType_ == 1; }
  bool IsImageClip() const { return clipType_ == 0; }
  int32_t GetClipIndex() const { return clipIndex_; }
  void SetClipIndex(int32_t index) { clipIndex_ = index; }
  double GetCutDurationMediaMs() const { return cutDurationMediaMs_; }
  void SetCutDurationMediaMs(double ms) { cutDurationMediaMs_ = ms; }
  double GetPreCutDurationMediaMs() const { return preCutDurationMediaMs_; }
  bool SetPreCutDurationMediaMs(double ms);
  double GetDurationMs() const { return durationMs_; }
  void SetDurationMs(double ms) { durationMs_ = ms; }
  double GetStartMediaMs() const { return startMediaMs_; }
  double GetPreCutStartMediaMs() const { return startMediaMs_; }
  void SetStartMediaMs(double ms) { startMediaMs_ = ms; }
  double GetPreCutEndMediaMs() const { return startMediaMs_ + preCutDurationMediaMs_; }
  double GetMediaDurationMs() const {
    return preCutDurationMediaMs_ / 2 + durationMs_ - cutDurationMediaMs_ / 2;
  }
  double GetCutStartMediaMs() const { return startMediaMs_ + GetMediaDurationMs(); }
  double GetCutEndMediaMs() const { return GetCutStartMediaMs() + cutDurationMediaMs_; }
  double GetEndMediaMs() const { return GetCutEndMediaMs(); }
  double GetExtendedStartSrcTimeMs() const { return extendedStartSrcMs_; }
  double GetEndSrcTimeMs() const { return endSrcMs_; }
  double GetExtendedStartMediaMs() const { return extendedStartMediaMs_; }
  double GetFadeInMs() const { return fadeInMs_; }
  double GetFadeOutMs() const { return fadeOutMs_; }
  // Media offset of the first frame of a clip whose rate is raised by repetition.
  double GetFirstFrameMediaOffsetMs() const { return firstFrameMediaTime_; }
  // Needs a duration above 0.
  void SetSrcDurationMs(double ms);
  double GetSrcDurationMs() const { return totalSrcDurationMs_; }
  std::vector<ExporterTimeScale2> GetTimeScales() const { return timeScales_; }
  std::string GetUrl() const { return urls_.empty() ? std::string() : urls_.front(); }
  std::vector<std::string> GetUrls() const { return urls_; }
  bool IsCutRepeatTail() const { return cutRepeatTail_.load(); }
  bool IsCutsceneRepeatTailOver() const { return cutsceneRepeatTailOver_.load(); }
  // The last source time that still has a frame of its own.
  double GetTailSrcMs() const { return tailSrcMs_; }
  double GetPrevCutRepeatHeadSrc() const { return prevCutRepeatHeadSrc_.load(); }
  double TakePrevCutRepeatHeadSrc() { return prevCutRepeatHeadSrc_.exchange(-1.0); }
  // Progress source time of the first repeated head frame; -1 for none.
  double GetPrevCutRepeatHeadFirstSrc() const { return prevCutRepeatHeadFirstSrc_; }
  void SetCutsceneRepeatTailOver(bool over);

  // A transition from the previous clip covers this clip's head / one to
  // the next clip covers its tail.
  bool HasPrevCut() const { return hasPrevCut_; }
  bool HasNextCut() const;
  bool IsMediaInCut(double mediaMs) const;
  bool IsMediaInPrevCut(double mediaMs) const;
  bool IsMediaExceed(double mediaMs, const std::string& tag) const;

 protected:
  ExporterClip2(int32_t clipType, std::vector<std::string> urls);
  // Stores a positive preceding-transition length, else keeps the stored one.
  double TakePreCut(double preCutDurationMs);
  void LogDurationMismatches(double startMediaMs) const;

  // The members the source, the exporter and the audio stage set directly
  // are public.
  double inputFrameIntervalMs_ = 0.0;
  double outputFrameIntervalMs_ = 0.0;

 public:
  double outputFps_ = -1.0;

 protected:
  double firstFrameMediaTime_ = 0.0;
  std::vector<ExporterTimeScale2> timeScales_;

 public:
  bool silent_ = false;

 protected:
  double cutDurationMediaMs_ = 0.0;
  double durationMs_ = 0.0;
  double preCutDurationMediaMs_ = 0.0;
  double startMediaMs_ = 0.0;
  bool hasPrevCut_ = false;
  double extendedStartSrcMs_ = 0.0;
  double endSrcMs_ = 0.0;
  double tailSrcMs_ = 0.0;
  std::atomic<bool> cutRepeatTail_{false};
  std::atomic<bool> cutsceneRepeatTailOver_{false};
  std::atomic<double> prevCutRepeatHeadSrc_{-1.0};
  double prevCutRepeatHeadFirstSrc_ = -1.0;
  double totalSrcDurationMs_ = 0.0;
  double extendedStartMediaMs_ = 0.0;

 public:
  int32_t audioMode_ = 0;

 protected:
  const int32_t clipType_;

 public:
  int32_t frameCount_ = 0;
  double volume_ = 1.0;
  uint64_t mediaDataLength_ = 0;

 protected:
  int32_t clipIndex_ = -1;

 public:
  double fadeInMs_ = 0.0;
  double fadeOutMs_ = 0.0;
  bool denoise_ = false;
  float denoiseParam1_ = 0.0f;
  float denoiseParam2_ = 0.0f;

 protected:
  std::vector<std::string> urls_;

 public:
  double exporterFpsScale_ = 1.0;
  bool forceAddFrameForAvgFps_ = false;
};

}  // namespace wek
