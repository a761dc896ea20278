// Lays the units of a clip onto the output frame grid before rendering:
// every unit gets the time of the slot it occupies (measured from the
// clip's start), and after every frameInterval_-th counted unit a copy of
// it fills the next slot, which raises a 24 or 25 fps clip to the output
// rate. Frame-insert stretches, motion-blur sub-frames and repeat tails get
// the slot times of their own rules.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/rational.h>
}

#include "Media/RenderExport/Filter/ExportFilter.h"
#include "Media/RenderExport/render_input_base.h"

namespace wek {

class OriginalRepeatFrameFilter : public ExportFilter<InputUnit> {
 public:
  OriginalRepeatFrameFilter(double fps, int queueSize);
  ~OriginalRepeatFrameFilter() override;

  void SetNextFilter(const std::shared_ptr<ExportFilter<InputUnit>>& next) { nextFilter_ = next; }
  // A copy follows every interval-th unit; 0 or less passes units unchanged.
  void SetFrameInterval(int interval) { frameInterval_.store(interval); }
  // The time of the next head slot, from the clip's start; called by the
  // export loop before the clip's first unit.
  double NextRepeatHeadMediaMs();
  void ResetRepeatCnt(int clipIndex);
  // Takes the slots a frame-insert stretch filled up to limitMediaMs and
  // returns the last of them, or -1.0 (consumed -1) when none is free.
  double GetRebuildMediaTimeRepeatForInsertFrame(int frameInsertNum, double limitMediaMs, int& consumed);

  FErrorPtr Start() override;
  FErrorPtr FilterClipStart(int clipIndex) override;
  FErrorPtr Filter(const std::shared_ptr<InputUnit>& unit) override;
  FErrorPtr FilterClipEnd(int clipIndex) override;
  FErrorPtr End() override;
  void FilterCancel() override;

  int32_t GetFrameCnt() const { return frameCnt_; }
  int32_t GetRenderFrameCnt() const { return renderFrameCnt_; }
  bool IsRepeating() const { return frameInterval_.load() > 0; }
  double GetFrameDurationMs() const { return frameDurationMs_; }
  // The time of slot n in ms.
  double SlotMs(int64_t n) const;

 private:
  void UnitTask(const std::shared_ptr<InputUnit>& unit);
  void RenderDirect(const std::shared_ptr<InputUnit>& unit);
  void RebuildOrdinary(const std::shared_ptr<InputUnit>& unit);
  // Hands the unit on; false when the next filter failed.
  bool Forward(const std::shared_ptr<InputUnit>& unit);
  void ClipStartTask(int clipIndex);
  void ClipEndTask(int clipIndex);

  std::shared_ptr<ExportFilter<InputUnit>> nextFilter_;
  int32_t frameCnt_ = 0;
  // Also counted on the exporter's thread while it builds a repeat head.
  std::atomic<int32_t> repeatHeadCnt_{0};
  std::atomic<int32_t> renderFrameCnt_{0};
  std::atomic<int32_t> frameInterval_{-1};
  const double fps_;
  AVRational frameTimeBase_{1, 1};
  double frameDurationMs_ = 0.0;
  double lastFrameMediaMs_ = -1.0;
  int32_t lastFrameInsertCnt_ = -1;
  int32_t oneTimescaleFrameInsertCnt_ = 0;
};

}  // namespace wek
