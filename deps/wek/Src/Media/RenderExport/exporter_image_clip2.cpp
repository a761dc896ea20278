/*
 * Gives a still image a span on the output timeline, with source time and media time running at
 * the same speed. Build adds half of each neighbouring cut to the ends, so source time may start
 * below 0 and run past the duration. The mapping and repeat methods work on that widened span and
 * need Build to have succeeded.
 */
#include "Media/RenderExport/exporter_image_clip2.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "Foundation/Util/float_util.h"
#include "llog/llog.h"

namespace wek {

ExporterImageClip2::ExporterImageClip2(const std::string& url, double durationMs)
    : ExporterClip2(0, {url}) {
  // Must come first, because the single segment below takes its end from totalSrcDurationMs_.
  SetSrcDurationMs(durationMs);
  silent_ = true;
  timeScales_ = {ExporterTimeScale2(1.0, 0, totalSrcDurationMs_)};
}

FErrorPtr ExporterImageClip2::Build(int32_t clipIndex, double startMediaMs,
                                    double preCutDurationMs) {
  // Checked before any field changes, so a failed Build leaves the clip as it was.
  if (!greate(outputFps_, 0.)) {
    std::ostringstream text;
    text << std::fixed << "clip " << clipIndex << " cannot be timed: output fps " << outputFps_;
    LLOG(ERROR) << text.str();
    return NewFError(kInvalidClipSetting, text.str(), kRenderExporterSourceDomain);
  }
  clipIndex_ = clipIndex;
  startMediaMs_ = startMediaMs;
  // An image has no rate of its own, so both intervals come from the output rate.
  inputFrameIntervalMs_ = outputFrameIntervalMs_ = 1000.0 / outputFps_;
  const double p = preCutDurationMs;
  const double c = cutDurationMediaMs_;
  if (greate(p, 0)) {
    // A cut of 1000 ms starts the clip at -500, and every time below 0 shows the same picture.
    extendedStartSrcMs_ = -p / 2;
    LLOG(INFO) << std::fixed << "image clip start src progress" << -p / 2
               << " < 0.0 , need copy start frame for prev clip cutscene " << clipIndex;
    prevCutRepeatHeadSrc_.store(0);
    prevCutRepeatHeadFirstSrc_ = -p / 2;
    hasPrevCut_ = true;
  } else {
    extendedStartSrcMs_ = 0;
  }
  extendedStartMediaMs_ = less(extendedStartSrcMs_, 0) ? std::fabs(extendedStartSrcMs_) : 0.0;
  if (greate(c, 0)) {
    endSrcMs_ = totalSrcDurationMs_ + c / 2;
    // Same limit as for a single video file: 3000 ms at 25 fps gives 2958.5. The tail is marked
    // for repeating whenever a cut follows.
    tailSrcMs_ = totalSrcDurationMs_ - inputFrameIntervalMs_ - 1.5;
    LLOG(INFO) << std::fixed << "image clip end " << tailSrcMs_
               << " need copy end frame for current clip cutscene " << clipIndex;
    cutRepeatTail_.store(true);
  } else {
    endSrcMs_ = GetEndTimeMs();
  }
  durationMs_ = totalSrcDurationMs_;
  TakePreCut(p);
  LogDurationMismatches(startMediaMs);
  return kWekNoError;
}

bool ExporterImageClip2::MapSrcTimeToMediaTime(double x, double& mediaTimeMs) const {
  const double start = startMediaMs_;
  const double end = GetCutEndMediaMs();
  if (less(x, extendedStartSrcMs_)) {
    LLOG(ERROR) << std::fixed << "ImageClip[" << clipIndex_
                << "]: map src time to media time, src time: " << x
                << ", extended clip start time in src: " << extendedStartSrcMs_
                << ", clamp to use clip start src time to map, mapped to: " << start;
    mediaTimeMs = start;
    return true;
  }
  if (greate(x, endSrcMs_)) {
    LLOG(ERROR) << std::fixed << "ImageClip[" << clipIndex_
                << "]: map src time to media time src time:" << x
                << ", clip end time in src: " << endSrcMs_
                << ", clamp to clip end src time to map, mapped to: " << end;
  }
  // Source time 0 lies half a cut after the clip's start: with a start of 2000 and a preceding cut
  // of 1000, x = 0 maps to 2500 and x = -500 to 2000.
  mediaTimeMs = std::clamp(start + preCutDurationMediaMs_ / 2 + x, start, std::max(start, end));
  return true;
}

bool ExporterImageClip2::RepeatTailSrcTimeToSrcProgressTime(double x, int32_t repeat,
                                                            double& progressMs) const {
  const double step = repeat * 1000.0 / outputFps_;
  const double p = preCutDurationMediaMs_;
  const double h = durationMs_ + cutDurationMediaMs_ / 2;
  auto failed = [x] {
    LLOG(ERROR) << std::fixed << "error ImageClip: RepeatTailSrcTimeToSrcProgressTime src time" << x
                << " to media time failed";
    return false;
  };
  if (less(x, -p / 2)) {
    // Times up to 100 ms outside the widened span are clamped and accepted. Beyond that the call
    // fails and leaves progressMs untouched. With a preceding cut of 1000, -560 is taken as -500
    // while -601 fails.
    if (x < -p / 2 - 100) return failed();
    progressMs = step - p / 2;
    return true;
  }
  if (!greate(x, h)) {
    progressMs = step + x;
    return true;
  }
  if (x > h + 100) return failed();
  progressMs = h;
  return true;
}

bool ExporterImageClip2::RepeatHeadIndexToSrcProgressTime(int32_t repeat, double& progressMs) const {
  progressMs = repeat * outputFrameIntervalMs_ + prevCutRepeatHeadFirstSrc_;
  return true;
}

}  // namespace wek
